/*
 * Makes whole-source clips and answers questions of position by adding up clip lengths from the
 * front of the list. No running start is stored: every call sums again, so an edited list needs no
 * refresh here, and a clip whose end is not after its start adds nothing.
 */
#include "timeline/TimelineClip.h"

#include "export/BackdropStyle.h"

#include <QSet>

namespace vantrel {

TimelineClip TimelineClip::whole(const TimelineSource& source)
{
    return {QUuid::createUuid(), source.id, 0.0, source.duration,
            BackdropStyle::predatesBakedBackdropCutoff(source.modified)};
}

namespace Timeline {

double totalDuration(const QList<TimelineClip>& clips)
{
    double total = 0.0;
    for (const TimelineClip& clip : clips)
        total += clip.length();
    return total;
}

double compositionStart(qsizetype index, const QList<TimelineClip>& clips)
{
    Q_ASSERT(index >= 0);
    double start = 0.0;
    for (qsizetype i = 0; i < index && i < clips.size(); ++i)
        start += clips[i].length();
    return start;
}

std::optional<Located> locate(double compositionTime, const QList<TimelineClip>& clips)
{
    if (clips.isEmpty())
        return std::nullopt;
    qsizetype found = clips.size() - 1;
    double foundStart = 0.0;
    double running = 0.0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const double length = clips[i].length();
        // Strict, so a time on a cut belongs to the later clip: with lengths 2 and 3, time 2 fails
        // 0 + 2 > 2 and lands in the second clip at offset 0.
        if (running + length > compositionTime) {
            found = i;
            foundStart = running;
            break;
        }
        // Keeps the last clip's own start for a time that no clip ends after; the clamp below then
        // holds the offset to its length.
        if (i == clips.size() - 1)
            foundStart = running;
        running += length;
    }
    const TimelineClip& clip = clips[found];
    // Clamped into the clip; a time that is not a number shows the clip's start.
    const double into = compositionTime - foundStart;
    const double offset = into > 0.0 ? std::min(into, clip.length()) : 0.0;
    return Located{static_cast<int>(found), clip.id, clip.sourceID, clip.start + offset};
}

QList<TimelineSourceID> distinctSourceIDs(const QList<TimelineClip>& clips)
{
    QList<TimelineSourceID> ids;
    // The set only tells whether an id was met before; the list carries the order.
    QSet<TimelineSourceID> seen;
    for (const TimelineClip& clip : clips) {
        if (!seen.contains(clip.sourceID)) {
            seen.insert(clip.sourceID);
            ids.append(clip.sourceID);
        }
    }
    return ids;
}

QList<double> boundaries(const QList<TimelineClip>& clips)
{
    QList<double> out;
    out.reserve(clips.size() + 1);
    double running = 0.0;
    out.append(running);
    for (const TimelineClip& clip : clips) {
        running += clip.length();
        out.append(running);
    }
    return out;
}

qsizetype insertionIndex(double centerTime, const QList<TimelineClip>& clips)
{
    double running = 0.0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const double length = clips[i].length();
        // Lengths 2 and 4 have midpoints 1 and 4: a centre at 1 gives index 1, one at 4.5 gives 2.
        if (running + length / 2.0 > centerTime)
            return i;
        running += length;
    }
    return clips.size();
}

} // namespace Timeline
} // namespace vantrel
