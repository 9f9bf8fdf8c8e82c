#include "support/TempDefaults.h"

namespace vantrel::test {

TempDefaults::TempDefaults()
{
    UserDefaults::setStandardFilePath(filePath());
}

TempDefaults::~TempDefaults()
{
    UserDefaults::setStandardFilePath(QString());
}

} // namespace vantrel::test
