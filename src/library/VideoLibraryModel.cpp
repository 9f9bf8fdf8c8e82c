/*
 * Adds to the shared media list what is particular to videos: handing a recording to a timeline,
 * fetching its poster and length, and flagging new arrivals. Both slow jobs answer through
 * callbacks that hold the model by QPointer, since it may be destroyed first. Poster answers fill
 * the image cache and the duration table, which later requests consult before decoding again. An
 * append brackets its work between beginAdding() and endAdding(), so each way out after a
 * successful begin has to end it.
 */
#include "library/VideoLibraryModel.h"

#include "library/LibraryHosts.h"
#include "editor/log/EditorLog.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <QPointer>

namespace vantrel {
VideoLibraryModel::VideoLibraryModel(DirectoryProvider directory, QObject* parent)
    : VideoLibraryModel(std::move(directory), MediaThumbnailCache::videoPosters(), VideoPosterDecoder::shared(),
                        Workspace::system(), parent)
{
}

// The decoder is kept by reference and must outlive the model.
VideoLibraryModel::VideoLibraryModel(DirectoryProvider directory, std::shared_ptr<MediaThumbnailCache> posters,
                                     VideoPosterDecoder& decoder, Workspace& workspace, QObject* parent)
    : MediaLibraryModel(MediaKind::videos(), std::move(posters), &lcEditor, std::move(directory), workspace, parent),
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

std::optional<double> VideoLibraryModel::knownDuration(const QString& key) const
{
    // A stored 0, from a movie that reports no positive duration, counts as known; only a missing
    // key gives none.
    const auto found = durations_.constFind(key);
    return found == durations_.constEnd() ? std::nullopt : std::optional<double>(*found);
}

void VideoLibraryModel::append(const MediaLibraryEntry& entry, TimelineHost& host, std::optional<int> index,
                               AppendDone done)
{
    const auto finish = [](const AppendDone& done, const std::optional<QString>& refusal) {
        if (done)
            done(refusal);
    };
    const QString path = entry.path;
    // When the path is declined, `done` still runs, without a refusal, and the error text stays
    // untouched.
    if (!beginAdding(path)) {
        finish(done, std::nullopt);
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path)) {
        //: Video library error
        const QString refusal = tr("%1 is gone").arg(name);
        setError(refusal);
        forget(path);
        endAdding(path);
        finish(done, refusal);
        return;
    }
    // The editor answers later, on the main thread; the library may be gone by then. The
    // answer needs nothing more of the editor.
    QPointer<VideoLibraryModel> self(this);
    // `done` runs even when the model is gone; only the error text and the adding mark need it.
    // Success leaves `refusal` empty, and that is what setError() then receives.
    host.addSource(path, index, [self, path, name, done = std::move(done), finish](std::expected<void, QString> added) {
        std::optional<QString> refusal;
        if (!added)
            //: Video library error
            refusal = tr("Could not add %1: %2").arg(name, added.error());
        if (self) {
            self->setError(refusal);
            self->endAdding(path);
        }
        finish(done, refusal);
    });
}

std::shared_ptr<VideoPosterDecoder::Request> VideoLibraryModel::poster(const MediaLibraryEntry& entry, PosterDone done)
{
    const QString key = MediaThumbnailCache::key(entry);
    auto image = cached(entry);
    // Both are needed: a cached image whose duration this model has not yet learned is decoded
    // again. `done` is called unchecked, so it must not be empty.
    if (auto duration = knownDuration(key); image && duration) {
        done(std::move(image), duration);
        return nullptr;
    }

    // The handle is known only once decode() returns; an answer before then is not cancelled.
    auto handle = std::make_shared<std::weak_ptr<VideoPosterDecoder::Request>>();
    QPointer<VideoLibraryModel> self(this);
    auto request = decoder_.decode(
        entry.path, [self, entry, key, handle, done = std::move(done)](std::optional<VideoPoster> poster) {
            if (!self)
                return;
            // Results are stored before the cancel check, so a decode cancelled late still serves
            // the next request.
            if (poster) {
                if (poster->image)
                    self->thumbnails().store(*poster->image, entry);
                self->durations_.insert(key, poster->duration);
            }
            const auto request = handle->lock();
            if (request && request->isCancelled())
                return;
            // A failed decode falls back to whatever the caches hold, possibly an image without a
            // duration.
            if (!poster) {
                done(self->cached(entry), self->knownDuration(key));
                return;
            }
            done(poster->image ? poster->image : self->cached(entry), poster->duration);
        });
    *handle = request;
    return request;
}

} // namespace vantrel

#include "moc_VideoLibraryModel.cpp"
