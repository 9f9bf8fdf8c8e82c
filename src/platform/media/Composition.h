#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QString>
#include <QTransform>

#include <expected>
#include <memory>
#include <vector>

namespace vantrel::media {

enum class TrackKind {
    video,
    audio,
};

// One stretch of a composition track: a stretch of one stream of a movie file, or an empty
// stretch (blank picture, silence) when `path` is empty.
struct CompositionSegment {
    QString path;
    int streamIndex = -1;
    // In the stream's own time (its timestamps in seconds); empty stretches leave it blank.
    MediaTimeRange source;
    // On the composition; as long as `source` for a stretch of a file.
    MediaTimeRange target;

    bool isEmpty() const { return path.isEmpty(); }
    // The source time shown at composition time `time` (which lies in `target`).
    MediaTime sourceTime(MediaTime time) const { return source.start + (time - target.start); }
};

// One track of a composition: its segments tile its time from 0 to its end, in order.
class CompositionTrack {
public:
    CompositionTrack(int id, TrackKind kind) : id_(id), kind_(kind) {}

    int id() const { return id_; }
    TrackKind kind() const { return kind_; }
    // How a video track's stored picture is shown (its orientation); the identity by default.
    const QTransform& preferredTransform() const { return preferredTransform_; }
    void setPreferredTransform(const QTransform& transform) { preferredTransform_ = transform; }

    const std::vector<CompositionSegment>& segments() const { return segments_; }
    // The end of the last segment; zero for an empty track.
    MediaTime end() const;
    // The segment in force at `time`; none before 0 and from the end on.
    const CompositionSegment* segmentAt(MediaTime time) const;

    // Inserts the stretch `source` of stream `streamIndex` of the file at `path` at `at`.
    // What lay at or after `at` moves later by the stretch's duration; a time past the end
    // leaves an empty stretch before it. Fails, changing nothing, for an empty path, a
    // negative stream, a negative time or source start, a range that is not positive, or a
    // track that would outgrow its time.
    std::expected<void, MediaError> insert(const QString& path, int streamIndex, MediaTimeRange source, MediaTime at);
    // Inserts an empty stretch over `range`, moving what lay at or after its start later.
    std::expected<void, MediaError> insertEmpty(MediaTimeRange range);

private:
    std::expected<void, MediaError> place(CompositionSegment segment);

    int id_;
    TrackKind kind_;
    QTransform preferredTransform_;
    std::vector<CompositionSegment> segments_;
};

// Tracks of stretches of movie files laid on one timeline. A value built by one thread and
// then only read: the frame renderer and the audio mix share it as `const`.
class Composition {
public:
    // Adds an empty track with an id of the composition's choosing (1, 2, ... in order).
    CompositionTrack& addTrack(TrackKind kind);
    CompositionTrack* track(int id);
    const CompositionTrack* track(int id) const;
    // The tracks in the order they were added; those of one kind.
    std::vector<const CompositionTrack*> tracks() const;
    std::vector<const CompositionTrack*> tracks(TrackKind kind) const;
    // The end of its longest track; zero when it has none.
    MediaTime duration() const;

private:
    std::vector<std::unique_ptr<CompositionTrack>> tracks_;
};

} // namespace vantrel::media
