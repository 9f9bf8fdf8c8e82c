/*
 * Redirects the process-wide defaults file by scope, so overlapping instances would undo each
 * other.
 */
#include "support/TempDefaults.h"

namespace vantrel::test {

TempDefaults::TempDefaults()
{
    UserDefaults::setStandardFilePath(dir_.filePath("defaults.json"));
}

TempDefaults::~TempDefaults()
{
    UserDefaults::setStandardFilePath(QString());
}

} // namespace vantrel::test
