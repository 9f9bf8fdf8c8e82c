// The disk fills up while a recording is written: the writer stops taking frames, says so at
// once, and keeps what reached the disk. Real files on a small file system of their own.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"
#include "platform/media/CrashSafeMovie.h"
#include "platform/media/MediaReader.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace vantrel;
using namespace vantrel::test;
namespace CrashSafeMovie = vantrel::media::CrashSafeMovie;

namespace {

QStringList filesButFiller(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(QStringLiteral("filler"));
    return names;
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        // Room for a few seconds of the frames below, never for a copy beside them.
        ASSERT_TRUE(disk.fillUntil(3 << 20));
    }

    // Writes hard-to-compress frames at 60 a second until the writer fails; the failure's
    // message as the writer told it (on its own thread), empty when it never came.
    QString writeUntilTheDiskIsFull(VideoWriter& writer)
    {
        writer.setWriteFailureHandler([this](const QString& message) {
            std::lock_guard lock(told);
            messages << message;
        });
        for (int frame = 0; frame < 60 * 120; ++frame) {
            if (!waitUntilReady(writer, 5.0))
                break; // it takes nothing more
            writer.appendPixelBuffer(noiseFrame(160, 120, static_cast<uint32_t>(frame)), 10.0 + frame / 60.0);
        }
        (void)QTest::qWaitFor(
            [&] {
                std::lock_guard lock(told);
                return !messages.isEmpty();
            },
            30000);
        std::lock_guard lock(told);
        EXPECT_LE(messages.size(), 1) << "told once";
        return messages.value(0);
    }

    SmallDisk disk{8 << 20};
    std::mutex told;
    QStringList messages;
};

} // namespace

// What was written before the disk filled is the movie, under the name it was meant to have:
// the finish reports no failure, the failure itself is kept for the user, and no hidden file
// stays. With no room for a copy beside it, the hidden file itself becomes the movie.
TEST_F(FullDiskTest, WhatWasWrittenBecomesTheMovie)
{
    const QString path = disk.filePath(QStringLiteral("movie.mp4"));
    auto writer = VideoWriter::create(QUrl::fromLocalFile(path), QSizeF(160, 120), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    const QString message = writeUntilTheDiskIsFull(**writer);
    EXPECT_TRUE(message.contains(QStringLiteral("No space left on device"))) << message.toStdString();
    EXPECT_FALSE((*writer)->isReadyForVideo());

    ASSERT_TRUE(finishAndWait(**writer));
    EXPECT_FALSE((*writer)->finishError().has_value()) << errorDescription(*(*writer)->finishError()).toStdString();
    EXPECT_EQ((*writer)->writeFailure(), message);
    EXPECT_EQ((*writer)->outputURL().toLocalFile(), path);
    EXPECT_EQ(filesButFiller(disk.path()), QStringList{QStringLiteral("movie.mp4")});
    const MovieInfo info = probeMovie(path);
    EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
    // At least the first whole fragment (half a second) is there, and never more than written.
    EXPECT_GE(info.videoFrames, 30);
    EXPECT_LE(info.videoFrames, (*writer)->videoFramesWritten());
    // It plays from its start: the frames' own times, a sixtieth of a second apart, from zero.
    EXPECT_NEAR(info.videoDurationSec, info.videoFrames / 60.0, 0.1);
    const std::vector<double> times = videoPacketTimes(path);
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(*std::min_element(times.begin(), times.end()), 0.0, 0.1);
    // The application's own reader (library, editor) sees the same movie: its length, its
    // first and its last frame.
    auto reader = media::MediaReader::open(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().message.toStdString();
    EXPECT_NEAR((*reader)->probe().duration, info.videoFrames / 60.0, 0.1);
    for (const double at : {0.0, info.videoFrames / 60.0 - 0.01}) {
        auto frame = (*reader)->frameAt(at, QSize(160, 120));
        ASSERT_TRUE(frame.has_value()) << frame.error().message.toStdString();
        EXPECT_TRUE(frame->has_value()) << at;
    }
}

// Where the movie cannot be finished at all (here the folder takes no new name), the hidden
// file stays, named as the writer's file, and the recovery of the next launch finishes it
// once it can.
TEST_F(FullDiskTest, WhereItCannotBeFinishedTheHiddenFileStaysForTheNextLaunch)
{
    const QString path = disk.filePath(QStringLiteral("movie.mp4"));
    const QString hidden = CrashSafeMovie::hiddenPathFor(path);
    auto writer = VideoWriter::create(QUrl::fromLocalFile(path), QSizeF(160, 120), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    const QString message = writeUntilTheDiskIsFull(**writer);
    EXPECT_TRUE(message.contains(QStringLiteral("No space left on device"))) << message.toStdString();
    if (!disk.setFolderFrozen(true))
        GTEST_SKIP() << "the folder's immutable attribute cannot be set here";

    ASSERT_TRUE(finishAndWait(**writer));
    ASSERT_TRUE(disk.setFolderFrozen(false));
    ASSERT_TRUE((*writer)->finishError().has_value());
    EXPECT_EQ((*writer)->finishError()->kind, WriterError::Kind::finalizeFailed);
    EXPECT_TRUE(errorDescription(*(*writer)->finishError()).contains(QStringLiteral("No space left on device")));
    EXPECT_EQ((*writer)->outputURL().toLocalFile(), hidden);
    EXPECT_EQ(filesButFiller(disk.path()), QStringList{QStringLiteral(".movie.mp4.part")});

    // The next launch: the disk is as full as ever, and the movie is finished all the same.
    const CrashSafeMovie::LeftBehind found = CrashSafeMovie::findLeftBehind(disk.path());
    ASSERT_EQ(found.movies, QStringList{hidden});
    const auto recovered = CrashSafeMovie::recover(hidden);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message.toStdString();
    EXPECT_EQ(*recovered, path);
    EXPECT_EQ(filesButFiller(disk.path()), QStringList{QStringLiteral("movie.mp4")});
    EXPECT_GE(probeMovie(path).videoFrames, 30);
}
