/*
 * Holds decoded pictures in memory under a byte limit and builds the two ready-made caches, for
 * screenshots and for video posters. The decode function is only kept and handed out: looking up,
 * decoding and storing are separate steps for the caller. Storing and looking up derive the same
 * key from an entry, and one mutex guards the cache.
 */
#include "library/MediaThumbnailCache.h"

#include "core/BackgroundWork.h"
#include "library/ThumbnailDecoder.h"
#include "library/VideoPosterDecoder.h"

#include <QCoreApplication>
#include <QThread>

#include <charconv>
#include <future>
#include <limits>

namespace vantrel {

// Brought into the range of an int: a negative limit becomes 0 and one above 2,147,483,647 becomes
// that number.
MediaThumbnailCache::MediaThumbnailCache(qint64 byteLimit, Decode decode)
    : cache_(byteLimit > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                         : static_cast<int>(std::max<qint64>(byteLimit, 0))),
      decode_(std::move(decode))
{
}

std::shared_ptr<MediaThumbnailCache> MediaThumbnailCache::images()
{
    return std::make_shared<MediaThumbnailCache>(defaultByteLimit, [](const QString& path) {
        return ThumbnailDecoder::decodeSync(path, ThumbnailDecoder::libraryMaxPixel);
    });
}

std::shared_ptr<MediaThumbnailCache> MediaThumbnailCache::videoPosters()
{
    return std::make_shared<MediaThumbnailCache>(defaultByteLimit, [](const QString& path) -> std::optional<QImage> {
        VideoPosterDecoder& decoder = VideoPosterDecoder::shared();
        // Waiting here for the main thread while on it would never end.
        if (QThread::currentThread() == decoder.thread())
            return std::nullopt;
        auto promise = std::make_shared<std::promise<std::optional<QImage>>>();
        auto future = promise->get_future();
        // The decoder is called on its own thread, while the calling thread waits in get for the
        // callback's value.
        queueOnThreadOf(&decoder, [&decoder, path, promise] {
            decoder.decode(path, [promise](std::optional<VideoPoster> poster) {
                promise->set_value(poster ? poster->image : std::nullopt);
            });
        });
        try {
            return future.get();
        } catch (const std::future_error&) {
            return std::nullopt; // the request went with the application
        }
    });
}

QString MediaThumbnailCache::secondsText(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    // Only plain whole numbers get the ending: 12 becomes "12.0" and 12.25 stays. Exponent forms,
    // "nan" and "inf" are left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

QString MediaThumbnailCache::key(const MediaLibraryEntry& entry)
{
    // A file modified at 12,250 ms gets the key "<path>|12.25".
    const double seconds = static_cast<double>(entry.modified.toMSecsSinceEpoch()) / 1000.0;
    return entry.path + QLatin1Char('|') + secondsText(seconds);
}

void MediaThumbnailCache::store(const QImage& image, const MediaLibraryEntry& entry)
{
    if (image.isNull())
        return;
    // Row padding is counted too. A 264 by 165 picture at 4 bytes a pixel costs 174,240, so 288 of
    // them fit the default limit.
    const qint64 cost = static_cast<qint64>(image.bytesPerLine()) * image.height();
    std::lock_guard guard(lock_);
    // The cache owns this copy and deletes it on eviction, on replacement, or at once when its
    // cost exceeds the whole limit.
    cache_.insert(key(entry), new QImage(image),
                  cost > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(cost));
}

std::optional<QImage> MediaThumbnailCache::image(const MediaLibraryEntry& entry) const
{
    // Needed for reading too, since a look-up changes the cache's order of use. The picture is
    // returned by value because another thread may evict the cached object once the lock is
    // released.
    std::lock_guard guard(lock_);
    if (const QImage* found = cache_.object(key(entry)))
        return *found;
    return std::nullopt;
}

// Pictures already handed out stay valid, as QImage counts the references to its pixels.
void MediaThumbnailCache::removeAll()
{
    std::lock_guard guard(lock_);
    cache_.clear();
}

int MediaThumbnailCache::count() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(cache_.count());
}

} // namespace vantrel
