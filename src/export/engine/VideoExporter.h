#pragma once

#include "editor/engine/CompositionBuilder.h"
#include "export/BackdropStyle.h"
#include "export/ExportError.h"
#include "export/ExportOptions.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineSource.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

namespace vantrel {

// Why an export ended without a file: cancelled, one of the export errors, or a failure of
// the media layer passed through with its own description.
class ExportFailure {
public:
    static ExportFailure cancelled() { return ExportFailure{}; }
    ExportFailure(ExportError error) : error_(std::move(error)) {}
    static ExportFailure media(QString description)
    {
        ExportFailure failure;
        failure.mediaDescription_ = std::move(description);
        return failure;
    }

    bool isCancelled() const { return !error_ && mediaDescription_.isEmpty(); }
    const ExportError* exportError() const { return error_ ? &*error_ : nullptr; }
    // The message for the user, localised; empty for a cancellation.
    QString errorDescription() const;
    // The type the failure event reports: "ExportError" or "MediaError".
    std::string_view typeName() const;

private:
    ExportFailure() = default;
    std::optional<ExportError> error_;
    QString mediaDescription_;
};

// Writes a timeline into a file: MP4 (H.264), MOV (HEVC) or GIF, with the timeline's sound
// mixed into one AAC track unless the options drop it. Static operations only.
namespace VideoExporter {

struct Request {
    QList<TimelineSource> sources;
    QList<TimelineClip> clips;
    ExportOptions options;
    BackdropStyle backdrop;
    // The confirmed file. It is replaced only once the new file is complete.
    QString destination;
};

// Called with the fraction written so far (0…1) from the export's thread: at most every
// progressInterval seconds while writing, then 1.0 once the file is in place.
using Progress = std::function<void(double)>;

inline constexpr double progressInterval = 0.1;
// Encoder settings of the two movie formats.
inline constexpr int mp4Crf = 18;
inline constexpr int movCrf = 22;
inline constexpr const char* encoderPreset = "medium";

// "MP4 (H.264)", "MOV (HEVC)", "GIF": the encoder a format names in its messages.
QString encoderTitle(ExportFormat format);

// Whether writing `destination` would overwrite a file the timeline reads: the same file by
// its canonical path or by its device and inode.
bool isSourceFile(const QString& destination, const QList<TimelineSource>& sources);

// What the export asks the composition builder for: the timeline checked (a clip with length,
// a canvas, a destination that is none of the sources) and planned for the options.
std::expected<CompositionBuilder::Request, ExportFailure> compositionRequest(const Request& request);

// Runs the whole export and blocks until it ends; run it off the main thread. The stop
// token is read before anything is written and once per frame. Nothing is left at the
// destination unless this succeeds; the file being written is a hidden one beside it.
std::expected<void, ExportFailure> run(const Request& request, const Progress& progress, std::stop_token stop);

} // namespace VideoExporter
} // namespace vantrel
