// The recording pipeline driven frame by frame: real grabs of the session's X server, the
// real movie writer into a temporary folder, frame times chosen by the test (no render
// loop, no sleeping), the file read back with ffprobe.
#include "capture/RecordingPipeline.h"

#include "../writer/WriterTestSupport.h"

#include "capture/FrameCompositor.h"
#include "capture/FrameThinning.h"
#include "capture/KeystrokeDisplay.h"
#include "media/VideoWriter.h"
#include "platform/CursorSource.h"
#include "platform/FreedMemory.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "core/ThreadNames.h"
#include "support/Ffprobe.h"
#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace vantrel;
using Result = RecordingPipeline::FrameResult;

namespace {

constexpr double t0 = 1000.0; // the manual clock's time at the start
constexpr double frameSec = 1.0 / 60.0;

// The System V shared-memory segments this process has attached: the screen grabs' buffers.
int attachedSharedSegments()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    int count = 0;
    // A file of /proc has no size: read until a line comes back empty.
    for (QByteArray line = maps.readLine(); !line.isEmpty(); line = maps.readLine())
        count += line.contains("/SYSV") ? 1 : 0;
    return count;
}

// The names of this process's threads that belong to a recording: grab, render, convert,
// encode, x264's workers and the input taps.
QStringList recordingThreads()
{
    const QStringList ours = {
        QString::fromLatin1(ThreadNames::grab.text()),        QString::fromLatin1(ThreadNames::render.text()),
        QString::fromLatin1(ThreadNames::convert.text()),     QString::fromLatin1(ThreadNames::encode.text()),
        QString::fromLatin1(ThreadNames::encoderOpen.text()), QString::fromLatin1(ThreadNames::mouseTap.text()),
        QString::fromLatin1(ThreadNames::keyTap.text())};
    QStringList found;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // the thread has just ended
        const QString name = QString::fromUtf8(comm.readLine()).trimmed();
        if (ours.contains(name))
            found.append(name);
    }
    return found;
}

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

    // The real writer, which the test may then hold back: `made` is set to the one the next
    // start makes.
    void keepTheWriterIn(VideoWriter*& made)
    {
        pipeline.setWriterFactory(
            [&made](const QUrl& url, QSizeF size,
                    AudioSource audio) -> std::expected<std::unique_ptr<VideoWriter>, WriterError> {
                auto writer = VideoWriter::create(url, size, audio);
                if (writer)
                    made = writer->get();
                return writer;
            });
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

    // Records one frame at t0 and gives it back as the movie file has it.
    QImage firstFrameOf(const RecordingPipelineConfig& c)
    {
        const auto started = pipeline.start(c);
        if (!started.has_value()) {
            ADD_FAILURE() << started.error().message.toStdString();
            return {};
        }
        EXPECT_EQ(renderWhenReady(t0), Result::written);
        const std::shared_ptr<VideoWriter> writer = stopAndFinish();
        if (!writer)
            return {};
        return test::frameAt(writer->outputURL().toLocalFile(), 0.0, dir.path());
    }

    // The movies, and the hidden files recordings are written into until they finish.
    QStringList files() const
    {
        return QDir(dir.filePath(QStringLiteral("videos")))
            .entryList({QStringLiteral("*.mp4"), QStringLiteral(".*.mp4.part")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    test::ManualClock clock{t0};
    RecordingPipeline pipeline{clock};
};

// One even grey over the top-left corner of the screen, so that whatever is drawn into a
// frame stands out from the screen behind it.
constexpr int padGrey = 128;

bool showGreyPad(QWidget& pad)
{
    pad.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    pad.setAutoFillBackground(true);
    QPalette palette = pad.palette();
    palette.setColor(QPalette::Window, QColor(padGrey, padGrey, padGrey));
    pad.setPalette(palette);
    pad.setGeometry(0, 0, 480, 400);
    return test::showAndWait(&pad) && test::waitUntilShownOnScreen(&pad);
}

bool nearGrey(QRgb pixel, int grey, int tolerance)
{
    return std::abs(qGray(pixel) - grey) <= tolerance;
}

// Pixels of `rect` in `frame` that are clearly not the pad's grey.
int pixelsOffGrey(const QImage& frame, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (frame.rect().contains(x, y) && !nearGrey(frame.pixel(x, y), padGrey, 40))
                ++count;
        }
    }
    return count;
}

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

// Between recordings the pipeline holds no frame: not the last screen grab (shared memory
// attached on the X server), not the compositor's output buffers; once the writer is gone,
// no thread of the recording is left. After the allocator's memory has been given back, the
// next recording records as before.
TEST_F(RecordingPipelineTest, AnEndedRecordingHoldsNoFrame)
{
    const int before = attachedSharedSegments();
    ASSERT_GE(before, 0);
    for (const bool discarded : {false, true, false}) {
        SCOPED_TRACE(discarded ? "discarded" : "stopped");
        ASSERT_TRUE(pipeline.start(config()).has_value());
        constexpr int frames = 10;
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(renderWhenReady(t0 + i * frameSec), Result::written) << "frame " << i;
        EXPECT_TRUE(pipeline.holdsScreenFrame());
        EXPECT_EQ(pipeline.compositor().poolSize(), QSize(320, 240));
        EXPECT_GT(attachedSharedSegments(), before);

        if (discarded) {
            ASSERT_TRUE(pipeline.discard().has_value());
        } else {
            EXPECT_FALSE(recordingThreads().isEmpty());
            const std::shared_ptr<VideoWriter> writer = stopAndFinish();
            ASSERT_TRUE(writer);
            EXPECT_FALSE(writer->finishError().has_value());
            EXPECT_EQ(test::videoPacketTimes(writer->outputURL().toLocalFile()).size(), std::size_t(frames));
        } // the last owner of the writer lets go
        EXPECT_TRUE(QTest::qWaitFor([] { return recordingThreads().isEmpty(); }, 20000))
            << recordingThreads().join(' ').toStdString();
        EXPECT_FALSE(pipeline.holdsScreenFrame());
        EXPECT_EQ(pipeline.compositor().poolSize(), QSize(0, 0));
        EXPECT_EQ(pipeline.compositor().buffersInUse(), 0);
        EXPECT_EQ(attachedSharedSegments(), before);
        clock.advance(FreedMemory::settleSec); // the freed memory goes back to the system
    }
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
    EXPECT_EQ(files(), QStringList{QStringLiteral(".clip.mp4.part")});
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
    EXPECT_EQ(files(), QStringList{QStringLiteral(".clip.mp4.part")});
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

// A pointer that rests from before the start is drawn in the very first frame where it is,
// with its own picture: not as the built-in arrow in the middle of the frame, which is where
// the pointer would be taken to be until it first moved. The place is measured against the
// captured area as the mouse samples are, a pointer outside it held at the nearest edge.
TEST_F(RecordingPipelineTest, APointerAtRestIsDrawnInItsPlaceFromTheFirstFrame)
{
    QWidget pad;
    ASSERT_TRUE(showGreyPad(pad));
    CursorSource cursorSource;
    ASSERT_TRUE(cursorSource.isAvailable());

    const struct {
        const char* name;
        QRectF region;
        QPoint pointer; // global
        QPoint inFrame; // where its hot spot must be drawn
    } cases[] = {
        {"inside the area", QRectF(0, 0, 320, 240), QPoint(80, 60), QPoint(80, 60)},
        {"inside an area away from the corner", QRectF(100, 100, 320, 240), QPoint(180, 160), QPoint(80, 60)},
        {"left of the area: held at its edge", QRectF(100, 100, 320, 240), QPoint(20, 160), QPoint(0, 60)},
    };
    int recording = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                   QString::number(c.pointer.x()), QString::number(c.pointer.y())}));
        ASSERT_EQ(cursorSource.pointerPosition(), c.pointer);
        const std::optional<CursorImage> cursor = cursorSource.current();
        ASSERT_TRUE(cursor.has_value());

        RecordingPipelineConfig atRest = config(QStringLiteral("rest%1.mp4").arg(++recording));
        atRest.target = CaptureTarget::region(c.region);
        atRest.compositor.cursorMagnify = 1.0; // the picture pixel for pixel
        const QImage frame = firstFrameOf(atRest);
        ASSERT_EQ(frame.size(), QSize(320, 240));

        // The pointer's own picture, its hot spot on the pointer: compared where it differs
        // clearly from the pad, with room for the encoder's rounding.
        const QPoint origin = c.inFrame - cursor->hotSpot;
        int visible = 0;
        int matching = 0;
        for (int y = 0; y < cursor->image.height(); ++y) {
            for (int x = 0; x < cursor->image.width(); ++x) {
                const QRgb own = cursor->image.pixel(x, y);
                const QPoint at = origin + QPoint(x, y);
                if (qAlpha(own) < 255 || nearGrey(own, padGrey, 80) || !frame.rect().contains(at))
                    continue;
                ++visible;
                if (nearGrey(frame.pixel(at), qGray(own), 60))
                    ++matching;
            }
        }
        EXPECT_GE(visible, 10);
        EXPECT_GE(matching, visible * 8 / 10) << matching << " of " << visible << " pixels";

        // Nothing at the middle, where the arrow used to stand in for the pointer.
        EXPECT_EQ(pixelsOffGrey(frame, QRect(160, 120, 30, 45)), 0);
    }
}

// The application's own chords are commands, not typing: the chord that stops a recording
// never shows in the keystroke pill, nor do the modifiers held for it, while keys typed
// around it do. The chord is grabbed through the real grab layer and pressed on the real
// keyboard.
TEST_F(RecordingPipelineTest, OurOwnChordNeverShowsInTheKeystrokePill)
{
    QWidget pad;
    ASSERT_TRUE(showGreyPad(pad));
    GlobalShortcuts shortcuts;
    const auto stopChord = shortcuts.add(MacKeyCodes::Keys::R, MacKeyCodes::commandMask | MacKeyCodes::optionMask);
    ASSERT_TRUE(stopChord.has_value());
    QSignalSpy fired(&shortcuts, &GlobalShortcuts::activated);
    pipeline.setOwnChords(shortcuts.grabbedChords());

    RecordingPipelineConfig typing = config();
    typing.compositor.keystrokesEnabled = true;
    typing.compositor.cursorEnabled = false; // only the pill differs from the pad
    ASSERT_TRUE(pipeline.start(typing).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.isKeystrokeTapActive(); }, 20000));
    ASSERT_EQ(renderWhenReady(t0), Result::written); // nothing typed yet: no pill

    // Every press is stamped t0, so typed keys join into one text: the chord, had it been
    // taken, would have replaced "a" and then been replaced by "b".
    const auto shownText = [&] {
        const std::optional<KeystrokeDisplay> shown = pipeline.keystrokeDisplay(t0);
        return shown ? shown->text : QString();
    };
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("a")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText() == QStringLiteral("a"); }, 20000))
        << shownText().toStdString();
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() == 1; }, 20000)); // the chord was ours
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("b")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText().endsWith(u'b'); }, 20000)) << shownText().toStdString();
    EXPECT_EQ(shownText().toStdString(), "ab");
    ASSERT_EQ(renderWhenReady(t0 + 0.5), Result::written);

    const std::shared_ptr<VideoWriter> writer = stopAndFinish();
    ASSERT_TRUE(writer);
    const QString path = writer->outputURL().toLocalFile();
    const QImage before = test::frameAt(path, 0.0, dir.path());
    const QImage after = test::frameAt(path, 0.25, dir.path()); // the frame at 0.5 s
    ASSERT_EQ(before.size(), QSize(320, 240));
    ASSERT_EQ(after.size(), QSize(320, 240));
    EXPECT_EQ(pixelsOffGrey(before, before.rect()), 0);
    EXPECT_GT(pixelsOffGrey(after, after.rect()), 100); // the typed keys reached the pill
}

// A converter that falls behind and a compositor whose buffers are all held: every frame
// asked for lands in exactly one count, and the counts add up to the frames asked for.
TEST_F(RecordingPipelineTest, EveryTickIsAccountedForWhenTheWriterFallsBehindAndThePoolRunsDry)
{
    VideoWriter* made = nullptr;
    keepTheWriterIn(made);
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

// An encoder that falls behind loses frames spread out, never in a run: past the first mark
// every other frame is left out, past the second two in three, so the backlog lasts through
// the stall and the movie keeps a frame at least every third tick. Once it has caught up,
// every frame is written again.
TEST_F(RecordingPipelineTest, WhileTheEncoderIsBehindFramesAreLeftOutEvenly)
{
    VideoWriter* made = nullptr;
    keepTheWriterIn(made);
    ASSERT_TRUE(pipeline.start(config()).has_value());
    ASSERT_NE(made, nullptr);
    made->holdEncodingForTesting(true);
    const int limit = made->videoBacklog().limit;
    const int behind = FrameThinning::behindMark(limit);

    std::vector<Result> results;
    int tick = 0;
    const auto render = [&] {
        // The converter has its own thread: give it the time to take what it can.
        (void)QTest::qWaitFor([&] { return made->isReadyForVideo(); }, 5000);
        results.push_back(pipeline.renderFrame(t0 + tick++ * frameSec));
        return results.back();
    };

    // A stall longer than the backlog lasts at the full rate.
    const int stalledTicks = limit + 20;
    for (int i = 0; i < stalledTicks; ++i)
        render();
    // While encoding waits, the backlog is every frame written so far: all of them up to the
    // first mark, every other one up to the second, then one in three.
    std::vector<Result> expected;
    int taken = 0;
    for (; taken < behind; ++taken)
        expected.push_back(Result::written);
    for (; taken < FrameThinning::farBehindMark(limit); ++taken)
        expected.insert(expected.end(), {Result::thinned, Result::written});
    while (expected.size() < std::size_t(stalledTicks))
        expected.insert(expected.end(), {Result::thinned, Result::thinned, Result::written});
    expected.resize(std::size_t(stalledTicks));
    for (int i = 0; i < stalledTicks; ++i)
        EXPECT_EQ(results[std::size_t(i)], expected[std::size_t(i)]) << "tick " << i;

    // Behind: a frame rendered now might be left out.
    EXPECT_FALSE(pipeline.isReadyForVideo());

    // The encoder runs again and catches up: every frame again.
    made->holdEncodingForTesting(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.isReadyForVideo(); }, 20000));
    EXPECT_LE(made->videoBacklog().frames, FrameThinning::caughtUpMark(limit));
    constexpr int afterwards = 10;
    for (int i = 0; i < afterwards; ++i)
        EXPECT_EQ(render(), Result::written) << "tick " << tick - 1;

    RecordingStats stats;
    const std::shared_ptr<VideoWriter> writer = stopAndFinish(&stats);
    ASSERT_TRUE(writer);
    const auto count = [&](Result r) { return int64_t(std::count(results.begin(), results.end(), r)); };
    EXPECT_EQ(stats.ticks, int64_t(results.size()));
    EXPECT_EQ(stats.encoderBehind, count(Result::thinned));
    EXPECT_EQ(stats.writerBusy, 0);
    EXPECT_EQ(stats.framesWritten, count(Result::written));
    EXPECT_TRUE(stats.balanced()) << stats.summary().toStdString();
    EXPECT_TRUE(stats.summary().contains(QStringLiteral("encoder behind %1 (").arg(stats.encoderBehind)))
        << stats.summary().toStdString();

    const std::vector<double> times = test::videoPacketTimes(writer->outputURL().toLocalFile());
    ASSERT_EQ(times.size(), std::size_t(stats.framesWritten));
    double longestGap = 0.0;
    for (std::size_t i = 1; i < times.size(); ++i)
        longestGap = std::max(longestGap, times[i] - times[i - 1]);
    EXPECT_LE(longestGap, 3 * frameSec + 0.001);
}
