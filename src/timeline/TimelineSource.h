#pragma once

#include "timeline/TimelineLoadError.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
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
    // The orientation of the first video stream: its display matrix as it stands. It turns
    // the stored picture upright but may leave it off the origin (a quarter turn ends left of
    // it); users place the bounding box of the mapped picture.
    QTransform preferredTransform;
    // The average frame rate of the first video stream, as a single-precision number widened
    // (what a file's header declares); may be 0.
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
    // The first of `sources` loaded from the file at `path` (compared standardized), or none.
    static const TimelineSource* firstFromFile(const QList<TimelineSource>& sources, const QString& path);
};

} // namespace vantrel
