// Creating, finishing and cancelling the writer, and what stays on disk.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"
#include "platform/media/VideoEncoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/resource.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Lets a test judge the whole folder instead of one name: whatever a writer leaves behind, its
// hidden working file included, shows up in files(), so an empty list proves the cleanup complete.
class VideoWriterLifecycleTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }
    // Hidden is needed because the working file's name starts with a dot. QDir sorts by name
    // unless told otherwise, and the test of taken names relies on that order.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

    // Each TEST_F runs in a new fixture, so no test sees another's files, and the folder goes with
    // its contents when the fixture does. Cases looped inside one test share it, which is why
    // those loops check that it is empty before the next round.
    QTemporaryDir dir;
};

} // namespace

// Each case appends nothing the writer can take. The finish must still end, report nothingRecorded
// and clear away the hidden file that create made.
TEST_F(VideoWriterLifecycleTest, FinishingWithoutAnyTakenSampleLeavesNoFile)
{
    struct Case {
        const char* name;
        // What the case appends between create and finish. The writer is made for 320 × 240 and
        // system sound, so a 640 × 480 frame and microphone sound have no place in it.
        std::function<void(VideoWriter&)> feed;
    };
    const Case cases[] = {
        {"no sample at all", [](VideoWriter&) {}},
        {"samples only inside a pause",
         [](VideoWriter& w) {
             // The pause starts at 5.0 and is not resumed, so the frame and the sound at 5.5 both
             // fall inside it.
             w.pause(5.0);
             w.appendPixelBuffer(solidFrame(320, 240, 0xff000000u), 5.5);
             w.appendSystemAudio(toneBlock(5.5, 480, 440.0, 0.5));
         }},
        {"only frames of the wrong size",
         [](VideoWriter& w) {
             // Both appends are refused, the second for having no buffer at all. Neither may count
             // as recorded data.
             w.appendPixelBuffer(solidFrame(640, 480, 0xff000000u), 5.0);
             w.appendPixelBuffer(nullptr, 5.1);
         }},
        {"audio for a track the recording does not have",
         [](VideoWriter& w) { w.appendMic(toneBlock(5.0, 480, 440.0, 0.5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(320, 240), AudioSource::system);
        ASSERT_TRUE(writer.has_value());
        // While recording, the movie grows in its hidden file; the final name comes at finish.
        EXPECT_TRUE(fileExists(path(".movie.mp4.part")));
        EXPECT_FALSE(fileExists(path("movie.mp4")));
        c.feed(**writer);
        ASSERT_TRUE(finishAndWait(**writer));
        EXPECT_EQ((*writer)->finishError(), WriterError::nothingRecorded());
        EXPECT_EQ(errorDescription(*(*writer)->finishError()),
                  QStringLiteral("No data arrived from the screen during the whole session."));
        EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
        EXPECT_EQ((*writer)->videoFramesWritten(), 0);
    }
}

TEST_F(VideoWriterLifecycleTest, AudioWithoutPictureStillMakesAFile)
{
    // 100 blocks of 0.01 s make one second of sound, from 40.0 to 41.0. The single frame falls in
    // the middle of it but has the wrong size, so the movie has sound and no picture.
    auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(320, 240), AudioSource::microphone);
    ASSERT_TRUE(writer.has_value());
    for (int block = 0; block < 100; ++block)
        (*writer)->appendMic(toneBlock(40.0 + block * 0.01, 480, 440.0, 0.3));
    (*writer)->appendPixelBuffer(solidFrame(16, 16, 0xff000000u), 40.5); // refused: wrong size
    ASSERT_TRUE(finishAndWait(**writer));
    EXPECT_FALSE((*writer)->finishError().has_value());
    EXPECT_EQ((*writer)->videoFramesWritten(), 0);
    // The refused frame is counted as a failure, yet it does not make the finish fail.
    EXPECT_EQ((*writer)->videoAppendFailures(), 1);

    const QJsonArray streams = probeStreams(path("movie.mp4")).value(QStringLiteral("streams")).toArray();
    ASSERT_FALSE(streams.isEmpty());
    // Sound tracks come after the picture track, so the last stream is the sound whether or not
    // the file lists a picture track without pictures.
    const QJsonObject audio = streams.last().toObject();
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    // An AAC frame holds 1024 samples, about 21 ms at 48 kHz, so the length can miss 1.0 by a part
    // of a frame. The tolerance of 0.05 is a little over two frames.
    EXPECT_NEAR(audio.value(QStringLiteral("duration")).toString().toDouble(), 1.0, 0.05);
}

TEST_F(VideoWriterLifecycleTest, CancelLeavesNoFile)
{
    struct Case {
        const char* name;
        int frames;
        // Cancels after the finish, when the movie already has its final name and that file is the
        // one to remove.
        bool finishFirst;
    };
    for (const Case& c :
         {Case{"before any sample", 0, false}, Case{"while writing", 30, false}, Case{"after finishing", 30, true}}) {
        SCOPED_TRACE(c.name);
        auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(320, 240), AudioSource::both);
        ASSERT_TRUE(writer.has_value());
        if (c.frames > 0)
            feed(**writer, Span{0.0, c.frames / 60.0}, 320, 240);
        if (c.finishFirst) {
            ASSERT_TRUE(finishAndWait(**writer));
            // Makes sure there is a finished movie to remove; without it the empty folder below
            // would prove nothing.
            ASSERT_TRUE(fileExists(path("movie.mp4")));
        }
        auto cancelled = (*writer)->cancelAndDelete();
        EXPECT_TRUE(cancelled.has_value());
        EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
        // Nothing is taken after a cancel.
        EXPECT_FALSE((*writer)->isReadyForVideo());
        (*writer)->appendPixelBuffer(solidFrame(320, 240, 0xff000000u), 100.0);
        // The frame has the right size and a time later than all others, so nothing but the cancel
        // keeps it out. Taking it must not bring a file back.
        EXPECT_TRUE(files().isEmpty());
        // A second cancel finds nothing to remove.
        EXPECT_TRUE((*writer)->cancelAndDelete().has_value());
    }
}

TEST_F(VideoWriterLifecycleTest, AWriterDroppedUnfinishedLeavesNoFile)
{
    {
        // The inner block destroys the writer before the folder is read. No finish or cancel is
        // called, so the cleanup rests on its destructor alone.
        auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(320, 240), AudioSource::none);
        ASSERT_TRUE(writer.has_value());
        feed(**writer, Span{0.0, 0.5}, 320, 240);
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(VideoWriterLifecycleTest, ATakenNameGetsANumberAndTheOldFileStays)
{
    {
        // The block closes the file, which writes its contents out before the writers look for a
        // name.
        QFile existing(path("recording.mp4"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("an earlier recording");
    }
    // Both writers exist before either finishes. The second must therefore skip recording-2.mp4
    // while that movie is still being recorded, or the two would claim one name.
    auto first = VideoWriter::create(url("recording.mp4"), QSizeF(320, 240), AudioSource::none);
    auto second = VideoWriter::create(url("recording.mp4"), QSizeF(320, 240), AudioSource::none);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ((*first)->outputURL(), url("recording-2.mp4"));
    EXPECT_EQ((*second)->outputURL(), url("recording-3.mp4"));

    feed(**first, Span{0.0, 0.5}, 320, 240);
    ASSERT_TRUE(finishAndWait(**first));
    ASSERT_TRUE(finishAndWait(**second)); // nothing recorded: its file goes, no other

    QFile existing(path("recording.mp4"));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "an earlier recording");
    // The list is in name order, where '-' sorts before '.', so recording-2.mp4 comes first. It
    // also shows that recording-3.mp4 and the hidden files are gone.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("recording-2.mp4"), QStringLiteral("recording.mp4")}));
    EXPECT_EQ(probeStreams(path("recording-2.mp4")).value(QStringLiteral("streams")).toArray().size(), 1);
}

TEST_F(VideoWriterLifecycleTest, AFileThatCannotBeCreatedCannotStartWriting)
{
    // The folder is missing and create must not make it. The failure shows at create, before a
    // frame is lost, and its message carries the reason and the file's name.
    auto writer = VideoWriter::create(url("no-such-folder/movie.mp4"), QSizeF(320, 240), AudioSource::none);
    ASSERT_FALSE(writer.has_value());
    EXPECT_EQ(writer.error().kind, WriterError::Kind::cannotStartWriting);
    ASSERT_TRUE(writer.error().underlying.has_value());
    EXPECT_TRUE(errorDescription(writer.error()).startsWith(QStringLiteral("Could not open the recording file: ")));
    EXPECT_TRUE(errorDescription(writer.error()).contains(QStringLiteral("movie.mp4")));

    // A URL that is not a local file must be refused as well, rather than have its path taken for
    // one on this machine.
    auto remote = VideoWriter::create(QUrl(QStringLiteral("https://example.com/movie.mp4")), QSizeF(320, 240),
                                      AudioSource::none);
    ASSERT_FALSE(remote.has_value());
    EXPECT_EQ(remote.error().kind, WriterError::Kind::cannotStartWriting);
}

// The disk fills up while recording: finish reports the failure and no broken file stays.
TEST_F(VideoWriterLifecycleTest, AWriteFailureFailsTheFinishAndRemovesThePartialFile)
{
    // A file size limit stands in for the full disk: a write past it fails with an error. The
    // limit holds for the whole process, so the old one is kept here to be put back.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return EFBIG, which the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit goes down. The hard limit stays, because a process without privileges
    // could not raise it again afterwards.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(320, 240), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    for (int frame = 0; frame < 120; ++frame) {
        // Two seconds without room are taken as the sign of a failed writer. Noise compresses
        // badly, so 120 frames are far more than 256 KiB can hold.
        if (!waitUntilReady(**writer, 2.0))
            break; // the writer has failed and takes nothing more
        (*writer)->appendPixelBuffer(noiseFrame(320, 240, static_cast<uint32_t>(frame)), 20.0 + frame / 60.0);
    }
    // The result is kept and judged after the limit and the handler are restored: an ASSERT here
    // would leave the test at once, with both still set for the tests after it.
    const bool finished = finishAndWait(**writer);

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(finished);
    // The frames taken after the failure are counted too, never encoded.
    const VideoWriter::FrameCounts counts = (*writer)->frameCounts();
    EXPECT_GT(counts.failed, 0);
    // Each appended frame belongs to one of these five counts, so a frame lost or counted twice
    // breaks the sum.
    EXPECT_EQ(counts.written + counts.dropped + counts.failed + counts.notAfterLast + counts.abandoned,
              counts.appended);
    ASSERT_TRUE((*writer)->finishError().has_value());
    EXPECT_EQ((*writer)->finishError()->kind, WriterError::Kind::finalizeFailed);
    EXPECT_TRUE(
        errorDescription(*(*writer)->finishError()).startsWith(QStringLiteral("Could not finalize the file: ")));
    EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
}

// Appending never waits for the encoder: with the queue full, frames are dropped and counted.
TEST_F(VideoWriterLifecycleTest, AFullQueueDropsFramesInsteadOfWaiting)
{
    auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(1920, 1080), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    // The noise is made before the loop, so that the loop does nothing but append and can outrun
    // the encoder. Four pictures used in turn are enough, as each append has its own time.
    std::vector<PixelBufferRef> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(noiseFrame(1920, 1080, static_cast<uint32_t>(i)));

    constexpr int appended = 60;
    bool sawBusy = false;
    for (int i = 0; i < appended; ++i) {
        // Asked before each append until the queue is first seen full. The answer is not waited
        // on: the frame is appended all the same, which is what forces the drops.
        sawBusy = sawBusy || !(*writer)->isReadyForVideo();
        (*writer)->appendPixelBuffer(frames[static_cast<std::size_t>(i) % frames.size()], 60.0 + i / 60.0);
    }
    ASSERT_TRUE(finishAndWait(**writer));
    EXPECT_TRUE(sawBusy);
    EXPECT_GT((*writer)->droppedFrames(), 0);
    // All 60 frames are either written or dropped, so none failed or went missing.
    EXPECT_EQ((*writer)->videoFramesWritten() + (*writer)->droppedFrames(), appended);
    // The queue starts empty and takes its capacity before the first drop, so at least that many
    // frames reach the file.
    EXPECT_GE((*writer)->videoFramesWritten(), VideoWriter::videoQueueCapacity);
}

// Every frame appended ends in exactly one count: encoded, dropped with the queue full,
// refused, without a time of its own, or taken too late to be written.
TEST_F(VideoWriterLifecycleTest, EveryAppendedFrameLandsInOneCount)
{
    auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(64, 48), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    VideoWriter& w = **writer;
    const auto frame = [] { return solidFrame(64, 48, 0xff336699); };
    constexpr double t = 50.0;
    constexpr double step = 1.0 / 60.0;

    w.holdConversionForTesting(true); // the converter falls behind: the queue fills
    for (int i = 0; i < VideoWriter::videoQueueCapacity; ++i)
        w.appendPixelBuffer(frame(), t + i * step);
    EXPECT_FALSE(w.isReadyForVideo());
    // The first time after the queued frames. With a capacity of 3 they stand at 50, 50 + 1/60 and
    // 50 + 2/60, and this is 50.05.
    const double full = t + VideoWriter::videoQueueCapacity * step;
    w.appendPixelBuffer(frame(), full);                      // dropped: the queue is full
    // Counted under notAfterLast, not dropped, although the queue is still full: the time is
    // judged before the room, and the dropped frame's time already stands as the last one.
    w.appendPixelBuffer(frame(), full);                      // the same time again
    w.appendPixelBuffer(frame(), full - step);               // earlier than the last
    // Its time would be fine, so the size alone makes it a failure, again ahead of the full queue.
    w.appendPixelBuffer(solidFrame(32, 48, 0), full + step); // the wrong size
    w.pause(full + 2 * step);
    w.appendPixelBuffer(frame(), full + 3 * step); // inside the pause
    w.resume(full + 4 * step);
    // Released after the refused frames, so that the queue stays full while they are appended.
    w.holdConversionForTesting(false);
    // The queued frames must make room first, or the next frame would be dropped and both counts
    // would be off by one.
    ASSERT_TRUE(waitUntilReady(w));
    w.appendPixelBuffer(frame(), full + 5 * step);
    ASSERT_TRUE(finishAndWait(w));
    w.appendPixelBuffer(frame(), full + 6 * step); // after the finish

    const VideoWriter::FrameCounts counts = w.frameCounts();
    // The 10 rests on a capacity of 3: three frames fill the queue and seven follow. Another
    // capacity needs another figure here.
    EXPECT_EQ(counts.appended, 10);
    // The three queued frames and the one after the resume, 4 in all. With 1 dropped, 1 failed, 3
    // not after the last and 1 abandoned that makes the 10.
    EXPECT_EQ(counts.written, VideoWriter::videoQueueCapacity + 1);
    EXPECT_EQ(counts.dropped, 1);
    EXPECT_EQ(counts.failed, 1);
    // The repeated time, the earlier time and the frame inside the pause.
    EXPECT_EQ(counts.notAfterLast, 3);
    // The frame appended after the finish.
    EXPECT_EQ(counts.abandoned, 1);
    EXPECT_EQ(w.droppedFrames(), counts.dropped);
    EXPECT_EQ(w.videoAppendFailures(), counts.failed);
    EXPECT_FALSE(w.finishError().has_value());
    EXPECT_EQ(test::videoPacketTimes(w.outputURL().toLocalFile()).size(), std::size_t(counts.written));
}

// x264's workers run as batch work, so that they never keep the threads that wake for a
// deadline waiting; the writer's own threads and the caller keep the normal policy.
TEST_F(VideoWriterLifecycleTest, OnlyTheEncodersWorkersRunAsBatchWork)
{
    auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(320, 240), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    // Takes a snapshot of this process's threads through /proc, grouped by name. Several workers
    // can share a name, so each name keeps a set of policies, and one worker that differs shows as
    // a second entry.
    const auto readPolicies = [] {
        std::map<std::string, std::set<int>> policies; // thread name → scheduling policies
        for (const QString& tid :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
            // A thread can end between the listing and the reading of its name; it is then left
            // out.
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const std::string name = comm.readAll().trimmed().toStdString();
            const int policy = sched_getscheduler(tid.toInt());
            // sched_getscheduler gives -1 for a thread that has ended since its name was read.
            if (policy >= 0)
                policies[name].insert(policy);
        }
        return policies;
    };
    // The writer's threads name themselves once they run.
    std::map<std::string, std::set<int>> policies;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            policies = readPolicies();
            return policies.contains("vt-encode") && policies.contains("vt-convert");
        },
        20000));
    // On one core a missing worker is expected and the test is skipped. With two or more cores it
    // falls through to the ASSERT below and fails.
    if (!policies.contains("vt-x264") && media::VideoEncoder::availableCores() < 2)
        GTEST_SKIP() << "x264 encodes on the caller's thread on one core";
    ASSERT_TRUE(policies.contains("vt-x264")) << "no encoder worker thread";
    // Compared with a set of one entry, so all workers of that name must run as batch work, not
    // just one of them.
    EXPECT_EQ(policies["vt-x264"], std::set<int>{SCHED_BATCH});
    for (const char* own : {"vt-encode", "vt-convert"})
        EXPECT_EQ(policies[own], std::set<int>{SCHED_OTHER}) << own;
    // 0 stands for the calling thread, which must not have changed its own policy when it created
    // the writer.
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    ASSERT_TRUE(finishAndWait(**writer));
}

TEST(WriterErrorTest, MessagesCarryTheUnderlyingReason)
{
    struct Case {
        WriterError error;
        const char* message;
    };
    // A missing reason and an empty one must both read "unknown error", so that the message does
    // not end at its colon. The last two errors have fixed texts without a reason.
    const Case cases[] = {
        {WriterError::cannotStartWriting(QStringLiteral("Permission denied")),
         "Could not open the recording file: Permission denied"},
        {WriterError::cannotStartWriting(), "Could not open the recording file: unknown error"},
        {WriterError::finalizeFailed(QStringLiteral("No space left on device")),
         "Could not finalize the file: No space left on device"},
        {WriterError::finalizeFailed(QString()), "Could not finalize the file: unknown error"},
        {WriterError::cannotAddInput(), "Could not add an input to the video writer."},
        {WriterError::nothingRecorded(), "No data arrived from the screen during the whole session."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorDescription(c.error), QString::fromUtf8(c.message));
}

// The compositor draws into a pool of 6 buffers; the writer never holds more than its short
// queue of them, so the compositor always finds a free one.
TEST_F(VideoWriterLifecycleTest, TheWriterHoldsAtMostItsQueueOfCompositorBuffers)
{
    auto writer = VideoWriter::create(url("movie.mp4"), QSizeF(1920, 1080), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    std::vector<PixelBufferRef> pool;
    for (int i = 0; i < 6; ++i)
        pool.push_back(noiseFrame(1920, 1080, static_cast<uint32_t>(i)));
    // The pool itself holds one reference to each buffer, so a use count above 1 means the writer
    // still has it.
    const auto held = [&pool] {
        return std::count_if(pool.begin(), pool.end(), [](const PixelBufferRef& b) { return b.use_count() > 1; });
    };

    int appended = 0;
    for (int tick = 0; tick < 240; ++tick) {
        EXPECT_LE(held(), VideoWriter::videoQueueCapacity);
        // A tick without room passes without a frame and is not counted in appended. The time
        // follows the tick, so the next frame is still later than the last.
        if (!(*writer)->isReadyForVideo())
            continue;
        // At a count of 1 the pool has the sole reference, so no other thread can take the buffer
        // between this look and the append.
        const auto free = std::find_if(pool.begin(), pool.end(),
                                       [](const PixelBufferRef& b) { return b.use_count() == 1; });
        // With at most 3 of the 6 buffers held, one must be free. The check also guards the
        // dereference below.
        ASSERT_NE(free, pool.end());
        (*writer)->appendPixelBuffer(*free, 80.0 + tick / 60.0);
        ++appended;
    }
    ASSERT_TRUE(finishAndWait(**writer));
    // After the finish each buffer is back to the pool's own reference, so the writer keeps none.
    EXPECT_EQ(held(), 0);
    EXPECT_EQ((*writer)->videoFramesWritten() + (*writer)->droppedFrames(), appended);
}
