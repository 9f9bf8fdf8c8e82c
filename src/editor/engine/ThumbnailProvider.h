#pragma once

#include "timeline/TimelineSource.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

class BackgroundPool;

namespace media {
class MediaReader;
}

// Reads the small stills of one movie file: upright, scaled down to fit 240 × 160, any frame
// within a quarter of a second of the time asked for. Decodes one frame at a time; callers on
// other threads wait their turn. The file is opened at the first request and kept open while
// reads are queued for it (queueRead() ... readQueued()); once the last one queued is read,
// it is closed, with its decoder and the pictures that holds, until the next. A file that does
// not open is tried again at the next request.
class ThumbnailGenerator {
public:
    static constexpr QSize maximumSize{240, 160};
    static constexpr double tolerance = 0.25;

    explicit ThumbnailGenerator(QString path);
    virtual ~ThumbnailGenerator();
    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    const QString& path() const { return path_; }
    // The still near `seconds`; none when the file cannot be read or no frame lies that near.
    // Blocks: run it off the main thread.
    std::optional<QImage> image(double seconds);
    // A read to come through readQueued(), which closes the file after the last one queued.
    void queueRead() { queued_.fetch_add(1); }
    std::optional<QImage> readQueued(double seconds);
    // Whether the file is open now.
    bool isOpen();

protected:
    // Runs with the generator's lock held.
    virtual std::optional<QImage> decode(double seconds);

private:
    QString path_;
    std::mutex decoding_;
    std::unique_ptr<media::MediaReader> reader_;
    std::atomic<int> queued_ = 0;
};

// The stills that fill the timeline's clips. Answers at once from its cache; on a miss answers
// with nothing and reads the still in the background, then stores it and emits cacheChanged()
// so that the clips ask again. Keeps at most 300 stills, dropping the least recently used. Their
// bytes are bounded too, as a safety net that 300 full-size stills never reach.
// Lives on the main thread and is held through a shared pointer: a read in flight keeps the
// provider alive until it has stored its still. Reads are never cancelled; they run on a pool
// the application owns and joins as it quits.
class ThumbnailProvider final : public QObject, public std::enable_shared_from_this<ThumbnailProvider> {
    Q_OBJECT

public:
    using GeneratorFactory = std::function<std::shared_ptr<ThumbnailGenerator>(const TimelineSource&)>;

    static constexpr double bucketsPerSecond = 2.0;
    static constexpr int maxImages = 300;
    // 300 stills of 240 × 160 in 32 bits, about 44 MiB.
    static constexpr qsizetype maxBytes = qsizetype{maxImages} * ThumbnailGenerator::maximumSize.width()
                                          * ThumbnailGenerator::maximumSize.height() * 4;

    // `makeGenerator` (a plain ThumbnailGenerator by default) makes the one generator of each
    // file when a source of it is first asked for. Generators stay until the provider goes.
    static std::shared_ptr<ThumbnailProvider> create(GeneratorFactory makeGenerator = {});
    ~ThumbnailProvider() override;

    // The cached still of `source` near `seconds`, or none (a read then starts unless one for
    // the same half-second is already under way). Main thread only; emits nothing.
    std::optional<QImage> image(const TimelineSource& source, double seconds);

    // The half-second `seconds` falls in: seconds × 2 rounded, halves away from zero. None for
    // a time that is not finite or whose bucket does not fit 64 bits.
    static std::optional<std::int64_t> bucket(double seconds);

    int cachedCount() const { return int(cache_.size()); }
    // The bytes of the cached stills' images.
    qsizetype cachedBytes() const { return cachedBytes_; }
    int inFlightCount() const { return int(inFlight_.size()); }

signals:
    // A still was stored or evicted.
    void cacheChanged();

private:
    struct Key {
        TimelineSourceID source;
        std::int64_t bucket = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.source, key.bucket);
        }
    };

    explicit ThumbnailProvider(GeneratorFactory makeGenerator);
    // Where the stills are decoded.
    static BackgroundPool& decodePool();
    void requestIfNeeded(const Key& key, const TimelineSource& source, double seconds);
    std::shared_ptr<ThumbnailGenerator> generator(const TimelineSource& source);
    void store(const QImage& image, const Key& key);
    void touch(const Key& key);

    QHash<Key, QImage> cache_;
    QSet<Key> inFlight_;
    QHash<TimelineSourceID, std::shared_ptr<ThumbnailGenerator>> generators_;
    QHash<QString, std::shared_ptr<ThumbnailGenerator>> generatorsByPath_;
    QList<Key> lru_;
    qsizetype cachedBytes_ = 0;
    GeneratorFactory makeGenerator_;
};

} // namespace vantrel
