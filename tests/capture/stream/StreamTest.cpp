/*
 * Runs ScreenCaptureManager against real windows and displays and checks the frames, audio blocks
 * and errors that come out between start() and stop(). Picture tests show plain coloured windows,
 * wait for a pixel of that colour in the newest frame of the frame store, and then check sizes,
 * order and lifetime. Most audio tests pass in AudioRequests, which stands in for the sound system
 * and keeps the manager's handlers so that a test can fire them by hand; the last test uses the
 * real sound server. Callbacks may run on capture threads, so values they share with a test are
 * atomic or locked wherever a real stream feeds them.
 */
#include "Pixels.h"
#include "TestWindow.h"

#include "capture/ScreenCaptureManager.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace vantrel;
using vantrel::test::pixelAt;
using vantrel::test::TestWindow;

namespace {

// Frame pixels are compared with an opaque alpha byte on top, whereas the windows are given the
// same colours as plain 0xff0000 and 0x0000ff.
constexpr uint32_t streamRed = 0xffff0000u;
constexpr uint32_t streamBlue = 0xff0000ffu;

TestWindow::Options coloured(uint32_t rgb, QRect geometry)
{
    TestWindow::Options options;
    options.rgb = rgb;
    options.geometry = geometry;
    return options;
}

// Waits for a condition that a capture or audio thread makes true.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    // qWaitFor goes on processing Qt events between checks, so work queued to this thread isn't
    // held up by the wait.
    return QTest::qWaitFor(condition, timeoutMs);
}

// An audio capture that only remembers how it was asked for. Whether it was stopped
// outlives it, since the manager deletes its captures.
class FakeAudio final : public AudioCapture {
public:
    // The flag is shared with AudioRequests, which keeps its own reference and can read it after
    // this object is deleted.
    FakeAudio(QString source, std::shared_ptr<bool> stopped) : source_(std::move(source)), stopped_(std::move(stopped))
    {
    }
    void stop() override { *stopped_ = true; }
    QString sourceName() const override { return source_; }

private:
    QString source_;
    std::shared_ptr<bool> stopped_;
};

// Records each audio capture that a manager asks for and hands out fakes in return. The starter
// keeps a pointer to this object, so it must outlive the manager that uses it; the tests declare
// it first for that reason.
struct AudioRequests {
    std::mutex mutex;
    std::vector<std::pair<AudioCapture::Source, std::optional<QString>>> calls;
    // Handlers and stop flags share an index, in the order the captures were made. With both
    // sources on, 0 is the system audio and 1 the microphone.
    std::vector<AudioCapture::BlockHandler> blockHandlers;
    std::vector<AudioCapture::ErrorHandler> errorHandlers;
    std::vector<std::shared_ptr<bool>> stopped; // one per capture made
    bool failMicrophone = false;

    ScreenCaptureManager::AudioStarter starter()
    {
        return [this](AudioCapture::Source source, std::optional<QString> device, AudioCapture::BlockHandler onBlock,
                      AudioCapture::ErrorHandler onError) -> std::expected<std::unique_ptr<AudioCapture>, QString> {
            std::lock_guard lock(mutex);
            // The request is recorded before the failure check, so a refused microphone appears in
            // calls but adds no handler and no flag.
            calls.emplace_back(source, device);
            if (failMicrophone && source == AudioCapture::Source::Microphone)
                return std::unexpected(QStringLiteral("No microphone is connected."));
            blockHandlers.push_back(std::move(onBlock));
            errorHandlers.push_back(std::move(onError));
            stopped.push_back(std::make_shared<bool>(false));
            return std::make_unique<FakeAudio>(source == AudioCapture::Source::SystemAudio ? "monitor" : "mic",
                                               stopped.back());
        };
    }
};

} // namespace

TEST(StreamTest, ADisplayStreamFillsTheBoxAtUpTo60FramesASecondAndStopDrains)
{
    TestWindow window(coloured(0xff0000, QRect(400, 300, 320, 240)));
    ASSERT_TRUE(window.show());
    // The display starts at 0,0 with a scale of 1, so a position on the screen is also the pixel
    // position in a frame.
    const QPoint centre = window.clientGeometry().center();

    ScreenCaptureManager manager;
    std::atomic<int> frames{0};
    std::atomic<bool> wrongSize{false};
    std::atomic<bool> outOfOrder{false};
    std::atomic<double> lastUptime{0.0};
    manager.setOnVideoFrame([&](const TimedFrame& frame) {
        if (frame.buffer->width() != 1920 || frame.buffer->height() != 1080)
            wrongSize = true;
        // Times must rise strictly: a repeated time counts as out of order, and the first frame
        // must be later than 0.
        if (frame.uptime <= lastUptime.load())
            outOfOrder = true;
        lastUptime = frame.uptime;
        ++frames;
    });

    // Timed from before start(): the stream may deliver its first frames while start() runs.
    const auto begin = std::chrono::steady_clock::now();
    auto started = manager.start(CaptureTarget::display(), AudioSource::none, std::nullopt);
    ASSERT_TRUE(started) << started.error().message.toStdString();
    EXPECT_TRUE(manager.isRunning());
    // start() returns with a frame in the box: the stream's own or the seeded still.
    ASSERT_FALSE(manager.frameStore().isEmpty());
    const auto geometry = manager.geometry();
    EXPECT_EQ(geometry.pixelSize, QSizeF(1920, 1080));
    EXPECT_EQ(geometry.backingScale, 1.0);
    EXPECT_EQ(geometry.displayBounds, QRectF(0, 0, 1920, 1080));

    ASSERT_TRUE(eventually([&] { return frames.load() >= 30; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The limit grows with the measured time, plus two frames of slack. If the 30th frame is seen
    // after 0.5 seconds, up to 32 are allowed.
    EXPECT_LE(frames.load(), 60.0 * seconds + 2) << "over " << seconds << " s";
    EXPECT_FALSE(wrongSize.load());
    EXPECT_FALSE(outOfOrder.load());

    const TimedFrame newest = manager.frameStore().take();
    ASSERT_TRUE(newest.buffer);
    EXPECT_EQ(pixelAt(*newest.buffer, centre.x(), centre.y()), streamRed);

    manager.stop();
    EXPECT_FALSE(manager.isRunning());
    // The count is read after stop() has returned, so frames delivered while it was still draining
    // are allowed.
    const int afterStop = frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // deliberate: a late frame would arrive here
    EXPECT_EQ(frames.load(), afterStop) << "no frame may arrive after stop() returned";
    // The box keeps its last frame until the next start.
    EXPECT_FALSE(manager.frameStore().isEmpty());

    // Stopping again, or without a stream, is harmless.
    manager.stop();
    // This manager has had no start() at all, which covers stop() without any stream.
    ScreenCaptureManager idle;
    idle.stop();
}

TEST(StreamTest, AFrameStillHeldIsNeverOverwritten)
{
    TestWindow window(coloured(0xff0000, QRect(400, 300, 320, 240)));
    ASSERT_TRUE(window.show());
    const QRect client = window.clientGeometry();

    ScreenCaptureManager manager;
    // Capturing just the client area puts the red window over the whole frame, so every sampled
    // pixel can be expected to be red.
    ASSERT_TRUE(manager.start(CaptureTarget::region(QRectF(client)), AudioSource::none, std::nullopt));
    ASSERT_TRUE(eventually([&] {
        auto f = manager.frameStore().take();
        return f.buffer && pixelAt(*f.buffer, 10, 10) == streamRed;
    }));
    // Keeping this frame holds on to its buffer while the stream goes on producing newer ones.
    const TimedFrame held = manager.frameStore().take();
    EXPECT_EQ(QSize(held.buffer->width(), held.buffer->height()), client.size());

    window.setColour(0x0000ff);
    // A blue pixel in the newest frame proves that capture has moved on since the held frame was
    // taken. Without this wait, the check below could pass simply because nothing new had been
    // written.
    ASSERT_TRUE(eventually([&] {
        auto f = manager.frameStore().take();
        return f.buffer && pixelAt(*f.buffer, 10, 10) == streamBlue;
    }));
    // Many newer frames went through the ring meanwhile; the one we hold is untouched.
    for (int y = 0; y < held.buffer->height(); y += 7) {
        for (int x = 0; x < held.buffer->width(); x += 7)
            ASSERT_EQ(pixelAt(*held.buffer, x, y), streamRed) << x << "," << y;
    }
    manager.stop();
}

TEST(StreamTest, AWindowStreamFollowsResizesAndReportsTheWindowClosingOnce)
{
    // The odd client size gives the rounding by even() something to do, unless the decorations
    // happen to add an odd amount.
    TestWindow window(coloured(0xff0000, QRect(300, 200, 401, 301)));
    ASSERT_TRUE(window.show());
    // The cover spans 250 to 850 across and 150 to 650 down, which hides the red window
    // completely. A capture that read the screen instead of the window would see blue.
    TestWindow cover(coloured(0x0000ff, QRect(250, 150, 600, 500)));
    ASSERT_TRUE(cover.show());

    ScreenCaptureManager manager;
    std::atomic<int> stopped{0};
    QString stopMessage;
    std::mutex messageLock;
    manager.setOnStoppedWithError([&](const QString& message) {
        // The message and the count are written under one lock, so a test that has seen the count
        // and then takes the lock reads a complete message.
        std::lock_guard lock(messageLock);
        stopMessage = message;
        ++stopped;
    });
    ASSERT_TRUE(manager.start(CaptureTarget::window(window.id()), AudioSource::none, std::nullopt));
    // The size is taken once at the start and is the reference for all later frames, including
    // those after the resize.
    const QSizeF size = manager.geometry().pixelSize;
    EXPECT_EQ(size.width(), ScreenCaptureManager::even(window.frameGeometry().width()));
    EXPECT_EQ(size.height(), ScreenCaptureManager::even(window.frameGeometry().height()));

    auto centreIs = [&](uint32_t colour) {
        auto f = manager.frameStore().take();
        return f.buffer && f.buffer->width() == size.width() && f.buffer->height() == size.height()
               && pixelAt(*f.buffer, f.buffer->width() / 2, f.buffer->height() / 2) == colour;
    };
    ASSERT_TRUE(eventually([&] { return centreIs(streamRed); })) << "the covered window's own pixels";

    // Twice as wide: the frames keep their size and show the whole window, scaled to fit.
    ASSERT_TRUE(window.setGeometry(QRect(300, 200, 802, 301)));
    // Letterboxed once the stream has the new size: black bars above and below the scaled
    // picture (before the resize the window filled the frame).
    TimedFrame resized;
    // All conditions must hold for the same frame. Leaving decorations aside, 802 by 301 scaled
    // into about 401 by 301 becomes about 401 by 150, with bars of some 75 rows above and below.
    // Row 2 then lies in the upper bar and is black, while the centre stays red.
    EXPECT_TRUE(eventually([&] {
        resized = manager.frameStore().take();
        return resized.buffer && resized.buffer->width() == size.width() && resized.buffer->height() == size.height()
               && pixelAt(*resized.buffer, resized.buffer->width() / 2, resized.buffer->height() / 2) == streamRed
               && pixelAt(*resized.buffer, resized.buffer->width() / 2, 2) == 0xff000000u;
    }));

    window.destroy();
    ASSERT_TRUE(eventually([&] { return stopped.load() == 1; }));
    {
        std::lock_guard lock(messageLock);
        EXPECT_EQ(stopMessage, QStringLiteral("The window being captured was closed."));
    }
    // The stream stays until stop(), which then ends it quietly.
    EXPECT_TRUE(manager.isRunning());
    manager.stop();
    EXPECT_FALSE(manager.isRunning());
    // Ending the stream by hand must not count as a second error.
    EXPECT_EQ(stopped.load(), 1);
}

TEST(StreamTest, StartingOnAWindowThatIsGoneFailsAndLeavesNoStream)
{
    ScreenCaptureManager manager;
    // A working display stream comes first so that there is a frame which the failing start has to
    // clear away.
    ASSERT_TRUE(manager.start(CaptureTarget::display(), AudioSource::none, std::nullopt));
    ASSERT_FALSE(manager.frameStore().isEmpty());

    quint32 goneId = 0;
    {
        // The inner scope destroys the window at its end, leaving an id that was valid a moment
        // ago.
        TestWindow window(coloured(0xff0000, QRect(300, 200, 320, 240)));
        ASSERT_TRUE(window.show());
        goneId = window.id();
    }
    // A second start stops the running stream first.
    auto result = manager.start(CaptureTarget::window(goneId), AudioSource::none, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().capture, CaptureError::windowNotFound);
    EXPECT_EQ(result.error().message, QStringLiteral("No window available to record."));
    EXPECT_FALSE(manager.isRunning());
    EXPECT_TRUE(manager.frameStore().isEmpty()) << "no frame of an earlier stream may be used";
}

TEST(StreamTest, EachAudioSourceOpensItsCapturesWithTheChosenMicrophone)
{
    struct Case {
        AudioSource source;
        std::optional<QString> microphone;
        std::vector<std::pair<AudioCapture::Source, std::optional<QString>>> expected;
    };
    using S = AudioCapture::Source;
    const QString mic = QStringLiteral("alsa_input.usb-mic");
    // Expected calls are listed in opening order, system audio before the microphone. The system
    // capture gets no device even when a microphone is chosen, and an empty microphone name is
    // passed on as no choice, just like nullopt.
    const Case cases[] = {
        {AudioSource::none, mic, {}},
        {AudioSource::system, mic, {{S::SystemAudio, std::nullopt}}},
        {AudioSource::microphone, mic, {{S::Microphone, mic}}},
        {AudioSource::microphone, QString(), {{S::Microphone, std::nullopt}}},
        {AudioSource::microphone, std::nullopt, {{S::Microphone, std::nullopt}}},
        {AudioSource::both, mic, {{S::SystemAudio, std::nullopt}, {S::Microphone, mic}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.source).toStdString() + " / " + c.microphone.value_or("(none)").toStdString());
        // Each case gets fresh records, so calls and flags from an earlier case can't satisfy this
        // one.
        AudioRequests audio;
        ScreenCaptureManager manager(Clock::system(), audio.starter());
        ASSERT_TRUE(manager.start(CaptureTarget::display(), c.source, c.microphone));
        EXPECT_EQ(audio.calls, c.expected);
        manager.stop();
        // The captures themselves may be gone by now; the shared flags tell that each was stopped.
        // Without audio there are no flags and the loop does nothing.
        for (const auto& stopped : audio.stopped)
            EXPECT_TRUE(*stopped);
    }
}

TEST(StreamTest, AudioBlocksReachTheirCallbacksAndAnAudioFailureIsReportedOnce)
{
    AudioRequests audio;
    ScreenCaptureManager manager(Clock::system(), audio.starter());
    std::vector<std::pair<char, double>> blocks;
    manager.setOnSystemAudioFrame([&](const AudioBlock& b) { blocks.emplace_back('s', b.uptime); });
    manager.setOnMicFrame([&](const AudioBlock& b) { blocks.emplace_back('m', b.uptime); });
    // Plain variables are enough here because the test calls the fake handlers itself, on its own
    // thread.
    int stops = 0;
    manager.setOnStoppedWithError([&](const QString&) { ++stops; });

    ASSERT_TRUE(manager.start(CaptureTarget::display(), AudioSource::both, std::nullopt));
    ASSERT_EQ(audio.blockHandlers.size(), 2u);
    AudioBlock block;
    block.uptime = 1.0;
    // Different times and letters show both that each block reached its own callback and that its
    // contents came through.
    audio.blockHandlers[0](block);
    block.uptime = 2.0;
    audio.blockHandlers[1](block);
    EXPECT_EQ(blocks, (std::vector<std::pair<char, double>>{{'s', 1.0}, {'m', 2.0}}));

    // Both captures fail, in reverse order of opening, yet just the first failure may be passed
    // on.
    audio.errorHandlers[1](QStringLiteral("The microphone was disconnected."));
    audio.errorHandlers[0](QStringLiteral("The sound server went away."));
    EXPECT_EQ(stops, 1);
    manager.stop();
}

TEST(StreamTest, AFailingMicrophoneFailsTheStartAndStopsWhatStarted)
{
    AudioRequests audio;
    audio.failMicrophone = true;
    ScreenCaptureManager manager(Clock::system(), audio.starter());
    // With both sources the system audio is opened before the microphone is refused, so there is
    // something to undo.
    auto result = manager.start(CaptureTarget::display(), AudioSource::both, std::nullopt);
    ASSERT_FALSE(result);
    // The capture code is unset because the failure came from the audio side; the starter's
    // message is passed through unchanged.
    EXPECT_FALSE(result.error().capture);
    EXPECT_EQ(result.error().message, QStringLiteral("No microphone is connected."));
    EXPECT_FALSE(manager.isRunning());
    // One flag exists, that of the system audio, since the refused microphone produced no capture.
    ASSERT_EQ(audio.stopped.size(), 1u);
    EXPECT_TRUE(*audio.stopped.front());
}

TEST(StreamTest, SystemAudioFromTheSoundServerArrivesUntilStop)
{
    ScreenCaptureManager manager;
    std::atomic<int> blocks{0};
    std::atomic<bool> wellFormed{true};
    manager.setOnSystemAudioFrame([&](const AudioBlock& block) {
        // The flag can change to false but not back, so a single malformed block fails the test at
        // the end.
        if (block.sampleRate != 48000 || block.channels != 2 || block.frameCount() == 0)
            wellFormed = false;
        ++blocks;
    });
    auto started = manager.start(CaptureTarget::display(), AudioSource::system, std::nullopt);
    ASSERT_TRUE(started) << started.error().message.toStdString();
    // An idle null sink can take a couple of seconds to deliver its first data.
    ASSERT_TRUE(eventually([&] { return blocks.load() >= 5; }, 10000));
    manager.stop();
    const int afterStop = blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // deliberate: a late block would arrive here
    EXPECT_EQ(blocks.load(), afterStop);
    EXPECT_TRUE(wellFormed.load());
}
