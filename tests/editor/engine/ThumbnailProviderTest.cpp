// The timeline's stills: time buckets, stills read from real movies (near the time, upright,
// within 240 × 160), one read per half-second, one decode at a time per file, the cache's
// least-recently-used eviction, failed reads tried again, and reads that outlive their owner.
#include "editor/engine/ThumbnailProvider.h"

#include "timeline/TimelineSource.h"
// The media suite's movies, each written once per test process.
#include "platform/media/MediaFixtures.h"
#include "support/MovieMaker.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <map>

namespace vantrel {
namespace {

using test::MediaFixtures;

TimelineSource loadedSource(const QString& path)
{
    auto source = TimelineSource::load(path);
    EXPECT_TRUE(source) << path.toStdString();
    return source ? *source : TimelineSource{};
}

// A source that names a file without reading it.
TimelineSource named(const QString& path)
{
    TimelineSource source;
    source.id = TimelineSourceID::make();
    source.path = path;
    return source;
}

// Waits (generously) for a still of `source` near `seconds` to be cached.
std::optional<QImage> awaited(ThumbnailProvider& provider, const TimelineSource& source, double seconds)
{
    std::optional<QImage> image;
    (void)QTest::qWaitFor([&] { return (image = provider.image(source, seconds)).has_value(); }, 30000);
    return image;
}

bool settled(const ThumbnailProvider& provider)
{
    return QTest::qWaitFor([&] { return provider.inFlightCount() == 0; }, 30000);
}

// Asks for the stills of buckets [from, to) (half a second each) one at a time, so that they
// are stored in the order asked for; false when one is never read.
bool fillInOrder(ThumbnailProvider& provider, const TimelineSource& source, int from, int to)
{
    for (int bucket = from; bucket < to; ++bucket) {
        provider.image(source, bucket * 0.5);
        if (!settled(provider))
            return false;
    }
    return true;
}

// Counts what the generators of one provider do, across threads.
struct Tally {
    std::atomic<int> decodes = 0;
    std::atomic<int> busy = 0;
    std::atomic<int> mostBusy = 0;
    std::mutex lock;
    std::vector<double> times;
};

// The real generator, watched: how many decodes, how many at once, at which times.
class WatchedGenerator : public ThumbnailGenerator {
public:
    WatchedGenerator(QString path, Tally& tally) : ThumbnailGenerator(std::move(path)), tally_(tally) {}

protected:
    std::optional<QImage> decode(double seconds) override
    {
        const int now = ++tally_.busy;
        for (int most = tally_.mostBusy; now > most && !tally_.mostBusy.compare_exchange_weak(most, now);) {
        }
        ++tally_.decodes;
        {
            const std::lock_guard hold(tally_.lock);
            tally_.times.push_back(seconds);
        }
        auto image = ThumbnailGenerator::decode(seconds);
        --tally_.busy;
        return image;
    }

private:
    Tally& tally_;
};

ThumbnailProvider::GeneratorFactory watched(Tally& tally)
{
    return [&tally](const TimelineSource& source) { return std::make_shared<WatchedGenerator>(source.path, tally); };
}

// Gives a 4 × 4 still (or one of `size`) at once without any file, fails while `failing` is
// set, and waits for `gate` when one is given.
class FakeGenerator : public ThumbnailGenerator {
public:
    FakeGenerator(std::atomic<int>& decodes, std::atomic<bool>& failing, std::shared_future<void> gate,
                  QSize size = {4, 4})
        : ThumbnailGenerator(QString()), decodes_(decodes), failing_(failing), gate_(std::move(gate)), size_(size)
    {
    }

protected:
    std::optional<QImage> decode(double) override
    {
        if (gate_.valid())
            gate_.wait();
        ++decodes_;
        if (failing_)
            return std::nullopt;
        QImage image(size_, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }

private:
    std::atomic<int>& decodes_;
    std::atomic<bool>& failing_;
    std::shared_future<void> gate_;
    QSize size_;
};

struct FakeRig {
    // The generators count into the rig: a read the last ask started may not outlive it.
    ~FakeRig()
    {
        if (provider)
            (void)settled(*provider);
    }

    std::atomic<int> decodes = 0;
    std::atomic<bool> failing = false;
    std::shared_future<void> gate;
    QSize stillSize{4, 4};
    std::shared_ptr<ThumbnailProvider> provider = ThumbnailProvider::create(
        [this](const TimelineSource&) { return std::make_shared<FakeGenerator>(decodes, failing, gate, stillSize); });
    TimelineSource source = named(QStringLiteral("/nowhere/fake.mp4"));
};

TEST(ThumbnailProviderTest, BucketsRoundHalvesAwayFromZero)
{
    const struct {
        double seconds;
        std::optional<std::int64_t> bucket;
    } cases[] = {
        {1.24, 2},
        {1.25, 3},
        {1.26, 3},
        {0.25, 1},
        {0.24, 0},
        {0.0, 0},
        {-0.25, -1},
        {-0.24, 0},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {4.7e18, std::nullopt}, // 9.4e18 buckets: past the largest 64-bit integer
        {-4.7e18, std::nullopt},
        {4.0e18, std::int64_t(8'000'000'000'000'000'000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailProvider::bucket(c.seconds), c.bucket) << c.seconds;
}

TEST(ThumbnailProviderTest, TimeWithoutBucketStartsNoRead)
{
    FakeRig rig;
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_FALSE(rig.provider->image(rig.source, seconds));
    EXPECT_EQ(rig.provider->inFlightCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.decodes, 0);
}

// Each still shows a frame within a quarter of a second of the time first asked for, fits
// 240 × 160 with the movie's shape, and arrives with one notification.
TEST(ThumbnailProviderTest, StillsOfARealMovieLieNearTheTime)
{
    Tally tally;
    const auto provider = ThumbnailProvider::create(watched(tally));
    const TimelineSource source = loadedSource(MediaFixtures::main());
    const int frameRate = 30;
    for (double seconds : {0.0, 0.6, 1.3, 1.96}) {
        SCOPED_TRACE(seconds);
        QSignalSpy changed(provider.get(), &ThumbnailProvider::cacheChanged);
        EXPECT_FALSE(provider->image(source, seconds));
        const auto image = awaited(*provider, source, seconds);
        ASSERT_TRUE(image);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(image->size(), QSize(240, 135));
        const int index = test::frameIndexIn(*image);
        ASSERT_GE(index, 0);
        EXPECT_LE(std::abs(index / double(frameRate) - seconds), ThumbnailGenerator::tolerance + 1e-9) << index;
    }
}

TEST(ThumbnailProviderTest, StillsOfAnOddSizedMovieFitTheBox)
{
    const auto provider = ThumbnailProvider::create();
    const auto image = awaited(*provider, loadedSource(MediaFixtures::oddSides()), 0.5);
    ASSERT_TRUE(image);
    EXPECT_LE(image->width(), 240);
    EXPECT_LE(image->height(), 160);
    EXPECT_EQ(image->width(), 240);
    EXPECT_NEAR(image->height(), 240.0 * 721 / 1281, 1.0);
}

// A recording turned a quarter turn comes out upright: taller than wide, its coded top-left
// marker at the top right.
TEST(ThumbnailProviderTest, TurnedMovieComesOutUpright)
{
    const auto provider = ThumbnailProvider::create();
    const auto image = awaited(*provider, loadedSource(MediaFixtures::portrait()), 0.4);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(120, 160));
    EXPECT_EQ(test::markerCorner(*image), test::Corner::topRight);
}

// The first time asked for in a half-second decides its still; asking again before it arrives
// starts nothing.
TEST(ThumbnailProviderTest, OneReadPerBucketAtTheFirstTimeAsked)
{
    Tally tally;
    const auto provider = ThumbnailProvider::create(watched(tally));
    const TimelineSource source = loadedSource(MediaFixtures::main());
    EXPECT_FALSE(provider->image(source, 1.3));
    EXPECT_FALSE(provider->image(source, 1.4));
    EXPECT_FALSE(provider->image(source, 1.3));
    EXPECT_EQ(provider->inFlightCount(), 1);
    const auto later = awaited(*provider, source, 1.4);
    ASSERT_TRUE(later);
    const auto first = provider->image(source, 1.3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cacheKey(), later->cacheKey());
    EXPECT_EQ(tally.decodes, 1);
    EXPECT_EQ(tally.times, std::vector<double>{1.3});
    const int index = test::frameIndexIn(*later);
    EXPECT_LE(std::abs(index / 30.0 - 1.3), 0.25 + 1e-9) << index;
}

// Many half-seconds of one file asked for at once decode one after another, also when the file
// was loaded twice; the same time of each of its two sources still gives each its own still.
TEST(ThumbnailProviderTest, OneDecodeAtATimePerFile)
{
    Tally one;
    {
        const auto provider = ThumbnailProvider::create(watched(one));
        const TimelineSource source = loadedSource(MediaFixtures::main());
        for (int bucket = 0; bucket < 4; ++bucket)
            EXPECT_FALSE(provider->image(source, bucket * 0.5));
        ASSERT_TRUE(settled(*provider));
        EXPECT_EQ(one.decodes, 4);
        EXPECT_EQ(one.mostBusy, 1);
        EXPECT_EQ(provider->cachedCount(), 4);
    }

    Tally two;
    const auto provider = ThumbnailProvider::create(watched(two));
    const TimelineSource a = loadedSource(MediaFixtures::main());
    const TimelineSource b = loadedSource(MediaFixtures::main());
    EXPECT_FALSE(provider->image(a, 1.0));
    EXPECT_FALSE(provider->image(b, 1.0));
    ASSERT_TRUE(settled(*provider));
    EXPECT_EQ(two.decodes, 2);
    EXPECT_EQ(two.mostBusy, 1);
    EXPECT_EQ(provider->cachedCount(), 2);
    const auto fromA = provider->image(a, 1.0);
    const auto fromB = provider->image(b, 1.0);
    ASSERT_TRUE(fromA && fromB);
    EXPECT_NE(fromA->cacheKey(), fromB->cacheKey());
}

// 301 stills never asked for again leave the last 300; one asked for again survives the next
// eviction instead of the next oldest. Each store and each eviction notifies; a hit does not.
TEST(ThumbnailProviderTest, LeastRecentlyUsedStillGoesFirst)
{
    FakeRig rig;
    auto& provider = *rig.provider;
    const auto fill = [&](int from, int to) { return fillInOrder(provider, rig.source, from, to); };
    QSignalSpy changed(&provider, &ThumbnailProvider::cacheChanged);
    ASSERT_TRUE(fill(0, 301));
    EXPECT_EQ(changed.count(), 302);
    EXPECT_EQ(provider.cachedCount(), 300);
    EXPECT_TRUE(provider.image(rig.source, 1.0)); // bucket 2, now the most recently used
    EXPECT_TRUE(provider.image(rig.source, 150.0));
    EXPECT_EQ(provider.inFlightCount(), 0);
    EXPECT_EQ(changed.count(), 302);

    ASSERT_TRUE(fill(301, 302)); // evicts bucket 1, the oldest left
    EXPECT_EQ(provider.cachedCount(), 300);
    EXPECT_TRUE(provider.image(rig.source, 1.0));
    EXPECT_TRUE(provider.image(rig.source, 150.5));
    EXPECT_EQ(rig.decodes, 302);

    // The evicted buckets are missing: asking reads them again.
    EXPECT_FALSE(provider.image(rig.source, 0.0));
    EXPECT_FALSE(provider.image(rig.source, 0.5));
    ASSERT_TRUE(settled(provider));
    EXPECT_EQ(rig.decodes, 304);
    EXPECT_EQ(provider.cachedCount(), 300);
}

// A file is open only while stills of it are queued: once the last one is read, it is closed
// with its decoder; the next still opens it again.
TEST(ThumbnailProviderTest, AFileIsClosedOnceItsQueuedStillsAreRead)
{
    std::shared_ptr<ThumbnailGenerator> made;
    const auto provider = ThumbnailProvider::create([&](const TimelineSource& source) {
        made = std::make_shared<ThumbnailGenerator>(source.path);
        return made;
    });
    const TimelineSource source = loadedSource(MediaFixtures::main());
    for (int round = 0; round < 2; ++round) {
        for (int bucket = 0; bucket < 2; ++bucket)
            EXPECT_FALSE(provider->image(source, round * 1.0 + bucket * 0.5));
        ASSERT_TRUE(settled(*provider));
        EXPECT_EQ(provider->cachedCount(), 2 * (round + 1));
        ASSERT_TRUE(made);
        EXPECT_FALSE(made->isOpen()) << "round " << round;
    }
    // Read on its own, a still keeps the file open for the next.
    EXPECT_TRUE(made->image(0.5));
    EXPECT_TRUE(made->isOpen());
}

// 300 full-size stills (240 × 160, 153,600 bytes each) all stay: the byte bound is only a
// safety net above them. Past 300 the least recently used go, one asked for again staying.
TEST(ThumbnailProviderTest, ThreeHundredFullSizeStillsStay)
{
    FakeRig rig;
    rig.stillSize = ThumbnailGenerator::maximumSize;
    auto& provider = *rig.provider;
    const qsizetype still = qsizetype(240) * 160 * 4;
    const auto fill = [&](int from, int to) { return fillInOrder(provider, rig.source, from, to); };
    ASSERT_TRUE(fill(0, 300));
    EXPECT_EQ(provider.cachedCount(), 300);
    EXPECT_EQ(provider.cachedBytes(), 300 * still);
    EXPECT_LE(provider.cachedBytes(), ThumbnailProvider::maxBytes);

    EXPECT_TRUE(provider.image(rig.source, 0.0)); // the oldest, now the most recently used
    ASSERT_TRUE(fill(300, 305));
    EXPECT_EQ(provider.cachedCount(), 300);
    EXPECT_EQ(provider.cachedBytes(), 300 * still);
    EXPECT_TRUE(provider.image(rig.source, 0.0));
    for (int bucket = 1; bucket <= 5; ++bucket)
        EXPECT_FALSE(provider.image(rig.source, bucket * 0.5)) << bucket;
    ASSERT_TRUE(settled(provider));
    EXPECT_EQ(provider.cachedBytes(), 300 * still) << "read again, each pushes an older one out";
}

// Stills larger than the timeline ever asks for meet the byte bound before the 300.
TEST(ThumbnailProviderTest, OversizedStillsAreBoundedInBytes)
{
    FakeRig rig;
    rig.stillSize = ThumbnailGenerator::maximumSize * 2;
    auto& provider = *rig.provider;
    const qsizetype still = qsizetype(480) * 320 * 4;
    const int fit = int(ThumbnailProvider::maxBytes / still); // 75
    ASSERT_TRUE(fillInOrder(provider, rig.source, 0, fit + 3));
    EXPECT_EQ(provider.cachedCount(), fit);
    EXPECT_EQ(provider.cachedBytes(), fit * still);
    EXPECT_TRUE(provider.image(rig.source, (fit + 2) * 0.5)); // the newest stay
    EXPECT_FALSE(provider.image(rig.source, 0.0));            // the oldest went
}

// A failed read leaves nothing and notifies nothing; the next ask reads again. A file that is
// not there fails every time, quietly.
TEST(ThumbnailProviderTest, FailedReadIsTriedAgain)
{
    FakeRig rig;
    QSignalSpy changed(rig.provider.get(), &ThumbnailProvider::cacheChanged);
    rig.failing = true;
    EXPECT_FALSE(rig.provider->image(rig.source, 0.7));
    ASSERT_TRUE(settled(*rig.provider));
    EXPECT_EQ(rig.decodes, 1);
    EXPECT_EQ(rig.provider->cachedCount(), 0);
    EXPECT_EQ(changed.count(), 0);

    rig.failing = false;
    EXPECT_FALSE(rig.provider->image(rig.source, 0.7));
    EXPECT_TRUE(awaited(*rig.provider, rig.source, 0.7));
    EXPECT_EQ(rig.decodes, 2);
    EXPECT_EQ(changed.count(), 1);

    Tally tally;
    const auto provider = ThumbnailProvider::create(watched(tally));
    const TimelineSource gone = named(MediaFixtures::dir().filePath("gone.mp4"));
    const TimelineSource cut = loadedSource(MediaFixtures::cutShort());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_FALSE(provider->image(gone, 0.5));
        EXPECT_FALSE(provider->image(cut, 30.0)); // past the end
        ASSERT_TRUE(settled(*provider));
        EXPECT_EQ(tally.decodes, 2 * attempt);
        EXPECT_EQ(provider->cachedCount(), 0);
    }
}

// Dropping the provider while a read is under way: the read still stores its still into the
// provider it holds, and only then lets it go.
TEST(ThumbnailProviderTest, ReadInFlightOutlivesTheOwner)
{
    std::promise<void> open;
    FakeRig rig;
    rig.gate = open.get_future().share();
    std::weak_ptr<ThumbnailProvider> held = rig.provider;
    QObject watcher;
    int stored = 0;
    QObject::connect(rig.provider.get(), &ThumbnailProvider::cacheChanged, &watcher, [&] {
        ++stored;
        EXPECT_EQ(held.lock()->cachedCount(), 1);
    });
    EXPECT_FALSE(rig.provider->image(rig.source, 0.5));
    rig.provider.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(held.expired());

    open.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, 30000));
    EXPECT_EQ(rig.decodes, 1);
    EXPECT_EQ(stored, 1);
}

// A provider dropped while its reads decode ends on the main thread once the last has stored
// its still, never on a decoding thread.
TEST(ThumbnailProviderTest, ADroppedProviderEndsOnTheMainThread)
{
    std::promise<void> open;
    FakeRig rig;
    rig.gate = open.get_future().share();
    std::atomic<QThread*> endedOn = nullptr;
    QObject watcher;
    QObject::connect(
        rig.provider.get(), &QObject::destroyed, &watcher, [&endedOn] { endedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    EXPECT_FALSE(rig.provider->image(rig.source, 0.5));
    EXPECT_FALSE(rig.provider->image(rig.source, 3.0));
    rig.provider.reset();

    open.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return endedOn.load() != nullptr; }, 30000));
    EXPECT_EQ(endedOn.load(), QThread::currentThread());
    EXPECT_EQ(rig.decodes, 2);
}

} // namespace
} // namespace vantrel
