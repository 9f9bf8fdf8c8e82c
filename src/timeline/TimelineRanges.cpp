/*
 * Turns clips into tick ranges, with a cursor that hands the end of each kept clip to the next.
 */
#include "timeline/TimelineRanges.h"

namespace vantrel::TimelineRanges {

QList<TimelineRange> build(const QList<TimelineClip>& clips, std::int32_t timescale)
{
    QList<TimelineRange> ranges;
    media::MediaTime cursor{0, timescale};
    for (const TimelineClip& clip : clips) {
        // Negated, so a start or end that is NaN is skipped too.
        if (!(clip.end > clip.start))
            continue;
        const auto start = media::MediaTime::fromSeconds(clip.start, timescale);
        const auto end = media::MediaTime::fromSeconds(clip.end, timescale);
        if (!start || !end)
            continue;
        // Times so far apart that their ticks overflow are no clip either: their sums are
        // invalid.
        const media::MediaTime duration = *end - *start;
        const media::MediaTime next = cursor + duration;
        if (!(duration > media::MediaTime::zero()) || !next.isValid())
            continue;
        ranges.append({clip, {*start, duration}, {cursor, duration}});
        // Moves only for a kept clip, so one left out leaves no gap on the timeline.
        cursor = next;
    }
    return ranges;
}

} // namespace vantrel::TimelineRanges
