/*
 * Lays the clips end to end in whole ticks, pairing each usable clip's source range with its place
 * on the composition; a clip that is skipped takes up no room and leaves no gap.
 */
#include "editor/timeline/TimelineRanges.h"

namespace vantrel::TimelineRanges {

QList<TimelineRange> build(const QList<TimelineClip>& clips, std::int32_t timescale)
{
    QList<TimelineRange> ranges;
    media::MediaTime cursor{0, timescale};
    for (const TimelineClip& clip : clips) {
        if (!(clip.end > clip.start))
            continue;
        const auto start = media::MediaTime::fromSeconds(clip.start, timescale);
        const auto end = media::MediaTime::fromSeconds(clip.end, timescale);
        if (!start || !end)
            continue;
        // Times so far apart that their ticks overflow are no clip either.
        std::int64_t ticks = 0;
        std::int64_t next = 0;
        if (__builtin_sub_overflow(end->value, start->value, &ticks) || ticks <= 0
            || __builtin_add_overflow(cursor.value, ticks, &next))
            continue;
        const media::MediaTime duration{ticks, timescale};
        // At timescale 600, clips of 1–3 s and 5–6 s are placed at ticks 0–1200 and 1200–1800.
        ranges.append({clip, {*start, duration}, {cursor, duration}});
        cursor.value = next;
    }
    return ranges;
}

} // namespace vantrel::TimelineRanges
