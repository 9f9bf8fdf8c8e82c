#include "support/MovieMaker.h"
#include "library/MediaThumbnailCache.h"
#include "library/VideoPosterDecoder.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int waitLimitMs = 20000;

// A loader the test drives: each load records its start, then waits until the test
// finishes it (with a poster of the given duration or none) or its stop token trips.
class ScriptedLoader {
public:
    VideoPosterDecoder::Loader loader()
    {
        return [this](const QString& path, std::stop_token stop) -> std::optional<VideoPoster> {
            // Made before the lock is taken, so it goes only after the lock is let go: a stop
            // requested on another thread runs the callback there, and the callback takes the
            // lock; destroying it under the lock would wait for a callback waiting for us.
            std::stop_callback wake(stop, [this] {
                std::lock_guard inner(lock_);
                changed_.notify_all();
            });
            std::unique_lock guard(lock_);
            started_.push_back(path);
            changed_.wait(guard, [&] { return finished_.contains(path) || stop.stop_requested(); });
            if (stop.stop_requested() && !finished_.contains(path)) {
                stopped_.push_back(path);
                return std::nullopt;
            }
            return finished_.at(path);
        };
    }

    void finish(const QString& path, std::optional<VideoPoster> poster)
    {
        std::lock_guard guard(lock_);
        finished_[path] = std::move(poster);
        changed_.notify_all();
    }
    QStringList started() const
    {
        std::lock_guard guard(lock_);
        return started_;
    }
    QStringList stopped() const
    {
        std::lock_guard guard(lock_);
        return stopped_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    QStringList started_;
    QStringList stopped_;
    std::map<QString, std::optional<VideoPoster>> finished_;
};

VideoPoster posterOf(double duration)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return VideoPoster{image, duration};
}

// Collects what each request got, in the order the answers came.
struct Answers {
    QStringList order;
    std::map<QString, std::optional<VideoPoster>> byPath;

    VideoPosterDecoder::Completion forPath(const QString& path)
    {
        return [this, path](std::optional<VideoPoster> poster) {
            order.push_back(path);
            byPath[path] = std::move(poster);
        };
    }
};

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, waitLimitMs);
}

} // namespace

TEST(VideoPosterDecoderTest, ThreeStartAtOnceAndTheRestWaitTheirTurn)
{
    ScriptedLoader script;
    ManualClock clock;
    VideoPosterDecoder decoder(script.loader(), clock);
    Answers answers;
    const QStringList paths{"a", "b", "c", "d", "e"};
    for (const QString& path : paths)
        decoder.decode(path, answers.forPath(path));

    ASSERT_TRUE(waitFor([&] { return script.started().size() == 3; }));
    // Their threads may reach the loader in any order.
    QStringList first = script.started();
    first.sort();
    EXPECT_EQ(first, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(decoder.running(), 3);
    EXPECT_EQ(decoder.waiting(), 2);

    // Any finished load lets the oldest waiter in.
    script.finish(QStringLiteral("b"), posterOf(2.0));
    ASSERT_TRUE(waitFor([&] { return script.started().size() == 4; }));
    EXPECT_EQ(script.started().back(), QStringLiteral("d"));
    EXPECT_EQ(answers.order, QStringList{"b"});
    ASSERT_TRUE(answers.byPath.at("b"));
    EXPECT_EQ(answers.byPath.at("b")->duration, 2.0);
    EXPECT_EQ(decoder.running(), 3);
    EXPECT_EQ(decoder.waiting(), 1);

    script.finish(QStringLiteral("a"), std::nullopt); // an unreadable movie frees its slot too
    ASSERT_TRUE(waitFor([&] { return script.started().size() == 5; }));
    EXPECT_EQ(script.started().back(), QStringLiteral("e"));
    EXPECT_FALSE(answers.byPath.at("a"));

    for (const QString path : {"c", "d", "e"})
        script.finish(path, posterOf(1.0));
    ASSERT_TRUE(waitFor([&] { return answers.order.size() == 5; }));
    EXPECT_EQ(decoder.running(), 0);
    EXPECT_EQ(decoder.waiting(), 0);
    EXPECT_TRUE(script.stopped().isEmpty());
}

TEST(VideoPosterDecoderTest, ACancelledWaiterTakesItsSlotAndGivesItBackAtOnce)
{
    ScriptedLoader script;
    ManualClock clock;
    VideoPosterDecoder decoder(script.loader(), clock);
    Answers answers;
    for (const QString path : {"a", "b", "c"})
        decoder.decode(path, answers.forPath(path));
    auto cancelled = decoder.decode(QStringLiteral("d"), answers.forPath(QStringLiteral("d")));
    decoder.decode(QStringLiteral("e"), answers.forPath(QStringLiteral("e")));
    ASSERT_TRUE(waitFor([&] { return script.started().size() == 3; }));
    cancelled->cancel();
    EXPECT_EQ(decoder.waiting(), 2); // it keeps its place while it waits

    script.finish(QStringLiteral("a"), posterOf(1.0));
    // d is woken first, sees the cancellation, answers none and hands the slot to e.
    ASSERT_TRUE(waitFor([&] { return script.started().size() == 4; }));
    EXPECT_EQ(script.started().back(), QStringLiteral("e"));
    EXPECT_EQ(answers.order, (QStringList{"a", "d"}));
    EXPECT_FALSE(answers.byPath.at("d"));
    EXPECT_EQ(decoder.running(), 3);
    EXPECT_EQ(decoder.waiting(), 0);

    for (const QString path : {"b", "c", "e"})
        script.finish(path, posterOf(1.0));
    ASSERT_TRUE(waitFor([&] { return decoder.running() == 0; }));
    EXPECT_FALSE(script.started().contains(QStringLiteral("d")));
}

TEST(VideoPosterDecoderTest, AHungLoadFreesItsSlotAtTheLimit)
{
    ScriptedLoader script;
    ManualClock clock;
    VideoPosterDecoder decoder(script.loader(), clock);
    Answers answers;
    for (const QString path : {"a", "b", "c", "d"})
        decoder.decode(path, answers.forPath(path));
    ASSERT_TRUE(waitFor([&] { return script.started().size() == 3; }));

    clock.advance(2.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.order.isEmpty());
    EXPECT_EQ(decoder.waiting(), 1);

    // The limit counts from each load's start, not from the wait for a slot.
    clock.advance(0.1);
    ASSERT_TRUE(waitFor([&] { return answers.order.size() == 3; }));
    for (const QString path : {"a", "b", "c"})
        EXPECT_FALSE(answers.byPath.at(path)) << path.toStdString();
    // The loads were told to stop, and the waiter got a slot.
    ASSERT_TRUE(waitFor([&] { return script.stopped().size() == 3 && script.started().size() == 4; }));
    EXPECT_EQ(decoder.running(), 1);

    clock.advance(2.9);
    script.finish(QStringLiteral("d"), posterOf(5.0));
    ASSERT_TRUE(waitFor([&] { return answers.order.size() == 4; }));
    ASSERT_TRUE(answers.byPath.at("d"));
    EXPECT_EQ(answers.byPath.at("d")->duration, 5.0);
    EXPECT_EQ(decoder.running(), 0);
}

TEST(VideoPosterDecoderTest, ARealMovieThatNeverArrivesIsGivenUpAfterThreeSeconds)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("movie.mp4"));
    ASSERT_TRUE(writeMovie(movie, {.seconds = 2.0, .codec = MovieSpec::Codec::mpeg4, .rotation = 90}));
    const QString stalled = dir.filePath(QStringLiteral("stalled.mp4"));
    ASSERT_EQ(::mkfifo(stalled.toLocal8Bit().constData(), 0600), 0);
    const int writerEnd = ::open(stalled.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writerEnd, 0);

    // The real loader on the real clock: the stop token must end FFmpeg's wait.
    std::atomic<bool> loadEnded{false};
    VideoPosterDecoder decoder([&](const QString& path, std::stop_token stop) {
        auto poster = VideoPosters::load(path, stop);
        if (path == stalled)
            loadEnded = true;
        return poster;
    });
    Answers answers;
    decoder.decode(stalled, answers.forPath(stalled));
    decoder.decode(movie, answers.forPath(movie));
    ASSERT_TRUE(waitFor([&] { return answers.order.size() == 2; }));
    ASSERT_TRUE(answers.byPath.at(movie));
    EXPECT_NEAR(answers.byPath.at(movie)->duration, 2.0, 0.1);
    ASSERT_TRUE(answers.byPath.at(movie)->image);
    EXPECT_EQ(answers.byPath.at(movie)->image->size(), QSize(198, 264));
    EXPECT_FALSE(answers.byPath.at(stalled));
    EXPECT_EQ(answers.order.back(), stalled);
    EXPECT_TRUE(waitFor([&] { return loadEnded.load(); }));
    EXPECT_EQ(decoder.running(), 0);
    ::close(writerEnd);
}

TEST(VideoPosterDecoderTest, ThePosterCacheDecodesThroughTheSharedDecoder)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("movie.mp4"));
    ASSERT_TRUE(writeMovie(movie, {.seconds = 2.0, .codec = MovieSpec::Codec::mpeg4}));
    const auto cache = MediaThumbnailCache::videoPosters();
    EXPECT_EQ(cache->count(), 0);

    // The decode blocks its thread until the main thread has the poster.
    auto worker = std::async(std::launch::async, [&] { return cache->decode()(movie); });
    ASSERT_TRUE(waitFor([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto image = worker.get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(264, 198));

    auto missing = std::async(std::launch::async,
                              [&] { return cache->decode()(dir.filePath(QStringLiteral("missing.mp4"))); });
    ASSERT_TRUE(waitFor([&] { return missing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(missing.get());
    // On the main thread it answers none rather than wait for itself.
    EXPECT_FALSE(cache->decode()(movie));
}
