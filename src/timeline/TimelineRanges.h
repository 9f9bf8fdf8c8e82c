#pragma once

#include "platform/media/MediaTime.h"
#include "timeline/TimelineClip.h"

#include <QList>

#include <cstdint>

namespace vantrel {

// One clip laid on the composition timeline: the stretch of its source and the same stretch's
// place on the timeline, of equal durations.
struct TimelineRange {
    TimelineClip clip;
    media::MediaTimeRange source;
    media::MediaTimeRange target;

    friend bool operator==(const TimelineRange&, const TimelineRange&) = default;
};

namespace TimelineRanges {

// The composition's timescale: ticks per second of every range the editor builds.
inline constexpr std::int32_t compositionTimescale = 30000;

// The clips laid end to end at `timescale`: each clip's start and end taken to the nearest
// tick on their own, a clip of no ticks (or a time that is not finite) left out, and each
// target starting where the one before ended, so the targets tile the timeline from zero.
QList<TimelineRange> build(const QList<TimelineClip>& clips, std::int32_t timescale);

} // namespace TimelineRanges
} // namespace vantrel
