/*
 * Turns the reason a capture failed into user-facing text or log text, with a stored capture error
 * taking precedence over the message.
 */
#include "screenshots/ScreenshotCaptureError.h"

namespace vantrel {

QString ScreenshotCaptureError::localizedDescription() const
{
    return capture_ ? errorDescription(*capture_) : message_;
}

QString ScreenshotCaptureError::description() const
{
    if (!capture_)
        return message_;
    // There is no default label, so compilers can warn when a new case lacks a name.
    switch (*capture_) {
    case CaptureError::noDisplayAvailable:
        return QStringLiteral("noDisplayAvailable");
    case CaptureError::invalidRegion:
        return QStringLiteral("invalidRegion");
    case CaptureError::windowNotFound:
        return QStringLiteral("windowNotFound");
    case CaptureError::timeout:
        return QStringLiteral("timeout");
    }
    return {};
}

} // namespace vantrel
