/*
 * Hands out one logging category, built on the first call and then shared.
 */
#include "library/log/ScreenshotLog.h"

namespace vantrel::ScreenshotLog {

const QLoggingCategory& logger()
{
    static const QLoggingCategory category("app.vantrel.screenshot");
    return category;
}

} // namespace vantrel::ScreenshotLog
