// The recording pipeline driven frame by frame: real grabs of the session's X server, the
// real movie writer into a temporary folder, frame times chosen by the test (no render
// loop, no sleeping), the file read back with ffprobe.
#include "capture/RecordingPipeline.h"

#include "../writer/WriterTestSupport.h"

#include "media/VideoWriter.h"
#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;
using Result = RecordingPipeline::FrameResult;

namespace {

constexpr double t0 = 1000.0; // the manual clock's time at the start
constexpr double frameSec = 1.0 / 60.0;

class RecordingPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X session of scripts/test";
        ASSERT_TRUE(dir.isValid());
    }

    // A small corner of the screen, no sound, frames only when the test asks.
    RecordingPipelineConfig config(const QString& name = QStringLiteral("clip.mp4")) const
    {
        RecordingPipelineConfig c;
        c.target = CaptureTarget::region(QRectF(0, 0, 320, 240));
        c.audioSource = AudioSource::none;
        c.outputURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("videos/") + name));
        c.pacing = RecordingPipelineConfig::Pacing::manual;
        return c;
    }

    // Renders one frame at `at` once the writer can take it; the writer works on its own
    // threads, so the wait is for a condition, not for a time.
    Result renderWhenReady(double at)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return pipeline.isReadyForVideo(); }, 20000));
        return pipeline.renderFrame(at);
    }

    // Stops and waits for the finished file; returns the writer it was judged by.
    std::shared_ptr<VideoWriter> stopAndFinish(RecordingStats* statsOut = nullptr)
    {
        std::shared_ptr<VideoWriter> finished;
        bool called = false;
        pipeline.stop([&](std::shared_ptr<VideoWriter> writer, const RecordingStats& stats) {
            finished = std::move(writer);
            if (statsOut)
                *statsOut = stats;
            called = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 60000));
        return finished;
    }

    QStringList files() const
    {
        return QDir(dir.filePath(QStringLiteral("videos"))).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    }

    QTemporaryDir dir;
    test::ManualClock clock{t0};
    RecordingPipeline pipeline{clock};
};

} // namespace

TEST_F(RecordingPipelineTest, EveryRenderedFrameReachesTheFileAtItsOwnTime)
{
    const auto started = pipeline.start(config());
    ASSERT_TRUE(started.has_value()) << started.error().message.toStdString();
    EXPECT_TRUE(pipeline.isRunning());
    EXPECT_EQ(started->pixelSize, QSizeF(320, 240));
    EXPECT_EQ(started->frameSize, QSizeF(320, 240));
    EXPECT_EQ(started->captureBounds, QRectF(0, 0, 320, 240));
    EXPECT_EQ(started->outputURL, config().outputURL); // the missing folder was made
    EXPECT_FALSE(started->webcamOn);

    constexpr int frames = 30;
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(renderWhenReady(t0 + i * frameSec), Result::written) << "frame " << i;

    const std::shared_ptr<VideoWriter> writer = stopAndFinish();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(pipeline.isRunning());
    EXPECT_FALSE(writer->finishError().has_value());
    EXPECT_EQ(writer->videoFramesWritten(), frames);
    EXPECT_EQ(writer->videoAppendFailures(), 0);

    const std::vector<double> times = test::videoPacketTimes(writer->outputURL().toLocalFile());
    ASSERT_EQ(times.size(), std::size_t(frames));
    for (int i = 0; i < frames; ++i)
        EXPECT_NEAR(times[i], i * frameSec, 0.002) << "frame " << i;
    // Without a recording nothing is rendered.
    EXPECT_EQ(pipeline.renderFrame(t0 + 1.0), Result::notReady);
}

TEST_F(RecordingPipelineTest, APauseIsCutOutOfTheFile)
{
    ASSERT_TRUE(pipeline.start(config()).has_value());
    constexpr int before = 30;
    constexpr int after = 30;
    for (int i = 0; i < before; ++i)
        ASSERT_EQ(renderWhenReady(t0 + i * frameSec), Result::written) << "frame " << i;

    pipeline.pause(t0 + 0.5);
    EXPECT_TRUE(pipeline.isPaused());
    pipeline.pause(t0 + 0.7); // already paused: the first start counts
    for (const double at : {t0 + 0.6, t0 + 2.0, t0 + 3.4})
        EXPECT_EQ(renderWhenReady(at), Result::paused);
    pipeline.resume(t0 + 3.5);
    EXPECT_FALSE(pipeline.isPaused());
    pipeline.resume(t0 + 3.6); // not paused: nothing
    for (int i = 0; i < after; ++i)
        ASSERT_EQ(renderWhenReady(t0 + 3.5 + i * frameSec), Result::written) << "frame " << i;

    const std::shared_ptr<VideoWriter> writer = stopAndFinish();
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->videoFramesWritten(), before + after);
    EXPECT_DOUBLE_EQ(writer->timeline().pausedTotal, 3.0);

    // The three paused seconds are gone: the frames after the pause follow those before it.
    const std::vector<double> times = test::videoPacketTimes(writer->outputURL().toLocalFile());
    ASSERT_EQ(times.size(), std::size_t(before + after));
    for (int i = 0; i < before + after; ++i)
        EXPECT_NEAR(times[i], i * frameSec, 0.002) << "frame " << i;
}

TEST_F(RecordingPipelineTest, AFailedStartLeavesNothingRunningAndNoFile)
{
    const QString refused = errorDescription(WriterError::cannotStartWriting(QStringLiteral("read-only")));
    const struct {
        const char* name;
        CaptureTarget target;
        bool writerFails;
        QString message;
    } cases[] = {
        {"window that does not exist", CaptureTarget::window(0x7ffffff0), false,
         QStringLiteral("No window available to record.")},
        {"writer that cannot start", CaptureTarget::region(QRectF(0, 0, 320, 240)), true, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline.setWriterFactory([&c](const QUrl& url, QSizeF size,
                                       AudioSource audio) -> std::expected<std::unique_ptr<VideoWriter>, WriterError> {
            if (c.writerFails)
                return std::unexpected(WriterError::cannotStartWriting(QStringLiteral("read-only")));
            return VideoWriter::create(url, size, audio);
        });
        RecordingPipelineConfig failing = config();
        failing.target = c.target;
        const auto started = pipeline.start(failing);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().message, c.message);
        EXPECT_FALSE(pipeline.isRunning());
        EXPECT_EQ(pipeline.renderFrame(t0), Result::notReady);
        EXPECT_TRUE(files().isEmpty());
    }

    // The parts are reused: the next start records.
    pipeline.setWriterFactory({});
    ASSERT_TRUE(pipeline.start(config()).has_value());
    EXPECT_EQ(renderWhenReady(t0), Result::written);
    EXPECT_EQ(files(), QStringList{QStringLiteral("clip.mp4")});
    ASSERT_TRUE(pipeline.discard().has_value());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(pipeline.isRunning());
}

TEST_F(RecordingPipelineTest, StopAndDiscardWithoutARecordingDoNothing)
{
    bool called = false;
    bool hadWriter = true;
    RecordingStats stats;
    stats.ticks = -1;
    pipeline.stop([&](std::shared_ptr<VideoWriter> writer, const RecordingStats& given) {
        called = true;
        hadWriter = writer != nullptr;
        stats = given;
    });
    EXPECT_EQ(stats.ticks, 0);
    EXPECT_TRUE(called); // at once, with no writer
    EXPECT_FALSE(hadWriter);
    EXPECT_TRUE(pipeline.discard().has_value());
    pipeline.pause(t0);
    EXPECT_FALSE(pipeline.isPaused());
}

TEST_F(RecordingPipelineTest, AStartWhileRecordingIsRefusedAndKeepsTheRecording)
{
    ASSERT_TRUE(pipeline.start(config()).has_value());
    EXPECT_FALSE(pipeline.start(config(QStringLiteral("second.mp4"))).has_value());
    EXPECT_TRUE(pipeline.isRunning());
    EXPECT_EQ(renderWhenReady(t0), Result::written);
    EXPECT_EQ(files(), QStringList{QStringLiteral("clip.mp4")});
    ASSERT_TRUE(pipeline.discard().has_value());
}

// Left and right presses of the real pointer are counted, from zero at every start.
TEST_F(RecordingPipelineTest, ClicksOfTheRealPointerAreCounted)
{
    QWidget pad;
    ASSERT_TRUE(test::pointerOnOwnWindow(pad));
    ASSERT_TRUE(pipeline.start(config()).has_value());
    QSignalSpy clicks(&pipeline, &RecordingPipeline::clickCountChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.isMouseTapActive(); }, 10000));
    const auto click = [](const char* button) {
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QString::fromLatin1(button)}));
    };
    click("1");
    click("3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.clickCount() == 2; }, 10000)) << pipeline.clickCount();
    EXPECT_EQ(clicks.count(), 2);
    ASSERT_TRUE(pipeline.discard().has_value());
    // A new recording counts from zero.
    ASSERT_TRUE(pipeline.start(config()).has_value());
    EXPECT_EQ(pipeline.clickCount(), 0);
    ASSERT_TRUE(pipeline.discard().has_value());
}

// A converter that falls behind and a compositor whose buffers are all held: every frame
// asked for lands in exactly one count, and the counts add up to the frames asked for.
TEST_F(RecordingPipelineTest, EveryTickIsAccountedForWhenTheWriterFallsBehindAndThePoolRunsDry)
{
    VideoWriter* made = nullptr;
    pipeline.setWriterFactory([&made](const QUrl& url, QSizeF size,
                                      AudioSource audio) -> std::expected<std::unique_ptr<VideoWriter>, WriterError> {
        auto writer = VideoWriter::create(url, size, audio);
        if (writer)
            made = writer->get();
        return writer;
    });
    std::vector<PixelBufferRef> held;
    bool holding = false;
    pipeline.setComposedFrameObserver([&](const PixelBufferRef& frame) {
        if (holding)
            held.push_back(frame);
    });
    ASSERT_TRUE(pipeline.start(config()).has_value());
    ASSERT_NE(made, nullptr);

    int asked = 0;
    int appended = 0;
    double at = t0;
    const auto render = [&](double time) {
        ++asked;
        const Result result = pipeline.renderFrame(time);
        appended += result == Result::written ? 1 : 0;
        return result;
    };

    // The converter is held back: its queue fills, then the writer is busy.
    made->holdConversionForTesting(true);
    for (int i = 0; i < VideoWriter::videoQueueCapacity; ++i)
        ASSERT_EQ(render(at += frameSec), Result::written) << "frame " << i;
    const double lastAppended = at;
    EXPECT_EQ(render(at += frameSec), Result::notReady);
    EXPECT_EQ(render(at += frameSec), Result::notReady);
    made->holdConversionForTesting(false);

    // A frame at the time of the last one gets no time of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.isReadyForVideo(); }, 20000));
    EXPECT_EQ(render(lastAppended), Result::written);

    pipeline.pause(at += frameSec);
    EXPECT_EQ(render(at += frameSec), Result::paused);
    EXPECT_EQ(render(at += frameSec), Result::paused);
    pipeline.resume(at += frameSec);

    // Every composed frame is kept: the compositor's pool runs dry. The writer first gives
    // back the buffers it converts, so that only the test holds any.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const VideoWriter::FrameCounts counts = made->frameCounts();
            return counts.written + counts.notAfterLast == counts.appended;
        },
        20000));
    holding = true;
    int composedWhileHolding = 0;
    Result result = Result::written;
    while (result == Result::written && composedWhileHolding < 20) {
        result = renderWhenReady(at += frameSec);
        ++asked;
        if (result == Result::written) {
            ++appended;
            ++composedWhileHolding;
        }
    }
    ASSERT_EQ(result, Result::notComposed);
    EXPECT_GT(composedWhileHolding, 0);
    EXPECT_EQ(renderWhenReady(at += frameSec), Result::notComposed);
    ++asked;
    holding = false;
    held.clear();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(renderWhenReady(at += frameSec), Result::written);
        ++asked;
        ++appended;
    }

    RecordingStats stats;
    const std::shared_ptr<VideoWriter> writer = stopAndFinish(&stats);
    ASSERT_TRUE(writer);
    EXPECT_EQ(stats.ticks, asked);
    EXPECT_EQ(stats.writerBusy, 2);
    EXPECT_EQ(stats.notAfterLast, 1);
    EXPECT_EQ(stats.paused, 2);
    EXPECT_EQ(stats.poolEmpty, 2);
    EXPECT_EQ(stats.framesWritten, appended - 1);
    for (const int64_t none : {stats.lateTicks, stats.queueFull, stats.writerFailed, stats.abandoned,
                               stats.beforeScreenFrame, stats.audioBlocksDropped})
        EXPECT_EQ(none, 0);
    EXPECT_TRUE(stats.balanced()) << stats.summary().toStdString();
    EXPECT_EQ(writer->frameCounts().appended, appended);
    EXPECT_EQ(test::videoPacketTimes(writer->outputURL().toLocalFile()).size(), std::size_t(stats.framesWritten));
    EXPECT_TRUE(stats.summary().contains(QStringLiteral("%1 ticks = %2 (").arg(asked).arg(appended - 1)))
        << stats.summary().toStdString();
}
