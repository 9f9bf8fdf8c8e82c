#include "editor/engine/ThumbnailProvider.h"

#include "core/BackgroundWork.h"
#include "platform/media/MediaReader.h"

#include <cmath>

namespace vantrel {

namespace {

// A few decodes side by side; each file still decodes one frame at a time.
constexpr int poolThreads = 2;
// Times are asked of the reader on a 1/600 s grid.
constexpr double timescale = 600.0;

} // namespace

ThumbnailGenerator::ThumbnailGenerator(QString path) : path_(std::move(path)) {}

ThumbnailGenerator::~ThumbnailGenerator() = default;

std::optional<QImage> ThumbnailGenerator::image(double seconds)
{
    const std::lock_guard lock(decoding_);
    return decode(seconds);
}

std::optional<QImage> ThumbnailGenerator::readQueued(double seconds)
{
    const std::lock_guard lock(decoding_);
    std::optional<QImage> still = decode(seconds);
    if (queued_.fetch_sub(1) == 1)
        reader_.reset();
    return still;
}

bool ThumbnailGenerator::isOpen()
{
    const std::lock_guard lock(decoding_);
    return reader_ != nullptr;
}

std::optional<QImage> ThumbnailGenerator::decode(double seconds)
{
    if (!reader_) {
        auto opened = media::MediaReader::open(path_);
        if (!opened)
            return std::nullopt;
        reader_ = std::move(*opened);
    }
    auto frame = reader_->frameNear(seconds, tolerance, tolerance, maximumSize);
    if (!frame || !*frame)
        return std::nullopt;
    return std::move(**frame);
}

std::shared_ptr<ThumbnailProvider> ThumbnailProvider::create(GeneratorFactory makeGenerator)
{
    return std::shared_ptr<ThumbnailProvider>(new ThumbnailProvider(std::move(makeGenerator)));
}

ThumbnailProvider::ThumbnailProvider(GeneratorFactory makeGenerator) : makeGenerator_(std::move(makeGenerator))
{
    if (!makeGenerator_)
        makeGenerator_ = [](const TimelineSource& source) { return std::make_shared<ThumbnailGenerator>(source.path); };
}

// Every read holds the provider until it has stored its still, so none is left in the pool
// here but the end of one that has just handed its still over.
ThumbnailProvider::~ThumbnailProvider() = default;

BackgroundPool& ThumbnailProvider::decodePool()
{
    // The application's, shared by every editor window and joined as the program quits: a
    // window closing never waits for a decode.
    return BackgroundPool::application(ThreadNames::thumbnails, poolThreads);
}

std::optional<std::int64_t> ThumbnailProvider::bucket(double seconds)
{
    const double scaled = std::round(seconds * bucketsPerSecond);
    // 2^63 is exact in a double; every double below it converts.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(scaled) || scaled >= limit || scaled < -limit)
        return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

std::optional<QImage> ThumbnailProvider::image(const TimelineSource& source, double seconds)
{
    const auto b = bucket(seconds);
    if (!b)
        return std::nullopt;
    const Key key{source.id, *b};
    if (const auto found = cache_.constFind(key); found != cache_.constEnd()) {
        touch(key);
        return *found;
    }
    requestIfNeeded(key, source, seconds);
    return std::nullopt;
}

void ThumbnailProvider::requestIfNeeded(const Key& key, const TimelineSource& source, double seconds)
{
    if (inFlight_.contains(key) || cache_.contains(key))
        return;
    inFlight_.insert(key);
    std::shared_ptr<ThumbnailGenerator> reader = generator(source);
    const double at = std::round(seconds * timescale) / timescale;
    reader->queueRead();
    // The callback holds the provider until it has stored the still; the helper lets it go on
    // this thread, so the provider never ends on a decoding thread.
    decodePool().runThenCallback([reader = std::move(reader), at] { return reader->readQueued(at); }, this,
                                 [self = shared_from_this(), key](std::optional<QImage> still) {
                                     self->inFlight_.remove(key);
                                     if (still)
                                         self->store(*still, key);
                                 });
}

std::shared_ptr<ThumbnailGenerator> ThumbnailProvider::generator(const TimelineSource& source)
{
    auto& slot = generators_[source.id];
    if (!slot) {
        // Sources loaded from one file share its generator, so the file decodes one frame at
        // a time however often it was loaded.
        auto& shared = generatorsByPath_[source.path];
        if (!shared)
            shared = makeGenerator_(source);
        slot = shared;
    }
    return slot;
}

void ThumbnailProvider::store(const QImage& image, const Key& key)
{
    if (const auto replaced = cache_.constFind(key); replaced != cache_.constEnd())
        cachedBytes_ -= replaced->sizeInBytes();
    cache_.insert(key, image);
    cachedBytes_ += image.sizeInBytes();
    emit cacheChanged();
    touch(key);
    // The newest still stays, however large.
    while (lru_.size() > maxImages || (cachedBytes_ > maxBytes && lru_.size() > 1)) {
        cachedBytes_ -= cache_.take(lru_.takeFirst()).sizeInBytes();
        emit cacheChanged();
    }
}

void ThumbnailProvider::touch(const Key& key)
{
    lru_.removeAll(key);
    lru_.append(key);
}

} // namespace vantrel

#include "moc_ThumbnailProvider.cpp"
