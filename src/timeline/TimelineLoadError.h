#pragma once

#include "export/ExportError.h"
#include "platform/media/MediaError.h"

#include <QString>

#include <variant>

namespace vantrel {

// Why a movie could not be loaded onto the timeline: the file did not open as a movie (the
// reader's reason kept for the log), it has no video (ExportError::noVideoTrack) or no usable
// length (ExportError::cannotReadSource), or the editor's time limit passed (TimedOut).
class TimelineLoadError {
public:
    // The reader could not open or probe the file.
    struct Unreadable {
        QString path;
        media::MediaError reason;
    };
    // The load did not end within the editor's limit.
    struct TimedOut {};

    TimelineLoadError(ExportError error) : value_(std::move(error)) {}
    TimelineLoadError(TimedOut error) : value_(error) {}
    TimelineLoadError(Unreadable error) : value_(std::move(error)) {}

    const std::variant<ExportError, TimedOut, Unreadable>& value() const { return value_; }
    bool isTimeout() const;
    // The export error this is, if it is one.
    const ExportError* exportError() const { return std::get_if<ExportError>(&value_); }

    // The message for the user, localised; a file is named by its file name only.
    QString errorDescription() const;
    // What the developer log says: the user's message, or the reader's own reason.
    QString logDescription() const;

private:
    std::variant<ExportError, TimedOut, Unreadable> value_;
};

} // namespace vantrel
