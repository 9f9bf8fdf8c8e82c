#include "screenshots/log/ScreenshotLog.h"

namespace vantrel::ScreenshotLog {

const QLoggingCategory& logger()
{
    // Debug lines (the library's listings) are off unless the logging rules turn them on.
    static const QLoggingCategory category("app.vantrel.screenshot", QtInfoMsg);
    return category;
}

} // namespace vantrel::ScreenshotLog
