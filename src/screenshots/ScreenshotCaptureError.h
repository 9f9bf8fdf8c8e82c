#pragma once

#include "capture/CaptureError.h"

#include <QString>

#include <optional>

namespace vantrel {

// Why a one-shot capture failed: a capture error (the target could not be resolved, the time
// limit passed) or a failure of the screen service itself, with its message.
class ScreenshotCaptureError {
public:
    // Implicit, so that the time-limited run can report CaptureError::timeout.
    ScreenshotCaptureError(CaptureError error) : capture_(error) {}
    static ScreenshotCaptureError service(const QString& message) { return ScreenshotCaptureError(message); }

    // The capture error, or none for a failure of the screen service.
    std::optional<CaptureError> capture() const { return capture_; }

    // The user-facing text: the capture error's message or the service's message.
    QString localizedDescription() const;
    // The text written into log lines: the case name ("timeout") or the service's message.
    QString description() const;

    friend bool operator==(const ScreenshotCaptureError&, const ScreenshotCaptureError&) = default;

private:
    explicit ScreenshotCaptureError(QString message) : message_(std::move(message)) {}

    std::optional<CaptureError> capture_;
    QString message_;
};

} // namespace vantrel
