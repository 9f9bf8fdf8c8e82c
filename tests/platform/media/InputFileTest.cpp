// How a movie file is opened: a file in the ISO media format (MP4, MOV, M4A) goes straight to
// its demuxer, whatever its name says; any other is recognised by FFmpeg's probe, which asks
// every demuxer FFmpeg has (and so runs, and leaves resident, the code of each).
#include "MediaFixtures.h"

#include "platform/media/InputFile.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

// `source`'s streams copied into a Matroska file at `path`.
bool remuxToMatroska(const QString& source, const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                  QStringLiteral("matroska"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(InputFileTest, IsoMediaFilesSkipTheProbeAndOthersAreProbed)
{
    QTemporaryDir dir;
    const QString mp4 = MediaFixtures::main();
    const QString misnamedMp4 = dir.filePath(QStringLiteral("really-an-mp4.mkv"));
    ASSERT_TRUE(QFile::copy(mp4, misnamedMp4));
    const QString misnamedMatroska = dir.filePath(QStringLiteral("really-matroska.mp4"));
    ASSERT_TRUE(remuxToMatroska(mp4, misnamedMatroska));

    const struct {
        const char* what;
        QString path;
        const char* demuxer;
        unsigned streams;
        bool probed;
    } cases[] = {
        {"an MP4", mp4, "mp4", 2, false},
        {"an MP4 named .mkv", misnamedMp4, "mp4", 2, false},
        {"sound only, .m4a", MediaFixtures::soundOnly(), "m4a", 1, false},
        {"Matroska named .mp4", misnamedMatroska, "matroska", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = InputFile::open(c.path, {});
        ASSERT_TRUE(file) << file.error().message.toStdString();
        EXPECT_TRUE(QString::fromUtf8((*file)->context()->iformat->name).contains(QLatin1String(c.demuxer)));
        EXPECT_EQ((*file)->context()->nb_streams, c.streams);
        // The probe leaves its score; a demuxer named up front has none.
        EXPECT_EQ((*file)->context()->probe_score > 0, c.probed) << (*file)->context()->probe_score;
    }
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
