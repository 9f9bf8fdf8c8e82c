#include "library/VideoLibraryModel.h"

#include "library/LibraryHosts.h"
#include "platform/Workspace.h"

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(editorLog, "app.vantrel.editor")

} // namespace

VideoLibraryModel::VideoLibraryModel(DirectoryProvider directory, QObject* parent)
    : VideoLibraryModel(std::move(directory), MediaThumbnailCache::videoPosters(), VideoPosterDecoder::shared(),
                        Workspace::system(), parent)
{
}

VideoLibraryModel::VideoLibraryModel(DirectoryProvider directory, std::shared_ptr<MediaThumbnailCache> posters,
                                     VideoPosterDecoder& decoder, Workspace& workspace, QObject* parent)
    : MediaLibraryModel(MediaKind::videos(), std::move(posters), &editorLog, std::move(directory), workspace, parent),
      decoder_(decoder)
{
}

void VideoLibraryModel::setHasUnseenArrival(bool unseen)
{
    if (hasUnseenArrival_ == unseen)
        return;
    hasUnseenArrival_ = unseen;
    emit hasUnseenArrivalChanged();
}

std::optional<MediaLibraryEntry> VideoLibraryModel::noteRecording(const QString& path)
{
    auto entry = note(path);
    if (entry)
        setHasUnseenArrival(true);
    return entry;
}

// Placeholders until the timeline and the posters land.
void VideoLibraryModel::append(const MediaLibraryEntry&, TimelineHost&, std::optional<int>, std::function<void()> done)
{
    if (done)
        done();
}

std::shared_ptr<VideoPosterDecoder::Request> VideoLibraryModel::poster(const MediaLibraryEntry&, PosterDone done)
{
    done(std::nullopt, std::nullopt);
    return nullptr;
}

} // namespace vantrel
