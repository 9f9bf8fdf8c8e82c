// How a movie file is opened: whatever its name says, with FFmpeg's MP4/MOV demuxer and no
// other (never through FFmpeg's probe, which asks every demuxer FFmpeg has); a file in another
// container is refused as unreadable.
#include "MediaFixtures.h"

#include "platform/media/InputFile.h"
#include "support/FileBytes.h"
#include "support/ForeignMovies.h"

#include <QFile>
#include <QProcess>

#include <optional>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

// `source`'s streams copied into a file of `format` at `path`.
bool remux(const QString& source, const char* format, const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                  QString::fromLatin1(format), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// The process's largest address space so far ("VmPeak"), in bytes: it counts memory reserved and
// never touched, which the resident size does not.
std::optional<qint64> addressSpacePeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmPeak:"))
            continue;
        bool ok = false;
        const qint64 kib = line.mid(7).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok)
            return kib * 1024;
    }
    return std::nullopt;
}

} // namespace

TEST(InputFileTest, EveryMovieGoesToTheMp4DemuxerWithoutTheProbe)
{
    QTemporaryDir dir;
    const QString mp4 = MediaFixtures::main();
    const QString misnamedMp4 = dir.filePath(QStringLiteral("really-an-mp4.mkv"));
    ASSERT_TRUE(QFile::copy(mp4, misnamedMp4));
    // A QuickTime movie from before file type boxes: it starts with another box.
    QByteArray untyped = readBytes(mp4);
    ASSERT_EQ(untyped.mid(4, 4), "ftyp");
    untyped.replace(4, 4, "free");
    const QString untypedMov = dir.filePath(QStringLiteral("untyped.mov"));
    ASSERT_TRUE(writeBytes(untypedMov, untyped));

    const struct {
        const char* what;
        QString path;
        const char* demuxer;
        unsigned streams;
    } cases[] = {
        {"an MP4", mp4, "mp4", 2},
        {"an MP4 named .mkv", misnamedMp4, "mp4", 2},
        {"sound only, .m4a", MediaFixtures::soundOnly(), "m4a", 1},
        {"a MOV without a file type box", untypedMov, "mov", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = InputFile::open(c.path, {});
        ASSERT_TRUE(file) << file.error().message.toStdString();
        EXPECT_TRUE(QString::fromUtf8((*file)->context()->iformat->name).contains(QLatin1String(c.demuxer)));
        EXPECT_EQ((*file)->context()->nb_streams, c.streams);
        // The probe leaves its score; a demuxer named up front has none.
        EXPECT_EQ((*file)->context()->probe_score, 0);
    }
}

// A movie in another container FFmpeg could read (the editor and the library take MP4, MOV and
// M4V only) is refused with the words of any file that is no movie.
TEST(InputFileTest, AnotherContainerIsRefusedAsUnreadable)
{
    QTemporaryDir dir;
    const QString unreadable = dir.filePath(QStringLiteral("text.mp4"));
    ASSERT_TRUE(writeBytes(unreadable, "this is not a movie\n"));
    auto text = InputFile::open(unreadable, {});
    ASSERT_FALSE(text);
    const QString words = text.error().message;
    EXPECT_EQ(words, QStringLiteral("opening %1: Invalid data found when processing input").arg(unreadable));

    for (const char* format : {"matroska", "mpegts", "avi"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(remux(MediaFixtures::main(), format, unreadable));
        auto file = InputFile::open(unreadable, {});
        ASSERT_FALSE(file) << (*file)->context()->iformat->name;
        EXPECT_EQ(file.error().message, words);
        EXPECT_EQ(file.error().code, AVERROR_INVALIDDATA);
    }
}

// A movie whose tracks' samples lie, by their data reference, in another file has none here:
// it is refused as unreadable, where FFmpeg alone would open it with tracks that read empty.
// The same movie with its own data reference opens.
TEST(InputFileTest, AMovieWhoseSamplesLieInAnotherFileIsRefusedAsUnreadable)
{
    QTemporaryDir dir;
    MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frameRate = 10;
    spec.tones = {440.0};
    spec.fastStart = false; // the samples stay where they are when the header grows
    const QString own = dir.filePath(QStringLiteral("own.mp4"));
    ASSERT_TRUE(writeMovie(own, spec));
    const QByteArray referring = withDataReferenceTo(readBytes(own), own);
    ASSERT_FALSE(referring.isEmpty());
    const QString path = dir.filePath(QStringLiteral("referring.mp4"));
    ASSERT_TRUE(writeBytes(path, referring));

    ASSERT_TRUE(InputFile::open(own, {}));
    auto file = InputFile::open(path, {});
    ASSERT_FALSE(file) << (*file)->context()->nb_streams << " streams";
    EXPECT_EQ(file.error().code, AVERROR_INVALIDDATA);
    EXPECT_EQ(file.error().message, QStringLiteral("opening %1: Invalid data found when processing input").arg(path));
}

// A file that starts as an ISO media file but holds nothing more fails to open, naming itself,
// as it did when probed; so do empty and tiny files.
TEST(InputFileTest, ABrokenOrTinyFileFailsNamingItself)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"type-box-only.mp4", QByteArray("\0\0\0\x10"
                                         "ftypisom\0\0\x02\0",
                                         16)},
        {"empty.mp4", QByteArray()},
        {"tiny.mp4", QByteArray("\0\0\0", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        auto file = InputFile::open(path, {});
        ASSERT_FALSE(file);
        EXPECT_TRUE(file.error().message.contains(path)) << file.error().message.toStdString();
    }
}

// A damaged movie whose key frame table ("stss") claims 0x10000001 entries made FFmpeg reserve
// 1 GiB for the table before reading one entry. It is refused as unreadable without the
// reservation: the address space peak grows by far less. (A higher peak from earlier in the
// process would only hide a smaller part of such a reservation than this allows.)
TEST(InputFileTest, AMovieClaimingAHugeTableIsRefusedWithoutReservingIt)
{
    const QString movie = QStringLiteral(VANTREL_FUZZ_INPUTS "/media_reader/key-frame-table-of-1GiB.mp4");
    ASSERT_TRUE(QFile::exists(movie));
    const std::optional<qint64> before = addressSpacePeak();
    ASSERT_TRUE(before);

    auto file = InputFile::open(movie, {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message.toStdString(),
              QStringLiteral("opening %1: Invalid data found when processing input").arg(movie).toStdString());
    EXPECT_EQ(file.error().code, AVERROR_INVALIDDATA);

    const std::optional<qint64> after = addressSpacePeak();
    ASSERT_TRUE(after);
    EXPECT_LT(*after - *before, qint64{256} << 20) << "the peak grew by " << ((*after - *before) >> 20) << " MiB";
}
