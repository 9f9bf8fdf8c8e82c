#pragma once

#include "export/ExportError.h"
#include "platform/media/MediaError.h"

#include <QString>

#include <variant>

namespace vantrel {

// Why a timeline could not be built into a composition: one of the export errors, or a
// source file that could not be read (the media layer's reason kept for the log).
class CompositionBuildError {
public:
    // A source that did not open as a movie, or was cut short after it was loaded.
    struct SourceFailure {
        QString path;
        media::MediaError reason;
    };

    CompositionBuildError(ExportError error) : value_(std::move(error)) {}
    CompositionBuildError(SourceFailure error) : value_(std::move(error)) {}

    const std::variant<ExportError, SourceFailure>& value() const { return value_; }
    // The export error this is, if it is one.
    const ExportError* exportError() const { return std::get_if<ExportError>(&value_); }
    const SourceFailure* sourceFailure() const { return std::get_if<SourceFailure>(&value_); }

    // The message for the user, localised; a file is named by its file name only.
    QString errorDescription() const;
    // "Could not build the timeline: " and the message: the editor's status after a failed
    // build.
    QString statusText() const;
    // What the developer log says: the user's message, or the media layer's own reason.
    QString logDescription() const;

private:
    std::variant<ExportError, SourceFailure> value_;
};

} // namespace vantrel
