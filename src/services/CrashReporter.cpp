#include "services/CrashReporter.h"

namespace vantrel {

CrashReporter& CrashReporter::shared()
{
    static CrashReporter instance;
    return instance;
}

void CrashReporter::install() {}

} // namespace vantrel
