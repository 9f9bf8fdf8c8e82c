/*
 * Exercises audio capture against a running sound server. Most tests start a stream, let a
 * collector gather the blocks that the audio thread delivers, wait with a time limit until there
 * are enough, stop the stream and only then inspect what arrived. System audio is taken from the
 * default sink's monitor, while the microphone tests load null microphones and change the default
 * source. The last test points the client at a server address that does not exist.
 */
#include "support/SoundServer.h"

#include "capture/AudioDevices.h"
#include "platform/AudioCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace vantrel {
namespace {

using test::BlockCollector;
using test::maxMagnitude;

constexpr double kFirstDataTimeoutSec = 10.0; // an idle null sink can take ~2 s to deliver

QString defaultSinkMonitor()
{
    // A sink's monitor source is named after the sink with ".monitor" added. If the query fails,
    // only the bare suffix is left, which then fails the comparison in the caller.
    return test::pactl({QStringLiteral("get-default-sink")}).value_or(QString()) + QStringLiteral(".monitor");
}

std::unique_ptr<AudioCapture> startOrFail(AudioCapture::Source source, std::optional<QString> deviceId,
                                          AudioCapture::BlockHandler onBlock, AudioCapture::ErrorHandler onError = {})
{
    auto capture = AudioCapture::start(source, std::move(deviceId), std::move(onBlock), std::move(onError));
    // ASSERT macros need a function returning void, so this records the failure and the null
    // result lets the caller stop with its own ASSERT_TRUE. The error text is read only when there
    // is no capture.
    EXPECT_TRUE(capture.has_value()) << (capture ? "" : capture.error().toStdString());
    return capture ? std::move(*capture) : nullptr;
}

TEST(AudioCaptureSystem, HearsAToneInTheDefaultSink)
{
    // Declared before the capture, so it is destroyed after the stream that calls its handler.
    BlockCollector collector;
    auto capture = startOrFail(AudioCapture::Source::SystemAudio, std::nullopt, collector.handler());
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->sourceName(), defaultSinkMonitor());

    test::TonePlayer tone(440.0, 0.5f, 3.0);
    ASSERT_TRUE(tone.started());
    // Half the tone's peak of 0.5 is enough to tell the tone from the silence that may come before
    // it.
    const bool heard = collector.waitFor(
        [](const std::vector<AudioBlock>& blocks) {
            return std::any_of(blocks.cbegin(), blocks.cend(),
                               [](const AudioBlock& b) { return maxMagnitude(b) > 0.25f; });
        },
        kFirstDataTimeoutSec);
    // Stopping comes before the fatal check, so the stream is ended on the failing path too and no
    // block arrives while the results are read.
    capture->stop();
    ASSERT_TRUE(heard);

    // The peak is taken over all blocks because the earlier ones may hold silence or only the
    // start of the tone.
    float loudest = 0.0f;
    for (const AudioBlock& block : collector.blocks())
        loudest = std::max(loudest, maxMagnitude(block));
    EXPECT_NEAR(loudest, 0.5f, 0.02f) << "float samples pass through unchanged at full volume";
}

TEST(AudioCaptureSystem, IdleSinkIsSilent)
{
    BlockCollector collector;
    auto capture = startOrFail(AudioCapture::Source::SystemAudio, std::nullopt, collector.handler());
    ASSERT_TRUE(capture);
    const bool halfSecond = collector.waitFor(
        [](const std::vector<AudioBlock>& blocks) {
            int frames = 0;
            for (const AudioBlock& b : blocks)
                frames += b.frameCount();
            // Half a second at 48000 frames per second. Requiring real data keeps the loop below
            // from passing on an empty list.
            return frames >= 24000;
        },
        kFirstDataTimeoutSec);
    capture->stop();
    ASSERT_TRUE(halfSecond);
    for (const AudioBlock& block : collector.blocks())
        EXPECT_EQ(maxMagnitude(block), 0.0f);
}

TEST(AudioCaptureSystem, StampsFollowTheSampleCount)
{
    BlockCollector collector;
    auto capture = startOrFail(AudioCapture::Source::SystemAudio, std::nullopt, collector.handler());
    ASSERT_TRUE(capture);
    const bool enough = collector.waitForMore(30, kFirstDataTimeoutSec);
    capture->stop();
    ASSERT_TRUE(enough);

    const std::vector<AudioBlock> blocks = collector.blocks();
    const std::vector<double> arrivals = collector.arrivals();
    for (const AudioBlock& block : blocks) {
        EXPECT_EQ(block.sampleRate, 48000);
        EXPECT_EQ(block.channels, 2);
        EXPECT_GT(block.frameCount(), 0);
        EXPECT_EQ(block.samples.size() % 2, 0u);
    }
    // Every block arrives shortly after its stamp. An idle null sink reports a latency of
    // about 0.7 s until data flows; a stamp taken from that stale report would lag by as much.
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The stamp and the arrival time have the same index. The upper limit of 0.25 s leaves
        // room for scheduling delays but lies well below the 0.7 s of a stale report.
        const double lagSec = arrivals[i] - blocks[i].uptime;
        EXPECT_GT(lagSec, -0.05) << "block " << i;
        EXPECT_LT(lagSec, 0.25) << "block " << i;
    }
    // Each stamp must be the previous one plus that block's duration: 480 frames at 48000 Hz put
    // the next one 0.01 s later. Writing i + 1 < size() also avoids the unsigned wraparound of
    // size() - 1 on an empty list.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_NEAR(blocks[i + 1].uptime - blocks[i].uptime, blocks[i].duration(), 1e-9) << "block " << i;
}

TEST(AudioCaptureSystem, StopWaitsForTheRunningHandlerAndEndsDelivery)
{
    // True from the handler's first statement to its last, so a stop() that returned too early
    // would most likely find it still set during the sleep.
    std::atomic<bool> insideHandler = false;
    std::atomic<int> stoppedCount = 0;
    BlockCollector first;
    auto firstHandler = first.handler();
    auto stopped = startOrFail(AudioCapture::Source::SystemAudio, std::nullopt, [&](const AudioBlock& block) {
        insideHandler = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(3)); // widen the window stop() must wait out
        ++stoppedCount;
        firstHandler(block);
        insideHandler = false;
    });
    BlockCollector witness;
    auto running = startOrFail(AudioCapture::Source::SystemAudio, std::nullopt, witness.handler());
    ASSERT_TRUE(stopped && running);
    ASSERT_TRUE(first.waitForMore(5, kFirstDataTimeoutSec));

    stopped->stop();
    EXPECT_FALSE(insideHandler.load());
    // Taken after stop() has returned; any later increase means that a block was delivered to a
    // stopped stream.
    const int countAtStop = stoppedCount.load();
    // The other stream shares the audio thread: once it has had more blocks, the stopped one
    // would have had its chance too.
    ASSERT_TRUE(witness.waitForMore(20, kFirstDataTimeoutSec));
    EXPECT_EQ(stoppedCount.load(), countAtStop);
    stopped->stop(); // again: harmless
    running->stop();
}

// Two null microphones give the tests a choice to tell apart. The checks sit in SetUp because a
// fatal failure there keeps the test body from running.
class AudioCaptureMicrophone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mic.loaded());
        ASSERT_TRUE(otherMic.loaded());
    }

    // Members are built in declaration order, so this one is loaded first; the case that falls
    // back to the first microphone relies on that.
    test::NullMicrophone mic{QStringLiteral("vantrel_mic"), QStringLiteral("VantrelMic")};
    test::NullMicrophone otherMic{QStringLiteral("vantrel_mic2"), QStringLiteral("VantrelMic2")};
};

TEST_F(AudioCaptureMicrophone, PicksTheChosenOrDefaultMicrophoneButNeverAMonitor)
{
    struct Case {
        const char* name;
        QString defaultSource;
        std::optional<QString> deviceId;
        QString expected;
    };
    const QString monitor = defaultSinkMonitor();
    // The expected order of preference is the chosen id if it names a microphone, then the default
    // source if it is not a monitor, then the first microphone. An empty id counts as no choice.
    const std::vector<Case> cases{
        {"chosen", monitor, QStringLiteral("vantrel_mic2"), QStringLiteral("vantrel_mic2")},
        {"no choice, default is a microphone", QStringLiteral("vantrel_mic2"), std::nullopt,
         QStringLiteral("vantrel_mic2")},
        {"empty choice, default is a microphone", QStringLiteral("vantrel_mic2"), QString(),
         QStringLiteral("vantrel_mic2")},
        {"no choice, default is a monitor: first microphone", monitor, std::nullopt, QStringLiteral("vantrel_mic")},
        {"a monitor is not a microphone", QStringLiteral("vantrel_mic2"), monitor, QStringLiteral("vantrel_mic2")},
        {"a vanished microphone falls back", QStringLiteral("vantrel_mic2"), QStringLiteral("gone_mic"),
         QStringLiteral("vantrel_mic2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be in place before the capture starts, since the choice of source depends on the
        // default.
        test::DefaultSourceOverride defaultSource(c.defaultSource);
        BlockCollector collector;
        auto capture = startOrFail(AudioCapture::Source::Microphone, c.deviceId, collector.handler());
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->sourceName(), c.expected);
        // A matching name alone does not show that the stream works, so at least one block must
        // arrive.
        EXPECT_TRUE(collector.waitForMore(1, kFirstDataTimeoutSec));
        capture->stop();
    }
}

TEST_F(AudioCaptureMicrophone, RemovedMicrophoneEndsTheStreamWithAnError)
{
    std::promise<QString> error;
    auto errorArrived = error.get_future();
    std::atomic<int> errors = 0;
    BlockCollector collector;
    auto capture = startOrFail(AudioCapture::Source::Microphone, QStringLiteral("vantrel_mic"), collector.handler(),
                               [&](const QString& message) {
                                   // A promise accepts one value and throws on a second. The
                                   // counter guards against that and also lets the test demand
                                   // exactly one report.
                                   if (errors++ == 0)
                                       error.set_value(message);
                               });
    ASSERT_TRUE(capture);
    // Makes sure the stream is flowing before its source is taken away.
    ASSERT_TRUE(collector.waitForMore(1, kFirstDataTimeoutSec));

    mic.unload();
    // Fatal on timeout, because get() on the next line would otherwise block until an error came.
    ASSERT_EQ(errorArrived.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(errorArrived.get().isEmpty());
    capture->stop();
    // Read after stop(), so that a second report caused by stopping would be counted too.
    EXPECT_EQ(errors.load(), 1);
}

TEST(AudioCaptureNoMicrophone, FailsWhenOnlyMonitorsExist)
{
    // No null microphone is loaded here and the default source is a monitor. Capture must fail
    // instead of quietly recording the system's own output.
    test::DefaultSourceOverride defaultSource(defaultSinkMonitor());
    auto capture = AudioCapture::start(AudioCapture::Source::Microphone, std::nullopt, [](const AudioBlock&) {});
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error(), QStringLiteral("No microphone is available."));
}

TEST(AudioCaptureNoServer, ReportsThatNoServerAnswers)
{
    // The variable belongs to the whole process, so its old value is kept to be put back.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantrel-no-server");

    auto capture = AudioCapture::start(AudioCapture::Source::SystemAudio, std::nullopt, [](const AudioBlock&) {});
    const auto microphones = AudioCapture::microphones();
    const auto listed = AudioDevices::availableMicrophones();

    // Restored before the first fatal check, which could leave the test and cut later ones off
    // from the server. A null array means the variable was not set, so it is removed instead of
    // being set to an empty value.
    if (previous.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous);

    ASSERT_FALSE(capture.has_value());
    EXPECT_TRUE(capture.error().startsWith(QStringLiteral("No sound server answers"))) << capture.error().toStdString();
    EXPECT_TRUE(microphones.empty());
    EXPECT_TRUE(listed.isEmpty());
}

} // namespace
} // namespace vantrel
