#pragma once

#include "timeline/TimelineClip.h"
#include "timeline/TimelineSource.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vantrel {

// The sources of one timeline, looked up by id: a value built once from a list. Where the
// list holds two sources of one id, the first is the one found.
class SourceIndex {
public:
    SourceIndex() = default;
    explicit SourceIndex(QList<TimelineSource> sources);

    // The list the index was built from, in its order.
    const QList<TimelineSource>& all() const { return all_; }
    // One entry per distinct id.
    const QHash<TimelineSourceID, TimelineSource>& byID() const { return byID_; }

    const TimelineSource* operator[](const TimelineSourceID& id) const;
    const TimelineSource* source(const TimelineClip& clip) const { return (*this)[clip.sourceID]; }
    // The first source of the list loaded from that file (compared clean and absolute).
    const TimelineSource* sourceForURL(const QString& path) const;

private:
    QList<TimelineSource> all_;
    QHash<TimelineSourceID, TimelineSource> byID_;
};

} // namespace vantrel
