/*
 * Finds sources by id through a hash filled in list order, and by file through a scan of the list;
 * the pointers it returns point into the index's own members.
 */
#include "timeline/SourceIndex.h"

namespace vantrel {

SourceIndex::SourceIndex(QList<TimelineSource> sources) : all_(std::move(sources))
{
    for (const TimelineSource& source : all_) {
        if (!byID_.contains(source.id))
            byID_.insert(source.id, source);
    }
}

const TimelineSource* SourceIndex::operator[](const TimelineSourceID& id) const
{
    const auto it = byID_.constFind(id);
    return it == byID_.cend() ? nullptr : &*it;
}

const TimelineSource* SourceIndex::sourceForURL(const QString& path) const
{
    return TimelineSource::firstFromFile(all_, path);
}

} // namespace vantrel
