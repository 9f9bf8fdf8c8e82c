#pragma once

#include "timeline/TimelineSource.h"

#include <QList>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace vantrel {

// One stretch of a source placed on the timeline, from `start` to `end` in the source's own
// seconds. Its length is max(0, end − start): a clip whose end is not after its start takes
// no time. Nothing here keeps start before end or both inside the source.
struct TimelineClip {
    QUuid id;
    TimelineSourceID sourceID;
    double start = 0.0;
    double end = 0.0;
    // The source is an older recording with a background drawn into its frames, and the clip
    // shows only the picture inside it.
    bool trimsBakedBackdrop = false;

    // A new clip over the whole of `source`; it trims a drawn-in background when the file
    // predates the cutoff for those.
    static TimelineClip whole(const TimelineSource& source);

    double length() const { return std::max(0.0, end - start); }

    friend bool operator==(const TimelineClip&, const TimelineClip&) = default;
};

// The questions the editor asks of a clip list. The clips play back to back from 0 in list
// order; the running start of clip i is the sum of the lengths before it. Each function is one
// pass over the list.
namespace Timeline {

// Which clip plays at a composition time, and the source time it shows there.
struct Located {
    int index = 0;
    QUuid clipID;
    TimelineSourceID sourceID;
    double sourceTime = 0.0;

    friend bool operator==(const Located&, const Located&) = default;
};

// The sum of the clips' lengths; 0 for none.
double totalDuration(const QList<TimelineClip>& clips);
// The running start of clip `index`: 0 for 0, the total for an index at or past the end.
// `index` is not negative.
double compositionStart(qsizetype index, const QList<TimelineClip>& clips);
// The first clip whose span [running start, running start + length) ends after `time`, the
// last clip when none does, none for an empty list; the offset into it is clamped to the
// clip, so a time before 0 shows the first clip's start and one past the end the last clip's
// start plus its length.
std::optional<Located> locate(double compositionTime, const QList<TimelineClip>& clips);
// The source of every clip, each once, in the order of first appearance.
QList<TimelineSourceID> distinctSourceIDs(const QList<TimelineClip>& clips);
// 0, then the running total after each clip: one more value than there are clips.
QList<double> boundaries(const QList<TimelineClip>& clips);
// Where an item centred at `centerTime` goes: before the first clip whose midpoint lies after
// that time, else at the end. A time exactly at a midpoint goes after that clip.
qsizetype insertionIndex(double centerTime, const QList<TimelineClip>& clips);

} // namespace Timeline
} // namespace vantrel
