#pragma once

#include "editor/TimelineLoadError.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <expected>
#include <optional>
#include <stop_token>

namespace vantrel {

// The identity of one loaded movie: drawn anew at every load, so loading the same file
// twice gives two different ids.
struct TimelineSourceID {
    QUuid raw;

    static TimelineSourceID make() { return {QUuid::createUuid()}; }
    friend bool operator==(const TimelineSourceID&, const TimelineSourceID&) = default;
};

inline size_t qHash(const TimelineSourceID& id, size_t seed = 0) noexcept
{
    return qHash(id.raw, seed);
}

// One movie file whose properties were read once. A plain value; never stored.
struct TimelineSource {
    TimelineSourceID id;
    // Clean absolute path of the file.
    QString path;
    // Seconds, as the file gives it; 0 when it gives no positive, finite length.
    double duration = 0.0;
    // The stored picture size of the first video stream, before its orientation.
    QSizeF naturalSize;
    // Turns the stored picture upright (rotation and mirroring of the first video stream),
    // mapping the stored picture's rectangle onto one that starts at the origin.
    QTransform preferredTransform;
    // The frame rate the first video stream declares; may be 0.
    double nominalFPS = 0.0;
    bool hasAudio = false;
    // The file's modification date; none when it cannot be read.
    std::optional<QDateTime> modified;

    friend bool operator==(const TimelineSource&, const TimelineSource&) = default;

    // Reads the movie at `path` (made clean and absolute first). Blocks: run it off the
    // main thread. The stop token ends a slow open at once. Fails with the reader's reason
    // when the file does not open as a movie, and with ExportError::noVideoTrack when it
    // holds no video.
    static std::expected<TimelineSource, TimelineLoadError> load(const QString& path, std::stop_token stop = {});

    // `path` as the timeline compares files: clean and absolute.
    static QString standardized(const QString& path);
};

} // namespace vantrel
