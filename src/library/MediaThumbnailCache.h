#pragma once

#include "library/MediaLibraryEntry.h"

#include <QCache>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

// The memory cache of thumbnails and posters that a library shares with its panel. Entries
// are keyed by the file's path, "|" and its modification time in seconds since 1970 (the
// shortest decimal that reads back as the same double, always with a fraction), so a file
// that changed finds no old picture. An image costs its bytes; the total is capped, the
// oldest entries leaving first. Safe to use from any thread.
class MediaThumbnailCache {
public:
    using Decode = std::function<std::optional<QImage>(const QString& path)>;

    static constexpr qint64 defaultByteLimit = 50'331'648; // 48 MiB

    MediaThumbnailCache(qint64 byteLimit, Decode decode);

    // The image cache of the screenshots library: thumbnails of at most 264 pixels.
    static std::shared_ptr<MediaThumbnailCache> images();
    // The poster cache of the recordings library: each decode waits for the shared poster
    // decoder and gives the poster's image. Its decode blocks the calling thread until the
    // poster is in, so it is for callers off the main thread; called on the main thread it
    // gives none. On the main thread, VideoLibraryModel::poster() answers without blocking
    // and also gives the duration.
    static std::shared_ptr<MediaThumbnailCache> videoPosters();

    static QString key(const MediaLibraryEntry& entry);
    // "12.0", "12.25": the shortest round-trip text of a double with a fractional part.
    static QString secondsText(double seconds);

    void store(const QImage& image, const MediaLibraryEntry& entry);
    std::optional<QImage> image(const MediaLibraryEntry& entry) const;
    void removeAll();
    int count() const;
    const Decode& decode() const { return decode_; }

private:
    mutable std::mutex lock_;
    QCache<QString, QImage> cache_;
    Decode decode_;
};

} // namespace vantrel
