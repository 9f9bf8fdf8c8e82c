#pragma once

#include "library/MediaLibraryModel.h"
#include "library/VideoPosterDecoder.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class TimelineHost;

// The videos folder's list: mp4, mov and m4v files that are not edited exports, with the
// poster cache. Holds each recording's duration once its poster was read, and whether a
// recording arrived that the user has not looked at in the library yet.
class VideoLibraryModel final : public MediaLibraryModel {
    Q_OBJECT
    Q_PROPERTY(bool hasUnseenArrival READ hasUnseenArrival WRITE setHasUnseenArrival NOTIFY hasUnseenArrivalChanged)

public:
    explicit VideoLibraryModel(DirectoryProvider directory, QObject* parent = nullptr);
    // For tests: their own cache, poster decoder and workspace.
    VideoLibraryModel(DirectoryProvider directory, std::shared_ptr<MediaThumbnailCache> posters,
                      VideoPosterDecoder& decoder, Workspace& workspace, QObject* parent = nullptr);

    // Durations in seconds under the entries' cache keys; only ever grows.
    const QHash<QString, double>& durations() const { return durations_; }
    bool hasUnseenArrival() const { return hasUnseenArrival_; }
    void setHasUnseenArrival(bool unseen);

    // Notes a recording just finished or added; raises the unseen flag when it is listed.
    std::optional<MediaLibraryEntry> noteRecording(const QString& path);

    // Puts the recording on the host's timeline at `index` or at the end; reports through
    // errorText. `done` (optional) runs when it is over, also when refused at once, with the
    // refusal errorText took (none when the movie went in or nothing was tried).
    using AppendDone = std::function<void(const std::optional<QString>& refusal)>;
    void append(const MediaLibraryEntry& entry, TimelineHost& host, std::optional<int> index, AppendDone done = {});

    // Gets the poster image (or none) and the duration in seconds (or none). Main thread.
    using PosterDone = std::function<void(std::optional<QImage> image, std::optional<double> duration)>;
    // Answers at once from the caches when both are there; else decodes through the shared
    // gate. Cancelling the returned handle (none when answered at once) drops the answer.
    std::shared_ptr<VideoPosterDecoder::Request> poster(const MediaLibraryEntry& entry, PosterDone done);

signals:
    void hasUnseenArrivalChanged();

private:
    std::optional<double> knownDuration(const QString& key) const;

    VideoPosterDecoder& decoder_;
    QHash<QString, double> durations_;
    bool hasUnseenArrival_ = false;
};

} // namespace vantrel
