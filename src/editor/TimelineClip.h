#pragma once

#include "editor/TimelineSource.h"

#include <QList>
#include <QUuid>

#include <algorithm>

namespace vantrel {

// One stretch of a source placed on the timeline, from `start` to `end` in the source's own
// seconds. Its length is max(0, end − start); the clips of a timeline play back to back.
struct TimelineClip {
    QUuid id;
    TimelineSourceID sourceID;
    double start = 0.0;
    double end = 0.0;

    // A new clip over the whole of `source`.
    static TimelineClip whole(const TimelineSource& source)
    {
        return {QUuid::createUuid(), source.id, 0.0, source.duration};
    }

    double length() const { return std::max(0.0, end - start); }

    friend bool operator==(const TimelineClip&, const TimelineClip&) = default;
};

namespace Timeline {

// The source of every clip, each once, in the order of first appearance.
QList<TimelineSourceID> distinctSourceIDs(const QList<TimelineClip>& clips);

} // namespace Timeline
} // namespace vantrel
