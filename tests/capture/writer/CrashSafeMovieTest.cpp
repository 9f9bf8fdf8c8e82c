// The recording as it lies on disk while it is written, and what becomes of it after a crash:
// the hidden fragmented file, cut short anywhere, is finished into a playable movie.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"
#include "platform/FilePlacement.h"
#include "platform/media/CrashSafeMovie.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/Muxer.h"
#include "support/CrashSafeRecording.h"
#include "support/FileBytes.h"
#include "support/ForeignMovies.h"
#include "support/NoLinkMount.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/error.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

using namespace vantrel;
using namespace vantrel::test;
namespace CrashSafeMovie = vantrel::media::CrashSafeMovie;

namespace {

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The top-level boxes of an MP4 held in memory: type, start and end.
struct Box {
    QByteArray type;
    qint64 start;
    qint64 end;
};
std::vector<Box> boxesOf(const QByteArray& bytes)
{
    std::vector<Box> boxes;
    qint64 at = 0;
    while (at + 8 <= bytes.size()) {
        const auto byte = [&](qint64 i) { return static_cast<quint64>(static_cast<uint8_t>(bytes[i])); };
        quint64 size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (size == 1) {
            size = 0;
            for (qint64 i = at + 8; i < at + 16; ++i)
                size = size << 8 | byte(i);
        }
        if (size < 8)
            break;
        boxes.push_back({bytes.mid(at + 4, 4), at, at + static_cast<qint64>(size)});
        at += static_cast<qint64>(size);
    }
    return boxes;
}

// The byte positions of the video packets of a (whole) movie file, as ffprobe reads them.
std::vector<qint64> videoPacketPositions(const QString& path)
{
    const QJsonObject json = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                      QStringLiteral("-show_entries"), QStringLiteral("packet=pos")},
                                     path);
    std::vector<qint64> positions;
    for (const auto& entry : json.value(QStringLiteral("packets")).toArray())
        positions.push_back(entry.toObject().value(QStringLiteral("pos")).toString().toLongLong());
    return positions;
}

// The frames a file cut at `cut` still holds in whole fragments: those inside an "mdat" that
// ends before the cut.
qint64 framesInCompleteFragments(const std::vector<Box>& boxes, const std::vector<qint64>& positions, qint64 cut)
{
    qint64 end = 0;
    for (const Box& box : boxes)
        if (box.type == "mdat" && box.end <= cut)
            end = box.end;
    return std::count_if(positions.begin(), positions.end(), [end](qint64 p) { return p < end; });
}

class CrashSafeMovieTest : public ::testing::Test {
protected:
    // A recording of `seconds` with system audio, copied from the disk while it is still being
    // written (what a crash at that moment leaves), then cancelled.
    QByteArray recordInterrupted(double seconds)
    {
        auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("source.mp4"))),
                                          QSizeF(320, 240), AudioSource::system);
        EXPECT_TRUE(writer.has_value());
        if (!writer)
            return {};
        const int frames = static_cast<int>(seconds * 60);
        Span span;
        span.to = seconds;
        span.markOn = 0.0;
        span.markOff = seconds;
        feed(**writer, span, 320, 240);
        // Every frame went through the encoder to the muxer; the fragments it completed are
        // in the file.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (*writer)->videoFramesWritten() >= frames - 10; }, 60000));
        const QByteArray bytes = readBytes(dir.filePath(QStringLiteral(".source.mp4.part")));
        EXPECT_TRUE((*writer)->cancelAndDelete().has_value());
        return bytes;
    }

    QTemporaryDir dir;
};

} // namespace

TEST(CrashSafeMovieNames, TheHiddenFileStandsBesideItsFinalName)
{
    EXPECT_EQ(CrashSafeMovie::hiddenPathFor(QStringLiteral("/v/recording-1.mp4")),
              QStringLiteral("/v/.recording-1.mp4.part"));
    EXPECT_EQ(CrashSafeMovie::finalPathFor(QStringLiteral("/v/.recording-1.mp4.part")),
              QStringLiteral("/v/recording-1.mp4"));
    for (const char* notHidden : {"/v/recording.mp4", "/v/recording.mp4.part", "/v/.recording.mp4", "/v/.part"})
        EXPECT_TRUE(CrashSafeMovie::finalPathFor(QString::fromUtf8(notHidden)).isEmpty()) << notHidden;
}

// While recording only the hidden file exists; the finished movie has its index first and
// the hidden file is gone.
TEST_F(CrashSafeMovieTest, FinishTurnsTheHiddenFileIntoTheMovie)
{
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::system);
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ((*writer)->outputURL().toLocalFile(), dir.filePath(QStringLiteral("movie.mp4")));
    feed(**writer, Span{0.0, 3.0}, 320, 240);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral(".movie.mp4.part")});
    ASSERT_TRUE(finishAndWait(**writer));
    ASSERT_FALSE((*writer)->finishError().has_value());

    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("movie.mp4")});
    const QStringList boxes = topLevelBoxes(dir.filePath(QStringLiteral("movie.mp4")));
    EXPECT_FALSE(boxes.contains(QStringLiteral("moof"))) << boxes.join(' ').toStdString();
    EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat")));
    const MovieInfo info = probeMovie(dir.filePath(QStringLiteral("movie.mp4")));
    EXPECT_EQ(info.videoFrames, 180);
    EXPECT_EQ(info.audioCodecs, QStringList{QStringLiteral("aac")});
    EXPECT_NEAR(info.videoDurationSec, 3.0, 0.05);
}

// A name taken while recording (or before) is never replaced: the movie takes the next number
// and its hidden file matches the name it will get.
TEST_F(CrashSafeMovieTest, ANameTakenDuringTheRecordingGetsTheNextNumber)
{
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("movie.mp4")), "older"));
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ((*writer)->outputURL().toLocalFile(), dir.filePath(QStringLiteral("movie-2.mp4")));
    EXPECT_TRUE(fileExists(dir.filePath(QStringLiteral(".movie-2.mp4.part"))));
    feed(**writer, Span{0.0, 1.0}, 320, 240);
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("movie-2.mp4")), "taken meanwhile"));
    ASSERT_TRUE(finishAndWait(**writer));
    ASSERT_FALSE((*writer)->finishError().has_value());

    EXPECT_EQ((*writer)->outputURL().toLocalFile(), dir.filePath(QStringLiteral("movie-3.mp4")));
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("movie.mp4"))), "older");
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("movie-2.mp4"))), "taken meanwhile");
    EXPECT_EQ(probeMovie(dir.filePath(QStringLiteral("movie-3.mp4"))).videoFrames, 60);
    EXPECT_EQ(filesIn(dir.path()),
              (QStringList{QStringLiteral("movie-2.mp4"), QStringLiteral("movie-3.mp4"), QStringLiteral("movie.mp4")}));
}

// On a mount without a no-replace rename or hard links (a FUSE mount answering as SMB/CIFS
// does), the finished movie still takes its name, or the next one when it was taken meanwhile,
// instead of failing and staying hidden.
TEST(CrashSafeMovieWithoutLinks, TheMovieTakesAFreeNameOnAMountWithoutLinks)
{
    NoLinkMount mount;
    if (!mount.mounted())
        GTEST_SKIP() << mount.why().toStdString();
    auto writer = VideoWriter::create(QUrl::fromLocalFile(mount.filePath(QStringLiteral("movie.mp4"))),
                                      QSizeF(320, 240), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    feed(**writer, Span{0.0, 1.0}, 320, 240);
    ASSERT_TRUE(writeBytes(mount.filePath(QStringLiteral("movie.mp4")), "taken meanwhile"));
    ASSERT_TRUE(finishAndWait(**writer));
    ASSERT_FALSE((*writer)->finishError().has_value()) << errorDescription(*(*writer)->finishError()).toStdString();

    EXPECT_EQ((*writer)->outputURL().toLocalFile(), mount.filePath(QStringLiteral("movie-2.mp4")));
    EXPECT_EQ(readBytes(mount.filePath(QStringLiteral("movie.mp4"))), "taken meanwhile");
    EXPECT_EQ(probeMovie(mount.filePath(QStringLiteral("movie-2.mp4"))).videoFrames, 60);
    EXPECT_EQ(filesIn(mount.path()), (QStringList{QStringLiteral("movie-2.mp4"), QStringLiteral("movie.mp4")}));
}

// The copy at the stop fails (here: the hidden file's header was damaged behind the writer's
// back): the finish is reported as failed, and the recording stays in its hidden file, which
// the writer names so the user can be told where it is.
TEST_F(CrashSafeMovieTest, AFailedFinishKeepsTheHiddenFile)
{
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    feed(**writer, Span{0.0, 2.0}, 320, 240);
    const QString hidden = dir.filePath(QStringLiteral(".movie.mp4.part"));
    {
        QFile file(hidden);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(64, '\0')), 64);
    }
    ASSERT_TRUE(finishAndWait(**writer));

    ASSERT_TRUE((*writer)->finishError().has_value());
    EXPECT_EQ((*writer)->finishError()->kind, WriterError::Kind::finalizeFailed);
    EXPECT_TRUE(errorDescription(*(*writer)->finishError()).contains(hidden));
    EXPECT_EQ((*writer)->outputURL().toLocalFile(), hidden);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral(".movie.mp4.part")});
    // Cancelling afterwards still removes everything.
    EXPECT_TRUE((*writer)->cancelAndDelete().has_value());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

// A crash leaves the hidden file cut at any byte: recovery keeps every whole fragment (about a
// second each), makes a playable movie with picture and sound, and removes the hidden file.
TEST_F(CrashSafeMovieTest, AFileCutAnywhereIsRecoveredUpToItsLastWholeFragment)
{
    const QByteArray whole = recordInterrupted(5.0);
    ASSERT_GT(whole.size(), 0);
    const QString wholePath = dir.filePath(QStringLiteral("whole.mp4"));
    ASSERT_TRUE(writeBytes(wholePath, whole));
    const std::vector<Box> boxes = boxesOf(whole);
    const std::vector<qint64> positions = videoPacketPositions(wholePath);
    ASSERT_GE(positions.size(), 180u) << "the snapshot holds at least three seconds";

    std::vector<qint64> cuts{whole.size()};
    for (const Box& box : boxes)
        if (box.type == "mdat" && box.start > boxes.front().end + 8) {
            cuts.push_back(box.end);     // right after a fragment
            cuts.push_back(box.end + 3); // inside the next box's header
            break;
        }
    std::mt19937 random(20261214);
    std::uniform_int_distribution<qint64> anywhere(whole.size() / 3, whole.size() - 1);
    for (int i = 0; i < 5; ++i)
        cuts.push_back(anywhere(random));

    for (const qint64 cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        QTemporaryDir folder;
        const QString hidden = folder.filePath(QStringLiteral(".cut.mp4.part"));
        ASSERT_TRUE(writeBytes(hidden, whole.left(cut)));
        const qint64 expected = framesInCompleteFragments(boxes, positions, cut);
        ASSERT_GT(expected, 0);

        const auto recovered = CrashSafeMovie::recover(hidden);
        ASSERT_TRUE(recovered.has_value()) << recovered.error().message.toStdString();
        EXPECT_EQ(*recovered, folder.filePath(QStringLiteral("cut.mp4")));
        EXPECT_EQ(filesIn(folder.path()), QStringList{QStringLiteral("cut.mp4")});
        const MovieInfo info = probeMovie(*recovered);
        EXPECT_EQ(info.videoCodecs, QStringList{QStringLiteral("h264")});
        EXPECT_EQ(info.audioCodecs, QStringList{QStringLiteral("aac")});
        EXPECT_GE(info.videoFrames, expected);
        EXPECT_LE(info.videoFrames, static_cast<qint64>(positions.size()));
        EXPECT_NEAR(info.videoDurationSec, info.videoFrames / 60.0, 0.05);
        const QStringList top = topLevelBoxes(*recovered);
        EXPECT_LT(top.indexOf(QStringLiteral("moov")), top.indexOf(QStringLiteral("mdat")));
        // The sound is there, in step with the picture: the tone runs from the start.
        const auto tone = firstAbove(audioLevels(*recovered, 1), -20.0);
        ASSERT_TRUE(tone.has_value());
        EXPECT_LT(*tone, 0.1);
    }
}

// A file that holds nothing (the recording died as it began) is removed; one that cannot be
// read for another reason stays as it is, for a later attempt; nothing else is left behind,
// and a taken final name gets the next number.
TEST_F(CrashSafeMovieTest, RecoveryNeverReplacesAndKeepsWhatItCannotRead)
{
    const QByteArray whole = recordInterrupted(3.0);
    ASSERT_GT(whole.size(), 0);
    const std::vector<Box> boxes = boxesOf(whole);
    ASSERT_GE(boxes.size(), 4u);
    qint64 firstMdatEnd = 0;
    for (const Box& box : boxes)
        if (box.type == "mdat") {
            firstMdatEnd = box.end;
            break;
        }

    struct Case {
        const char* name;
        QByteArray bytes;
        bool removed;
    };
    const Case unreadable[] = {
        {"empty", {}, true},
        {"inside the header", whole.left(boxes.front().end + 10), true},
        {"inside the first fragment", whole.left(firstMdatEnd - 1), true},
        {"not a movie", QByteArray(4096, 'x'), false},
        {"a damaged start", QByteArray(64, '\0') + whole.mid(64), false},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString hidden = folder.filePath(QStringLiteral(".cut.mp4.part"));
        ASSERT_TRUE(writeBytes(hidden, c.bytes));
        const auto recovered = CrashSafeMovie::recover(hidden);
        ASSERT_FALSE(recovered.has_value());
        EXPECT_EQ(recovered.error().code == -ENODATA, c.removed) // FFmpeg's AVERROR(ENODATA)
            << recovered.error().message.toStdString();
        if (c.removed) {
            EXPECT_TRUE(filesIn(folder.path()).isEmpty()) << filesIn(folder.path()).join(' ').toStdString();
        } else {
            EXPECT_EQ(filesIn(folder.path()), QStringList{QStringLiteral(".cut.mp4.part")});
            EXPECT_EQ(readBytes(hidden), c.bytes);
        }
    }

    QTemporaryDir folder;
    const QString hidden = folder.filePath(QStringLiteral(".cut.mp4.part"));
    ASSERT_TRUE(writeBytes(hidden, whole));
    ASSERT_TRUE(writeBytes(folder.filePath(QStringLiteral("cut.mp4")), "older"));
    const auto recovered = CrashSafeMovie::recover(hidden);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message.toStdString();
    EXPECT_EQ(*recovered, folder.filePath(QStringLiteral("cut-2.mp4")));
    EXPECT_EQ(readBytes(folder.filePath(QStringLiteral("cut.mp4"))), "older");
    EXPECT_EQ(filesIn(folder.path()), (QStringList{QStringLiteral("cut-2.mp4"), QStringLiteral("cut.mp4")}));
}

// The search skips the file a running writer holds, and finds what a dead process left: its
// hidden movie and an unfinished copy.
TEST_F(CrashSafeMovieTest, TheSearchSkipsFilesStillBeingWritten)
{
    auto running = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("live.mp4"))), QSizeF(320, 240),
                                       AudioSource::none);
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral(".dead.mp4.part")), "left by a crash"));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral(".dead.mp4.part.copy")), "an unfinished copy"));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral(".someone-elses.copy")), "not ours"));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("clip.mp4")), "a finished movie"));

    const CrashSafeMovie::LeftBehind found = CrashSafeMovie::findLeftBehind(dir.path());
    EXPECT_EQ(found.movies, QStringList{dir.filePath(QStringLiteral(".dead.mp4.part"))});
    EXPECT_EQ(found.staleCopies, QStringList{dir.filePath(QStringLiteral(".dead.mp4.part.copy"))});

    // Once the writer is gone (cancelled), its file is gone too: nothing to find.
    ASSERT_TRUE((*running)->cancelAndDelete().has_value());
    EXPECT_EQ(CrashSafeMovie::findLeftBehind(dir.path()).movies,
              QStringList{dir.filePath(QStringLiteral(".dead.mp4.part"))});
}

namespace {

// The presentation time (s) of the first video and audio packets of a finished movie.
std::pair<double, double> firstTimes(const QString& path)
{
    std::pair<double, double> times{-100, -100};
    for (const auto& [stream, slot] : {std::pair{"v:0", &times.first}, std::pair{"a:0", &times.second}}) {
        const QJsonObject json = ffprobe({QStringLiteral("-select_streams"), QString::fromLatin1(stream),
                                          QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
                                          QStringLiteral("-read_intervals"), QStringLiteral("%+#1")},
                                         path);
        const QJsonArray packets = json.value(QStringLiteral("packets")).toArray();
        if (!packets.isEmpty())
            *slot = packets.first().toObject().value(QStringLiteral("pts_time")).toString().toDouble();
    }
    return times;
}

} // namespace

// Finishing in place (a full disk) that fails to give the file its name leaves the hidden
// file with its times as written: recovery then takes the time lead off once, and the movie
// starts where a movie recovered straight away does.
TEST_F(CrashSafeMovieTest, AFailedFinishInPlaceLeavesTheTimesForRecoveryToMoveOnce)
{
    const QByteArray whole = recordInterrupted(3.0);
    ASSERT_FALSE(whole.isEmpty());
    const QString straight = dir.filePath(QStringLiteral(".straight.mp4.part"));
    const QString retried = dir.filePath(QStringLiteral(".retried.mp4.part"));
    ASSERT_TRUE(writeBytes(straight, whole));
    ASSERT_TRUE(writeBytes(retried, whole));

    // The name cannot be given (an I/O error at the rename).
    FilePlacement::testing::refuseCalls(EIO, 0);
    const auto inPlace = CrashSafeMovie::finishInPlace(retried, dir.filePath(QStringLiteral("retried.mp4")));
    FilePlacement::testing::refuseCalls(0, 0);
    ASSERT_FALSE(inPlace.has_value());
    ASSERT_TRUE(QFileInfo::exists(retried));

    const auto expected = CrashSafeMovie::recover(straight);
    const auto recovered = CrashSafeMovie::recover(retried);
    ASSERT_TRUE(expected.has_value()) << expected.error().message.toStdString();
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message.toStdString();
    const auto want = firstTimes(*expected);
    const auto got = firstTimes(*recovered);
    ASSERT_GT(want.first, -1.0);
    ASSERT_GT(want.second, -1.0);
    EXPECT_NEAR(got.first, want.first, 0.001);
    EXPECT_NEAR(got.second, want.second, 0.001);
}

// Finished in place, the movie starts at zero: the lead is taken off the file under its name.
TEST_F(CrashSafeMovieTest, FinishInPlaceTakesTheLeadOffOnce)
{
    const QByteArray whole = recordInterrupted(3.0);
    ASSERT_FALSE(whole.isEmpty());
    const QString hidden = dir.filePath(QStringLiteral(".kept.mp4.part"));
    ASSERT_TRUE(writeBytes(hidden, whole));
    const auto placed = CrashSafeMovie::finishInPlace(hidden, dir.filePath(QStringLiteral("kept.mp4")));
    ASSERT_TRUE(placed.has_value()) << placed.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(hidden));
    const auto times = firstTimes(*placed);
    EXPECT_NEAR(std::min(times.first, times.second), 0.0, 0.05);
}

namespace {

// A box whose header gives its size in 64 bits, as `size` (whatever its body really takes).
QByteArray wideBox(const char* type, quint64 size, const QByteArray& body)
{
    return bigEndian(1, 4) + QByteArray(type, 4) + bigEndian(size, 8) + body;
}

// The start time box of a fragment: `time` ticks, 64 bits wide.
QByteArray startTimeBody(quint64 time)
{
    return bigEndian(0x01000000, 4) + bigEndian(time, 8);
}

// A recording as small as it can be, box by box: a file type naming the fragmented form, a
// header with track 1 (1000 ticks a second) and its fragment defaults, then one fragment of
// track 1 with the start time box `startTime`, and its samples.
QByteArray handMadeRecording(const QByteArray& startTime)
{
    const QByteArray fileType = isoBox("ftyp", QByteArray("iso5") + bigEndian(512, 4) + "iso5iso6mp41");
    // Version 0: flags, creation and modification times, then the track's number.
    const QByteArray trackHeader = isoBox("tkhd", bigEndian(0, 12) + bigEndian(1, 4) + QByteArray(64, '\0'));
    const QByteArray mediaHeader = isoBox("mdhd", bigEndian(0, 12) + bigEndian(1000, 4) + bigEndian(0, 8));
    const QByteArray defaults = isoBox("mvex",
                                       isoBox("trex", bigEndian(0, 4) + bigEndian(1, 4) + QByteArray(16, '\0')));
    const QByteArray header = isoBox("moov", isoBox("trak", trackHeader + isoBox("mdia", mediaHeader)) + defaults);
    // The run of one sample (version, flags, count) before the start time, so that a start
    // time box that does not fit leaves the rest of the fragment readable.
    const QByteArray fragment = isoBox(
        "moof", isoBox("mfhd", bigEndian(0, 4) + bigEndian(1, 4))
                    + isoBox("traf", isoBox("tfhd", bigEndian(0x020000, 4) + bigEndian(1, 4))
                                         + isoBox("trun", bigEndian(0, 4) + bigEndian(1, 4)) + startTime));
    return fileType + header + fragment + isoBox("mdat", "samples");
}

} // namespace

// A box whose 64-bit size is near the largest number a file offset can hold: the reader never
// adds it to where the box starts (a signed overflow), it compares it with the room left, so
// such a box does not fit and nothing after it is read, at the top of the file as inside a
// fragment.
TEST(CrashSafeMovieBoxes, ABoxClaimingAlmostTwoToTheSixtyThreeBytesDoesNotFit)
{
    QTemporaryDir folder;
    constexpr quint64 huge = 0x7fff'ffff'ffff'fff0;
    const QByteArray plain = handMadeRecording(isoBox("tfdt", startTimeBody(1500)));
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 complete; // what completeLength() gives
    } cases[] = {
        {"as made", plain, plain.size()},
        {"after the fragment", plain + wideBox("free", huge, "x"), plain.size()},
        {"the largest size", plain + wideBox("mdat", 0x7fff'ffff'ffff'ffff, "x"), plain.size()},
        {"a size past the largest offset", plain + wideBox("mdat", 0xffff'ffff'ffff'fff0, "x"), plain.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString hidden = folder.filePath(QStringLiteral(".cases.mp4.part"));
        ASSERT_TRUE(writeBytes(hidden, c.bytes));
        const auto length = CrashSafeMovie::completeLength(hidden);
        ASSERT_TRUE(length.has_value()) << length.error().message.toStdString();
        EXPECT_EQ(*length, c.complete);
    }

    // Finished in place, the fragment's start moves back by the time lead: 1.5 s becomes 0.5 s.
    const QString kept = folder.filePath(QStringLiteral(".kept.mp4.part"));
    ASSERT_TRUE(writeBytes(kept, plain));
    const auto placed = CrashSafeMovie::finishInPlace(kept, folder.filePath(QStringLiteral("kept.mp4")));
    ASSERT_TRUE(placed.has_value()) << placed.error().message.toStdString();
    EXPECT_EQ(readBytes(*placed), handMadeRecording(isoBox("tfdt", startTimeBody(500))));

    // The start time box claims more than its fragment holds: the fragment has no start time
    // that fits, and the file is left as it was.
    const QByteArray oversized = handMadeRecording(wideBox("tfdt", huge, startTimeBody(1500)));
    const QString damaged = folder.filePath(QStringLiteral(".damaged.mp4.part"));
    ASSERT_TRUE(writeBytes(damaged, oversized));
    ASSERT_EQ(CrashSafeMovie::completeLength(damaged).value_or(-1), oversized.size());
    const auto refused = CrashSafeMovie::finishInPlace(damaged, folder.filePath(QStringLiteral("damaged.mp4")));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, AVERROR_INVALIDDATA) << refused.error().message.toStdString();
    EXPECT_EQ(readBytes(damaged), oversized);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("damaged.mp4"))));
}

// The recovery reads the hidden file's own bytes only: a data reference in its header naming
// a file beside it is not followed.
TEST_F(CrashSafeMovieTest, RecoveryOpensNoFileADataReferenceNames)
{
    const QByteArray whole = recordInterrupted(1.0);
    ASSERT_FALSE(whole.isEmpty());
    QTemporaryDir folder;
    const QString other = folder.filePath(QStringLiteral("other.mp4"));
    ASSERT_TRUE(writeBytes(other, whole));
    const QByteArray referring = withDataReferenceTo(whole, other);
    ASSERT_FALSE(referring.isEmpty());
    const QString hidden = folder.filePath(QStringLiteral(".referring.mp4.part"));
    ASSERT_TRUE(writeBytes(hidden, referring));

    OpenWatch opened(folder.path());
    (void)CrashSafeMovie::recover(hidden); // it may keep the movie or not: its track's data lie elsewhere
    EXPECT_FALSE(opened.opened().contains(QStringLiteral("other.mp4")));
}

// A picture that pauses (here for half a second) just where the file cuts a fragment, while
// the sound runs on: the fragment ends before the next picture is there, and that picture
// keeps its own time in the movie, not one frame after the last.
TEST(CrashSafeMovieFragments, APictureAfterAPauseWhereAFragmentEndsKeepsItsTime)
{
    QTemporaryDir dir;
    // No B-frames: decoding times are the pictures' own.
    auto recording = CrashSafeRecording::start(dir.filePath(QStringLiteral("movie.mp4")), true);
    ASSERT_TRUE(recording.has_value()) << recording.error().message.toStdString();
    media::Muxer& muxer = recording->muxer();

    // The encoders' packets first, so the file gets them in the order a lagging picture gives.
    // Two pictures 1/60 s apart from 0, then ten from 0.5 s (1/90,000 s).
    std::vector<int64_t> times{0, 1500};
    for (int i = 0; i < 10; ++i)
        times.push_back(45000 + i * 1500);
    std::vector<media::PacketPtr> pictures;
    for (const int64_t time : times)
        ASSERT_TRUE(
            recording->video().encode(*solidFrame(64, 48, 0xff808080u), time, keepPackets(pictures)).has_value());
    ASSERT_TRUE(recording->video().flush(keepPackets(pictures)).has_value());
    ASSERT_EQ(pictures.size(), times.size());
    // 1.2 s of quiet sound from 0.
    std::vector<media::PacketPtr> blocks;
    const int rate = recording->sound().sampleRate();
    ASSERT_TRUE(recording->encodeSilence(12, keepPackets(blocks)).has_value());

    // The first two pictures, then the sound up to 0.9 s: the file cuts a fragment at 0.5 s
    // of sound while the third picture is still to come; then the rest.
    const auto write = [&](std::vector<media::PacketPtr>& packets, int stream, auto&& take) {
        for (auto& packet : packets)
            if (packet && take(*packet)) {
                ASSERT_TRUE(muxer.write(stream, packet.get()).has_value());
                packet.reset();
            }
    };
    ASSERT_NO_FATAL_FAILURE(write(pictures, recording->videoStream(), [](const AVPacket& p) { return p.pts < 45000; }));
    ASSERT_NO_FATAL_FAILURE(
        write(blocks, recording->soundStream(), [rate](const AVPacket& p) { return p.pts < rate * 9 / 10; }));
    ASSERT_NO_FATAL_FAILURE(write(pictures, recording->videoStream(), [](const AVPacket&) { return true; }));
    ASSERT_NO_FATAL_FAILURE(write(blocks, recording->soundStream(), [](const AVPacket&) { return true; }));
    ASSERT_TRUE(muxer.finish().has_value());

    const std::vector<double> shown = videoPacketTimes(muxer.path());
    ASSERT_EQ(shown.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(shown[i], static_cast<double>(times[i]) / 90000, 1.0 / 90000) << "picture " << i;
}
