/*
 * Lists the sources a timeline's clips use: the set spots repeats quickly, while the list keeps
 * the order, which QSet does not.
 */
#include "editor/TimelineClip.h"

#include <QSet>

namespace vantrel::Timeline {

QList<TimelineSourceID> distinctSourceIDs(const QList<TimelineClip>& clips)
{
    QList<TimelineSourceID> ids;
    QSet<TimelineSourceID> seen;
    for (const TimelineClip& clip : clips) {
        if (!seen.contains(clip.sourceID)) {
            seen.insert(clip.sourceID);
            ids.append(clip.sourceID);
        }
    }
    return ids;
}

} // namespace vantrel::Timeline
