/*
 * Builds a timeline from tracks, each a list of file stretches and empty ones lying end to end
 * from time 0. Both kinds of insertion go through `place`, which checks the range and then either
 * appends, with an empty segment filling the space before it, or splits the segment it falls in
 * and moves the later ones along. Lookup and duration rely on this tiling, so `segments_` must
 * stay in order, without gaps or overlaps.
 */
#include "platform/media/Composition.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>

namespace vantrel::media {
namespace {

MediaError invalid(const QString& why)
{
    return MediaError{QStringLiteral("composition: %1").arg(why), AVERROR(EINVAL)};
}

} // namespace

MediaTime CompositionTrack::end() const
{
    return segments_.empty() ? MediaTime::zero() : segments_.back().target.end();
}

const CompositionSegment* CompositionTrack::segmentAt(MediaTime time) const
{
    // Segments tile the track in order: the first one ending after `time` holds it.
    const auto found = std::upper_bound(segments_.begin(), segments_.end(), time,
                                        [](MediaTime t, const CompositionSegment& s) { return t < s.target.end(); });
    // A time before 0 finds the first segment, which does not contain it.
    if (found == segments_.end() || !found->target.contains(time))
        return nullptr;
    return &*found;
}

std::expected<void, MediaError> CompositionTrack::insert(const QString& path, int streamIndex, MediaTimeRange source,
                                                         MediaTime at)
{
    if (path.isEmpty())
        return std::unexpected(invalid(QStringLiteral("a stretch without a file")));
    if (streamIndex < 0)
        return std::unexpected(invalid(QStringLiteral("a stretch without a stream of %1").arg(path)));
    if (!source.start.isValid() || source.start < MediaTime::zero())
        return std::unexpected(invalid(QStringLiteral("a stretch of %1 starting before 0").arg(path)));
    // The source's duration is also the target's, so a stretch keeps its own speed. `place` checks
    // that duration and `at`.
    return place(CompositionSegment{path, streamIndex, source, MediaTimeRange{at, source.duration}});
}

std::expected<void, MediaError> CompositionTrack::insertEmpty(MediaTimeRange range)
{
    return place(CompositionSegment{QString(), -1, MediaTimeRange{}, range});
}

std::expected<void, MediaError> CompositionTrack::place(CompositionSegment segment)
{
    const MediaTimeRange target = segment.target;
    if (!target.start.isValid() || target.start < MediaTime::zero())
        return std::unexpected(invalid(QStringLiteral("a stretch placed before 0")));
    if (!target.duration.isValid() || target.isEmpty())
        return std::unexpected(invalid(QStringLiteral("a stretch that is not positive")));
    // Two ends are checked: that of the stretch itself, and that of the track once it has grown,
    // since an insertion in the middle pushes the last segment later. The checks are done before
    // the first change to the list.
    if (!target.end().isValid() || !(end() + target.duration).isValid())
        return std::unexpected(invalid(QStringLiteral("a stretch past the end of time")));

    const MediaTime trackEnd = end();
    if (target.start >= trackEnd) {
        // At 5 s on a track that ends at 3 s, an empty segment of 2 s goes in first.
        if (target.start > trackEnd)
            segments_.push_back(
                CompositionSegment{QString(), -1, {}, MediaTimeRange{trackEnd, target.start - trackEnd}});
        segments_.push_back(std::move(segment));
        return {};
    }
    // Split the segment that holds the insertion time, then move everything from it on.
    auto at = std::find_if(segments_.begin(), segments_.end(),
                           [&](const CompositionSegment& s) { return target.start < s.target.end(); });
    // On a boundary nothing is split, and the new segment goes in before the one starting there.
    if (at->target.start < target.start) {
        // Inserting 2 s at 4 s into a segment with target 0 to 10 s and source from 1 s leaves a
        // head with source 1 to 5 s. The tail takes source 5 to 11 s and target 4 to 10 s, which
        // the loop below moves to 6 to 12 s.
        CompositionSegment tail = *at;
        const MediaTime head = target.start - at->target.start;
        at->target.duration = head;
        at->source.duration = at->isEmpty() ? MediaTime{} : head;
        tail.target = MediaTimeRange{target.start, tail.target.duration - head};
        if (!tail.isEmpty())
            tail.source = MediaTimeRange{tail.source.start + head, tail.target.duration};
        // Inserting can move the vector's storage, so `at` is taken anew; it now points to the
        // tail.
        at = segments_.insert(at + 1, std::move(tail));
    }
    // Done before the new segment goes in, as the loop would otherwise move that one too.
    for (auto later = at; later != segments_.end(); ++later)
        later->target.start += target.duration;
    segments_.insert(at, std::move(segment));
    return {};
}

CompositionTrack& Composition::addTrack(TrackKind kind)
{
    // The id is the index plus one, which `track` relies on. Tracks are held by pointer, so
    // references given out earlier survive the vector's growth.
    tracks_.push_back(std::make_unique<CompositionTrack>(static_cast<int>(tracks_.size()) + 1, kind));
    return *tracks_.back();
}

CompositionTrack* Composition::track(int id)
{
    return id >= 1 && id <= static_cast<int>(tracks_.size()) ? tracks_[id - 1].get() : nullptr;
}

const CompositionTrack* Composition::track(int id) const
{
    return id >= 1 && id <= static_cast<int>(tracks_.size()) ? tracks_[id - 1].get() : nullptr;
}

std::vector<const CompositionTrack*> Composition::tracks() const
{
    std::vector<const CompositionTrack*> all;
    for (const auto& track : tracks_)
        all.push_back(track.get());
    return all;
}

std::vector<const CompositionTrack*> Composition::tracks(TrackKind kind) const
{
    std::vector<const CompositionTrack*> some;
    for (const auto& track : tracks_)
        if (track->kind() == kind)
            some.push_back(track.get());
    return some;
}

MediaTime Composition::duration() const
{
    MediaTime longest = MediaTime::zero();
    for (const auto& track : tracks_)
        longest = std::max(longest, track->end());
    return longest;
}

} // namespace vantrel::media
