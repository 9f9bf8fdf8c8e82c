// The encoder's backlog: how many frames wait for the encoder, how many the writer holds
// before it drops frames, and that a stalled encoder loses nothing it was given.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Waits for the writer's threads until `done` holds; false after 20 s.
bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 20000);
}

} // namespace

// The backlog is bounded in bytes: at 1080p it rides out most of a second of a stalled
// encoder (with every other frame left out), at 4K it stays within the same memory.
TEST(VideoWriterBacklogTest, TheLimitFollowsThePictureSize)
{
    struct Case {
        QSizeF size;
        int limit;
    };
    for (const Case c :
         {Case{QSizeF(320, 240), 3 + 48}, Case{QSizeF(1920, 1080), 3 + 43}, Case{QSizeF(3840, 2160), 3 + 10}}) {
        SCOPED_TRACE(c.size.width());
        QTemporaryDir dir;
        auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), c.size,
                                          AudioSource::none);
        ASSERT_TRUE(writer.has_value());
        const VideoWriter::VideoBacklog backlog = (*writer)->videoBacklog();
        EXPECT_EQ(backlog.frames, 0);
        EXPECT_EQ(backlog.limit, c.limit);
        (void)(*writer)->cancelAndDelete();
    }
}

// With the encoder stalled the backlog counts every frame given to it until the limit; then
// frames are dropped, and once the encoder runs again every frame it held is in the file.
TEST(VideoWriterBacklogTest, AStalledEncoderKeepsWhatItWasGivenUpToTheLimit)
{
    QTemporaryDir dir;
    auto created = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                       AudioSource::none);
    ASSERT_TRUE(created.has_value());
    VideoWriter& writer = **created;
    writer.holdEncodingForTesting(true);
    const int limit = writer.videoBacklog().limit;

    double at = 40.0;
    int given = 0;
    // The converter keeps taking frames until the encoder's part of the backlog is full.
    while (waitFor([&] { return writer.isReadyForVideo() || writer.videoBacklog().frames >= limit; })
           && writer.isReadyForVideo()) {
        writer.appendPixelBuffer(solidFrame(320, 240, 0xff202020u + static_cast<uint32_t>(given)), at += 1.0 / 60);
        ++given;
        ASSERT_EQ(writer.videoBacklog().frames, given);
        ASSERT_LE(given, limit);
    }
    EXPECT_EQ(given, limit);
    writer.appendPixelBuffer(solidFrame(320, 240, 0xff808080u), at += 1.0 / 60);
    EXPECT_EQ(writer.droppedFrames(), 1);
    EXPECT_EQ(writer.videoBacklog().frames, limit);

    writer.holdEncodingForTesting(false);
    EXPECT_TRUE(waitFor([&] { return writer.videoBacklog().frames == 0; }));
    ASSERT_TRUE(waitUntilReady(writer));
    writer.appendPixelBuffer(solidFrame(320, 240, 0xff808080u), at += 1.0 / 60);
    ASSERT_TRUE(finishAndWait(writer));
    EXPECT_EQ(writer.videoFramesWritten(), limit + 1);
    EXPECT_EQ(videoPacketTimes(writer.outputURL().toLocalFile()).size(), std::size_t(limit + 1));
}
