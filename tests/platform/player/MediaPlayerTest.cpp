#include "MediaFixtures.h"
#include "support/ManualClock.h"
#include "support/SinkMonitor.h"

#include "platform/PixelBufferPool.h"
#include "platform/media/FrameHandOver.h"
#include "platform/media/MediaPlayer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

constexpr int kLongWaitMs = 15000; // an idle null sink can take ~2 s to start; the machine may be busy
constexpr int mainVideo = 0;       // stream indices of a fixture movie with sound
constexpr int mainSound = 1;

// The strength of `hertz` in 48 kHz samples (Goertzel), about the sine's amplitude.
double strength(const std::vector<float>& samples, size_t from, size_t count, double hertz)
{
    const double w = 2 * std::numbers::pi * hertz / 48000.0;
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = samples[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2)) / static_cast<double>(count);
}

double uptime()
{
    return Clock::system().uptime();
}

// A movie of `seconds` with a sine of `hertz`, 160 × 120 at 30 fps.
QString toneMovie(double hertz, double seconds)
{
    MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.seconds = seconds;
    spec.tones = {hertz};
    return MediaFixtures::get(QStringLiteral("tone%1-%2.mp4").arg(hertz).arg(seconds), spec);
}

struct Stretch {
    QString path;
    double sourceStart;
    double duration;
    double at;
};

// One video and one sound track over the same stretches.
std::shared_ptr<Composition> movieComposition(const std::vector<Stretch>& stretches)
{
    auto composition = std::make_shared<Composition>();
    CompositionTrack& video = composition->addTrack(TrackKind::video);
    CompositionTrack& sound = composition->addTrack(TrackKind::audio);
    for (const Stretch& s : stretches) {
        const MediaTimeRange range{seconds(s.sourceStart), seconds(s.duration)};
        EXPECT_TRUE(video.insert(s.path, mainVideo, range, seconds(s.at)));
        EXPECT_TRUE(sound.insert(s.path, mainSound, range, seconds(s.at)));
    }
    return composition;
}

// The whole picture of track 1 at `size`, over the composition.
std::shared_ptr<VideoComposition> plainVideo(QSize size, MediaTime length)
{
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = size;
    video->frameDuration = MediaTime(1, 30);
    auto whole = std::make_shared<VideoInstruction>();
    whole->timeRange = {MediaTime::zero(), length};
    whole->layers = {VideoLayer{1, QTransform()}};
    video->instructions = {whole};
    return video;
}

bool waitForFrame(MediaPlayer& player)
{
    return QTest::qWaitFor([&] { return player.currentFrame().picture != nullptr; }, kLongWaitMs);
}

// Gives the player the composition (pictures drawn upright, seeks not waiting) and waits for
// its first frame.
bool load(MediaPlayer& player, std::shared_ptr<const Composition> composition)
{
    player.replaceCurrentItem(PlayerItem{std::move(composition), nullptr, false});
    return waitForFrame(player);
}

} // namespace

TEST(MediaPlayerTest, PlayIsHeardReportsMoveForwardAndTheEndPauses)
{
    SinkMonitor monitor;
    ASSERT_TRUE(monitor.started());
    MediaPlayer player;
    ASSERT_TRUE(load(player, movieComposition({{toneMovie(440, 1.0), 0.0, 1.0, 0.0}})));

    std::vector<double> reports;
    player.addPeriodicTimeObserver(MediaTime(1, 50), nullptr,
                                   [&](MediaTime time) { reports.push_back(time.seconds()); });
    QSignalSpy rates(&player, &MediaPlayer::rateChanged);
    std::vector<int> shown;
    QObject::connect(&player, &MediaPlayer::frameChanged,
                     [&] { shown.push_back(frameIndexIn(imageOf(player.currentFrame().picture))); });
    const double before = uptime();
    player.play();
    EXPECT_EQ(player.rate(), 1.0);
    EXPECT_TRUE(player.clockIsSound());

    ASSERT_TRUE(QTest::qWaitFor([&] { return player.rate() == 0.0; }, kLongWaitMs)) << "the end pauses";
    EXPECT_EQ(player.currentTime(), player.duration());
    ASSERT_EQ(rates.count(), 2);
    EXPECT_EQ(rates.at(1).at(0).toDouble(), 0.0);

    const std::vector<float> heard = monitor.heardSince(before);
    EXPECT_GT(loudest(heard), 0.15f) << "the tone reached the sink";

    // Reports come while playing (their pace is checked on a manual clock below) and never go back.
    ASSERT_GT(reports.size(), 20u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);

    // The pictures go forward with the sound.
    EXPECT_GT(shown.size(), 10u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), -1), 0);

    // Once ended, the sink hears nothing more of the movie.
    const double ended = uptime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > ended + 0.5; }, kLongWaitMs));
    EXPECT_EQ(loudest(monitor.heardSince(ended + 0.2)), 0.0f);
}

TEST(MediaPlayerTest, PauseIsSilentAndPlayGoesOnFromThere)
{
    SinkMonitor monitor;
    ASSERT_TRUE(monitor.started());
    MediaPlayer player;
    ASSERT_TRUE(load(player, movieComposition({{toneMovie(440, 2.0), 0.0, 2.0, 0.0}})));
    const double start = uptime();
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loudest(monitor.heardSince(start)) > 0.15f; }, kLongWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentTime() > seconds(0.3); }, kLongWaitMs));

    player.pause();
    const double paused = uptime();
    const MediaTime pausedAt = player.currentTime();
    EXPECT_EQ(player.rate(), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > paused + 0.6; }, kLongWaitMs));
    EXPECT_EQ(loudest(monitor.heardSince(paused + 0.2)), 0.0f) << "a corked stream is silent";
    EXPECT_EQ(player.currentTime(), pausedAt);

    const double resumed = uptime();
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loudest(monitor.heardSince(resumed)) > 0.15f; }, kLongWaitMs));
    EXPECT_GE(player.currentTime(), pausedAt);
    player.pause();
}

namespace {

// Whether the 50 ms windows of `heard` have no 440 Hz and some have 1 kHz.
void expectOnlyTheNewTone(const std::vector<float>& heard)
{
    ASSERT_GT(heard.size(), 2400u * 8);
    int withNewTone = 0;
    for (size_t from = 0; from + 2400 <= heard.size(); from += 2400) {
        SCOPED_TRACE(from);
        EXPECT_LT(strength(heard, from, 2400, 440), 0.05);
        withNewTone += strength(heard, from, 2400, 1000) > 0.15 ? 1 : 0;
    }
    EXPECT_GT(withNewTone, 4) << "loudest: " << loudest(heard);
}

} // namespace

TEST(MediaPlayerTest, NothingFromBeforeASeekIsHeardAfterIt)
{
    SinkMonitor monitor;
    ASSERT_TRUE(monitor.started());
    // 1.5 s of 440 Hz, then 1.5 s of 1 kHz.
    MediaPlayer player;
    ASSERT_TRUE(
        load(player, movieComposition({{toneMovie(440, 1.5), 0.0, 1.5, 0.0}, {toneMovie(1000, 1.5), 0.0, 1.5, 1.5}})));
    auto hearTheFirstTone = [&] {
        const double start = uptime();
        player.play();
        return QTest::qWaitFor(
            [&] {
                const std::vector<float> heard = monitor.heardSince(start);
                return heard.size() >= 2400 && strength(heard, heard.size() - 2400, 2400, 440) > 0.15;
            },
            kLongWaitMs);
    };
    auto seekAndWait = [&] {
        bool done = false;
        player.seek(seconds(1.6), MediaTime::zero(), MediaTime::zero(), [&](bool finished) { done = finished; });
        return QTest::qWaitFor([&] { return done; }, kLongWaitMs);
    };

    {
        SCOPED_TRACE("a seek while playing");
        ASSERT_TRUE(hearTheFirstTone());
        const double sought = uptime();
        ASSERT_TRUE(seekAndWait());
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > sought + 0.9; }, kLongWaitMs));
        EXPECT_GE(player.currentTime(), seconds(1.6));
        // Past the sink's own delay, the new tone or silence, never the old.
        expectOnlyTheNewTone(monitor.heardSince(sought + 0.1));
    }
    {
        SCOPED_TRACE("a seek while paused");
        player.seek(MediaTime::zero());
        ASSERT_TRUE(hearTheFirstTone());
        const double paused = uptime();
        player.pause();
        // The monitor hears the sink late: the old tone's last moments before the cork reach
        // it after the pause, and must not be taken for a replay.
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > paused + 0.4; }, kLongWaitMs));
        // What the stream held when it was corked must not play when it goes on.
        ASSERT_TRUE(seekAndWait());
        const double resumed = uptime();
        player.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > resumed + 0.9; }, kLongWaitMs));
        expectOnlyTheNewTone(monitor.heardSince(resumed));
    }
    player.pause();
}

TEST(MediaPlayerTest, ASeekIsDoneOnceItsFrameIsReadyAndThatFrameIsTheExactRead)
{
    const QString path = MediaFixtures::main();
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(composition->addTrack(TrackKind::video).insert(path, mainVideo, {seconds(0), seconds(2)}, seconds(0)));
    auto video = plainVideo(QSize(1920, 1080), seconds(2));
    auto exact = FrameRenderer::create(composition, video);
    ASSERT_TRUE(exact);

    MediaPlayer player;
    player.replaceCurrentItem(PlayerItem{composition, video, true});
    std::vector<MediaTime> reports;
    player.addPeriodicTimeObserver(MediaTime(1, 50), nullptr, [&](MediaTime time) { reports.push_back(time); });

    const MediaTime targets[] = {seconds(0.5) + MediaTime(1, 600), seconds(1.95), seconds(0.1), seconds(7.0)};
    for (const MediaTime& target : targets) {
        SCOPED_TRACE(target.seconds());
        std::optional<bool> finished;
        PixelBufferRef shown;
        player.seek(target, MediaTime::zero(), MediaTime::zero(), [&](bool done) {
            finished = done;
            shown = player.currentFrame().picture;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, kLongWaitMs));
        EXPECT_TRUE(*finished);
        ASSERT_TRUE(shown);
        auto expected = (*exact)->frameAt(target);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(sameBytes(*shown, **expected));
        const MediaTime landed = std::min(target, seconds(2));
        EXPECT_EQ(player.currentTime(), landed);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), landed) << "a report follows each seek";
    }

    // A seek overtaken by the next one finishes false; the last one lands.
    std::vector<bool> results;
    player.seek(seconds(0.2), {}, {}, [&](bool done) { results.push_back(done); });
    player.seek(seconds(1.2), {}, {}, [&](bool done) { results.push_back(done); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, kLongWaitMs));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(frameIndexIn(imageOf(player.currentFrame().picture)), 36);
}

TEST(MediaPlayerTest, WithoutSoundTheGivenClockDrivesPlayback)
{
    ManualClock clock;
    MediaPlayer player(clock);
    const QString path = MediaFixtures::main();
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(composition->addTrack(TrackKind::video).insert(path, mainVideo, {seconds(0), seconds(1)}, seconds(0)));
    ASSERT_TRUE(load(player, composition));
    EXPECT_EQ(frameIndexIn(imageOf(player.currentFrame().picture)), 0);

    std::vector<MediaTime> reports;
    player.addPeriodicTimeObserver(MediaTime(12, 600), nullptr, [&](MediaTime time) { reports.push_back(time); });
    player.play();
    EXPECT_FALSE(player.clockIsSound());
    clock.advance(0.5);
    EXPECT_EQ(player.currentTime(), seconds(0.5));
    EXPECT_GE(reports.size(), 24u);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_NEAR((reports[i] - reports[i - 1]).seconds(), 0.02, 0.0045);
    clock.advance(1.0);
    EXPECT_EQ(player.rate(), 0.0) << "the end pauses";
    EXPECT_EQ(player.currentTime(), seconds(1.0));
    EXPECT_EQ(reports.back(), seconds(1.0));
}

TEST(MediaPlayerTest, AFileCutShortWhilePlayingPausesOnTheLastGoodFrameNamingIt)
{
    const QString path = MediaFixtures::cutShort();
    MediaPlayer player;
    QSignalSpy failures(&player, &MediaPlayer::failed);
    ASSERT_TRUE(load(player, movieComposition({{path, 0.0, 2.0, 0.0}})));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() > 0; }, kLongWaitMs));
    EXPECT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.at(0).at(0).toString().contains(path)) << failures.at(0).at(0).toString().toStdString();
    EXPECT_EQ(player.rate(), 0.0);
    ASSERT_TRUE(player.error());

    const RenderedFrame last = player.currentFrame();
    ASSERT_TRUE(last.picture);
    const int index = frameIndexIn(imageOf(last.picture));
    EXPECT_GT(index, 5);
    EXPECT_EQ(index, static_cast<int>(last.time.floorTicks(30))) << "the picture is the frame of its time";
    EXPECT_EQ(player.currentTime(), last.time);
    player.play();
    EXPECT_EQ(player.rate(), 0.0) << "a failed item stays paused until a seek";
}

TEST(MediaPlayerTest, ItemsReplaceAndClear)
{
    ManualClock clock;
    MediaPlayer player(clock);
    QSignalSpy rates(&player, &MediaPlayer::rateChanged);

    // Nothing to play: play does nothing, a seek does not land.
    player.play();
    EXPECT_EQ(player.rate(), 0.0);
    std::optional<bool> landed;
    player.seek(seconds(0.5), {}, {}, [&](bool done) { landed = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return landed.has_value(); }, kLongWaitMs));
    EXPECT_FALSE(*landed);
    EXPECT_EQ(rates.count(), 0);

    const QString path = MediaFixtures::main();
    auto oneSecond = std::make_shared<Composition>();
    ASSERT_TRUE(oneSecond->addTrack(TrackKind::video).insert(path, mainVideo, {seconds(1), seconds(1)}, seconds(0)));
    ASSERT_TRUE(load(player, oneSecond));
    EXPECT_EQ(frameIndexIn(imageOf(player.currentFrame().picture)), 30) << "a new item shows its start";

    // Seeks are clamped to the item.
    const struct {
        double to;
        double lands;
    } cases[] = {{-3.0, 0.0}, {0.25, 0.25}, {9.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        landed.reset();
        player.seek(seconds(c.to), {}, {}, [&](bool done) { landed = done; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return landed.has_value(); }, kLongWaitMs));
        EXPECT_TRUE(*landed);
        EXPECT_EQ(player.currentTime(), seconds(c.lands));
    }

    // A new item while playing plays on, from its start.
    player.seek(seconds(0.5));
    player.play();
    clock.advance(0.1);
    auto other = std::make_shared<Composition>();
    ASSERT_TRUE(other->addTrack(TrackKind::video).insert(path, mainVideo, {seconds(0), seconds(2)}, seconds(0)));
    player.replaceCurrentItem(PlayerItem{other, nullptr, false});
    EXPECT_EQ(player.rate(), 1.0);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    EXPECT_EQ(player.duration(), seconds(2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frameIndexIn(imageOf(player.currentFrame().picture)) == 0; }, kLongWaitMs));
    clock.advance(0.2);
    EXPECT_EQ(player.currentTime(), seconds(0.2));

    // Clearing pauses, blanks the picture and goes back to 0.
    player.replaceCurrentItem(std::nullopt);
    EXPECT_FALSE(player.hasItem());
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_FALSE(player.currentFrame().picture);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    EXPECT_EQ(player.duration(), MediaTime::zero());
    EXPECT_EQ(rates.count(), 2);
}

TEST(MediaPlayerTest, ASoundOnlyItemShowsNoPictureAndPlaysToItsEnd)
{
    MediaPlayer player;
    ASSERT_TRUE(load(player, movieComposition({{toneMovie(440, 1.0), 0.0, 1.0, 0.0}})));
    auto sound = std::make_shared<Composition>();
    ASSERT_TRUE(
        sound->addTrack(TrackKind::audio).insert(MediaFixtures::soundOnly(), 0, {seconds(0), seconds(1)}, seconds(0)));
    player.replaceCurrentItem(PlayerItem{sound, nullptr, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.currentFrame().picture; }, kLongWaitMs));
    player.play();
    EXPECT_TRUE(player.clockIsSound());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.rate() == 0.0; }, kLongWaitMs));
    EXPECT_EQ(player.currentTime(), seconds(1));
    EXPECT_FALSE(player.error());
}

namespace {

// Lets the drawings of a GatedCompositor through: all while open, else one per allow().
struct DrawingGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int allowed = 0;
    bool waiting = false; // a drawing waits to be let through
    int drawings = 0;

    void allow(int count)
    {
        std::lock_guard lock(mutex);
        allowed += count;
        changed.notify_all();
    }
    void openForGood()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool isWaiting()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// Hands each frame's picture on as it is, once the gate lets the drawing through: the test
// moves the clock meanwhile by as much as it says a drawing takes.
class GatedCompositor final : public VideoCompositor {
public:
    explicit GatedCompositor(std::shared_ptr<DrawingGate> gate) : gate_(std::move(gate)) {}

    std::expected<PixelBufferRef, MediaError> compose(const CompositorRequest& request) override
    {
        std::unique_lock lock(gate_->mutex);
        gate_->waiting = true;
        gate_->changed.wait(lock, [&] { return gate_->open || gate_->allowed > 0; });
        if (!gate_->open)
            --gate_->allowed;
        gate_->waiting = false;
        ++gate_->drawings;
        return request.sourceFrame(1);
    }

private:
    std::shared_ptr<DrawingGate> gate_;
};

// Opens the gate for good when it goes, before the player it is declared after: a player
// going away waits for the drawing under way.
struct GateOpener {
    std::shared_ptr<DrawingGate> gate;
    ~GateOpener() { gate->openForGood(); }
};

} // namespace

// A machine that draws a frame in the time of three: the player goes past the frames that
// would be out of date once drawn, so every frame it shows is within a frame of the clock
// (give or take the 4 ms at which it looks at the clock) and the ones it draws lie evenly
// apart, three frames from each other, instead of falling further behind with each drawing.
TEST(MediaPlayerTest, BehindTheClockWholeFramesAreGonePastEvenlyAndThePictureKeepsUp)
{
    ManualClock clock;
    MediaPlayer player(clock);
    auto gate = std::make_shared<DrawingGate>();
    GateOpener opener{gate};
    const MediaTime frame(1, 30);
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(composition->addTrack(TrackKind::video)
                    .insert(toneMovie(440, 2.0), mainVideo, {seconds(0), seconds(2.0)}, seconds(0)));
    auto video = plainVideo(QSize(160, 120), composition->duration());
    video->customCompositor = [gate] { return std::make_unique<GatedCompositor>(gate); };
    {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
        gate->allowed = 1; // the first frame
    }
    player.replaceCurrentItem(PlayerItem{composition, video, true});
    ASSERT_TRUE(waitForFrame(player));

    struct Shown {
        MediaTime clock;
        MediaTime frame;
    };
    std::vector<Shown> shown;
    QObject::connect(&player, &MediaPlayer::frameChanged, &player, [&] {
        shown.push_back({player.currentTime(), player.currentFrame().time});
    });
    player.play();
    const double drawing = 3 * frame.seconds(); // 100 ms: 25 of the player's looks at its clock
    for (int step = 0; step < 16 && player.rate() != 0.0; ++step) {
        // The decoder stands in its next drawing; the drawing takes its time, then ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->isWaiting(); }, kLongWaitMs)) << "step " << step;
        clock.advance(drawing);
        gate->allow(1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard lock(gate->mutex);
                return gate->drawings >= step + 2;
            },
            kLongWaitMs));
    }
    // The first drawings are timed before the player knows what one takes.
    constexpr size_t learning = 3;
    ASSERT_GT(shown.size(), learning + 8);
    for (size_t i = learning; i < shown.size(); ++i) {
        const double behind = (shown[i].clock - shown[i].frame).seconds();
        EXPECT_LT(behind, frame.seconds() + 0.004 + 1e-6)
            << "frame " << shown[i].frame.seconds() << " shown at " << shown[i].clock.seconds();
    }
    int fewest = 1000;
    int most = 0;
    for (size_t i = learning + 1; i < shown.size(); ++i) {
        const auto apart = static_cast<int>(std::lround((shown[i].frame - shown[i - 1].frame).seconds() * 30));
        fewest = std::min(fewest, apart);
        most = std::max(most, apart);
    }
    EXPECT_LE(most - fewest, 1) << "shown frames " << fewest << " to " << most << " apart";
    EXPECT_GE(fewest, 2);
}

// The pictures decoded ahead: one while paused, so that a resting editor holds little; while
// playing up to six, or as many as fit 48 MiB, but never fewer than two; none without an item.
// The manual clock stands still, so nothing is taken from the queue and it fills to its bound.
// Paused after playing, the rest lets go of the pictures past the paused one, and playing on
// still shows every frame in turn.
TEST(MediaPlayerTest, PicturesDecodedAheadAreBoundedInCountAndBytes)
{
    const struct {
        QSize render;
        size_t playing;
    } cases[] = {
        {{320, 240}, 6},   // small pictures: the count bounds the queue
        {{2560, 1440}, 3}, // 14.7 MB each: three fit 48 MiB, a fourth would not
        {{4096, 2304}, 2}, // 37.7 MB each: not even two fit, two are kept anyway
    };
    const QString path = MediaFixtures::main();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render.width());
        ManualClock clock;
        MediaPlayer player(clock);
        player.setRestDelay(std::chrono::milliseconds(20));
        auto composition = std::make_shared<Composition>();
        ASSERT_TRUE(
            composition->addTrack(TrackKind::video).insert(path, mainVideo, {seconds(0), seconds(2)}, seconds(0)));
        player.replaceCurrentItem(PlayerItem{composition, plainVideo(c.render, seconds(2)), false});
        ASSERT_TRUE(waitForFrame(player));
        const size_t pictureBytes = size_t(c.render.width()) * 4 * size_t(c.render.height());
        auto settle = [&] { return QTest::qWaitFor([&] { return player.isDecoderIdle(); }, kLongWaitMs); };

        // Paused: the next one, and no more once it has rested.
        ASSERT_TRUE(settle());
        EXPECT_EQ(player.queuedPictures().count, 1u);
        EXPECT_EQ(player.queuedPictures().bytes, pictureBytes);

        player.play();
        ASSERT_TRUE(settle());
        EXPECT_EQ(player.queuedPictures().count, c.playing);
        EXPECT_EQ(player.queuedPictures().bytes, c.playing * pictureBytes);
        if (c.playing > MediaPlayer::leastQueuedPictures) {
            EXPECT_LE(player.queuedPictures().bytes, MediaPlayer::maxQueuedBytes);
        }

        // Paused after playing: the rest leaves the paused one.
        player.pause();
        ASSERT_TRUE(settle());
        EXPECT_EQ(player.queuedPictures().count, 1u);
        EXPECT_EQ(player.queuedPictures().bytes, pictureBytes);

        // Playing on, each frame comes in turn, those let go of included.
        std::vector<MediaTime> shown;
        QObject::connect(&player, &MediaPlayer::frameChanged, &player,
                         [&] { shown.push_back(player.currentFrame().time); });
        player.play();
        constexpr int stepsOn = 10;
        for (int step = 0; step < stepsOn; ++step) {
            ASSERT_TRUE(settle()) << "step " << step; // the frames ahead are queued before they are due
            clock.advance(1.0 / 30);
        }
        ASSERT_EQ(shown.size(), size_t(stepsOn));
        for (int i = 0; i < stepsOn; ++i)
            EXPECT_EQ(shown[size_t(i)], MediaTime(i + 1, 30)) << "frame " << i;

        player.replaceCurrentItem(std::nullopt);
        EXPECT_EQ(player.queuedPictures().count, 0u);
        EXPECT_EQ(player.queuedPictures().bytes, 0u);
    }
}

// A playing player that has its next frames decoded hands each to the view exactly its
// hand-over ahead of its time, at a look timed to it, not at the first of its regular looks
// after that (up to 4 ms later, which on a busy machine added to the painting made frames
// late).
TEST(MediaPlayerTest, EachQueuedFrameIsHandedOverAtItsOwnTimeLessTheHandOver)
{
    ManualClock clock;
    MediaPlayer player(clock);
    auto gate = std::make_shared<DrawingGate>();
    GateOpener opener{gate};
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(composition->addTrack(TrackKind::video)
                    .insert(toneMovie(440, 2.0), mainVideo, {seconds(0), seconds(2.0)}, seconds(0)));
    auto video = plainVideo(QSize(160, 120), composition->duration());
    video->customCompositor = [gate] { return std::make_unique<GatedCompositor>(gate); };
    {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
        gate->allowed = 7; // the seek's frame and six decoded ahead
    }
    player.replaceCurrentItem(PlayerItem{composition, video, true});
    ASSERT_TRUE(waitForFrame(player));

    std::vector<RenderedFrame> handed;
    std::vector<MediaTime> handedAt;
    QObject::connect(&player, &MediaPlayer::frameChanged, &player, [&] {
        handed.push_back(player.currentFrame());
        handedAt.push_back(player.currentTime());
    });
    player.play();
    // Each frame is queued before the next is drawn: with the seventh drawn, frames 1 to 5
    // wait in the queue while the clock stands.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(gate->mutex);
            return gate->drawings >= 7;
        },
        kLongWaitMs));
    clock.advance(0.15); // frames 1 to 4 of 30 a second

    ASSERT_EQ(handed.size(), 4u);
    for (size_t i = 0; i < handed.size(); ++i) {
        const MediaTime frameTime(static_cast<int64_t>(i) + 1, 30);
        EXPECT_EQ(handed[i].time, frameTime);
        EXPECT_EQ(handedAt[i], frameTime - FrameHandOver::ahead)
            << "frame " << i + 1 << " handed over at " << handedAt[i].seconds() << " s";
    }
}

// Paused within the hand-over of the frame on screen (it came a little before its time), the
// player stands at that frame's time: the time it shows, reports and plays on from is the
// frame's, so that an edit at the playhead acts on the frame seen.
TEST(MediaPlayerTest, PausedWhileAFrameIsHandedOverAheadTheTimeIsThatFrames)
{
    ManualClock clock;
    MediaPlayer player(clock);
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(composition->addTrack(TrackKind::video)
                    .insert(MediaFixtures::main(), mainVideo, {seconds(0), seconds(1)}, seconds(0)));
    ASSERT_TRUE(load(player, composition));
    std::optional<MediaTime> reported;
    player.addPeriodicTimeObserver(MediaTime(1, 30), nullptr, [&](MediaTime time) { reported = time; });

    const MediaTime third(3, 30);
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.queuedPictures().count >= 3; }, kLongWaitMs));
    clock.advance((third - MediaTime(2, 1000)).seconds());
    ASSERT_EQ(player.currentFrame().time, third) << "handed over before its time";
    ASSERT_LT(player.currentTime(), third);

    player.pause();
    EXPECT_EQ(player.currentTime(), player.currentFrame().time);
    EXPECT_EQ(frameIndexIn(imageOf(player.currentFrame().picture)), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, third);

    // Playing on goes from there.
    player.play();
    clock.advance(0.02);
    EXPECT_NEAR(player.currentTime().seconds(), third.seconds() + 0.02, 1e-4) << "plays on from the frame's time";
}

namespace {

// Draws each frame into a buffer of a pool the test watches, and lets its free buffers go
// when the renderer rests.
class PooledCompositor final : public VideoCompositor {
public:
    explicit PooledCompositor(std::shared_ptr<PixelBufferPool> pool) : pool_(std::move(pool)) {}

    std::expected<PixelBufferRef, MediaError> compose(const CompositorRequest& request) override
    {
        const PixelBufferRef source = request.sourceFrame(1);
        PixelBufferRef out = pool_->acquire();
        if (!source || !out)
            return std::unexpected(MediaError{QStringLiteral("no buffer")});
        for (int y = 0; y < out->height(); ++y)
            std::memcpy(out->row(y), source->row(y), static_cast<size_t>(out->width()) * 4);
        return out;
    }
    void releaseSpareMemory() override { pool_->releaseFree(); }

private:
    std::shared_ptr<PixelBufferPool> pool_;
};

} // namespace

// A player paused after playing keeps, once it has rested, the frame on screen and the next
// one: the pictures decoded further ahead go and so do the compositor's buffers they held.
TEST(MediaPlayerTest, ARestingPlayerKeepsOnlyTheFrameShownAndTheNext)
{
    ManualClock clock;
    MediaPlayer player(clock);
    player.setRestDelay(std::chrono::milliseconds(20));
    const QSize size(160, 120);
    std::shared_ptr<PixelBufferPool> pool = *PixelBufferPool::create(size.width(), size.height(), 16);
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(composition->addTrack(TrackKind::video)
                    .insert(toneMovie(440, 2.0), mainVideo, {seconds(0), seconds(2.0)}, seconds(0)));
    auto video = plainVideo(size, composition->duration());
    video->customCompositor = [pool] { return std::make_unique<PooledCompositor>(pool); };
    player.replaceCurrentItem(PlayerItem{composition, video, false});
    ASSERT_TRUE(waitForFrame(player));

    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isDecoderIdle(); }, kLongWaitMs));
    ASSERT_EQ(player.queuedPictures().count, MediaPlayer::maxQueuedPictures);
    ASSERT_EQ(pool->inUse(), int(MediaPlayer::maxQueuedPictures) + 1);

    player.pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isDecoderIdle(); }, kLongWaitMs));
    EXPECT_EQ(player.queuedPictures().count, MediaPlayer::pausedQueuedPictures);
    EXPECT_EQ(pool->inUse(), 2) << "the frame shown and the next";
    EXPECT_EQ(pool->allocated(), 2) << "no free buffer kept";
}

// A player decoding ahead runs its own thread and the preview's few decoder threads, however
// many cores the machine has: each decoder thread more holds pictures of its own.
TEST(MediaPlayerTest, ItsDecoderRunsThePreviewsThreadsOnly)
{
    ManualClock clock;
    const QString movie = MediaFixtures::main();
    const int before = threadsInProcess();
    MediaPlayer player(clock);
    auto composition = std::make_shared<Composition>();
    ASSERT_TRUE(
        composition->addTrack(TrackKind::video).insert(movie, mainVideo, {seconds(0), seconds(2.0)}, seconds(0)));
    ASSERT_TRUE(load(player, composition));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isDecoderIdle(); }, kLongWaitMs));
    EXPECT_LE(threadsInProcess() - before, 1 + FrameRenderer::previewDecoderThreads);
}
