// How a movie file is opened: whatever its name says, with FFmpeg's MP4/MOV demuxer and no
// other (never through FFmpeg's probe, which asks every demuxer FFmpeg has); a file in another
// container is refused as unreadable.
#include "MediaFixtures.h"

#include "platform/media/InputFile.h"
#include "support/FileBytes.h"
#include "support/ForeignMovies.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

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

// `movie` with its top-level box of `type` given a 64-bit size (size 1 and the size after the
// type), or, with `toTheEnd`, the size 0 that says the box runs to the end of the file.
QByteArray withTopLevelSize(const QByteArray& movie, const char* type, bool toTheEnd)
{
    for (qsizetype at = 0; at + 8 <= movie.size();) {
        const qsizetype size = static_cast<qsizetype>(qFromBigEndian<quint32>(movie.constData() + at));
        if (size < 8)
            return {};
        if (movie.mid(at + 4, 4) == type) {
            const QByteArray header = toTheEnd ? bigEndian(0, 4) + QByteArray(type)
                                               : bigEndian(1, 4) + QByteArray(type) + bigEndian(size + 8, 8);
            if (toTheEnd && at + size != movie.size())
                return {};
            return movie.left(at) + header + movie.mid(at + 8);
        }
        at += size;
    }
    return {};
}

// A small picture-only movie whose header follows its samples, so that the samples stay where
// they are when the header grows.
MovieSpec smallMovieWithTheHeaderLast()
{
    MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frameRate = 10;
    spec.fastStart = false;
    return spec;
}

// A movie whose tracks' samples lie, by their data reference, in another file has none here:
// it is refused as unreadable, whatever form the reference takes and whatever kind its tracks
// say they are of, where FFmpeg alone would open it with tracks that read empty; so is one
// whose reference points elsewhere and whose sample descriptions name none of its entries (0,
// or one past the last), which FFmpeg reads from the file itself. An entry with the
// self-contained flag, which cameras and QuickTime write, opens, even where the descriptions
// name no entry, and so does a movie whose reference elsewhere no track uses.
TEST(InputFileTest, AMovieWhoseSamplesLieInAnotherFileIsRefusedAsUnreadable)
{
    QTemporaryDir dir;
    MovieSpec spec = smallMovieWithTheHeaderLast();
    spec.tones = {440.0};
    const QString own = dir.filePath(QStringLiteral("own.mp4"));
    ASSERT_TRUE(writeMovie(own, spec));
    MovieSpec soundOnly = spec;
    soundOnly.width = 0;
    const QString sound = dir.filePath(QStringLiteral("sound.mp4"));
    ASSERT_TRUE(writeMovie(sound, soundOnly));
    ASSERT_TRUE(InputFile::open(own, {}));

    const QByteArray urn = isoBox("urn ", bigEndian(0, 4) + QByteArray("other", 6) + own.toUtf8() + '\0');
    const QByteArray strange = isoBox("rsrc", bigEndian(0, 4) + own.toUtf8());
    const struct {
        const char* what;
        QString movie;
        QList<QByteArray> entries;
        bool opens;
        const char* handler = nullptr;            // every track's, where set
        std::optional<quint16> descriptionsUse{}; // the entry each sample description names, where set
    } cases[] = {
        {"a Macintosh alias", own, {aliasReference(own)}, false},
        {"a URL", own, {urlReference(own)}, false},
        {"a URN", own, {urn}, false},
        {"an entry of a kind no reader knows", own, {strange}, false},
        {"a URL for the sound track of a movie of sound only", sound, {urlReference(sound)}, false},
        {"a URL ahead of an entry of the movie's own", own, {urlReference(own), selfContainedReference("alis")}, false},
        {"a URL with the self-contained flag", own, {selfContainedReference("url ")}, true},
        {"an alias with the self-contained flag", own, {selfContainedReference("alis")}, true},
        {"a URL that no track uses", own, {selfContainedReference("url "), urlReference(own)}, true},
        {"a URL on tracks of another kind", own, {urlReference(own)}, false, "meta"},
        {"a URL on the track of another kind of a movie of sound only", sound, {urlReference(sound)}, false, "text"},
        {"the movie's own entry on tracks of another kind", own, {selfContainedReference("url ")}, true, "meta"},
        {"a URL, and descriptions naming entry 0", own, {urlReference(own)}, false, nullptr, 0},
        {"a URL, and descriptions naming one past", own, {urlReference(own)}, false, nullptr, 2},
        {"its own entry, and descriptions naming entry 0", own, {selfContainedReference("url ")}, true, nullptr, 0},
        {"its own entry, and descriptions naming one past", own, {selfContainedReference("url ")}, true, nullptr, 2},
        {"descriptions naming its own second entry",
         own,
         {urlReference(own), selfContainedReference("url ")},
         true,
         nullptr,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = withDataReferences(readBytes(c.movie), c.entries);
        if (c.handler)
            changed = withTrackHandlers(changed, c.handler);
        if (c.descriptionsUse)
            changed = withSampleDescriptionsUsing(changed, *c.descriptionsUse);
        ASSERT_FALSE(changed.isEmpty());
        const QString path = dir.filePath(QStringLiteral("referring.mp4"));
        ASSERT_TRUE(writeBytes(path, changed));
        auto file = InputFile::open(path, {});
        if (c.opens) {
            ASSERT_TRUE(file) << file.error().message.toStdString();
            EXPECT_EQ((*file)->context()->nb_streams, c.movie == sound ? 1u : 2u);
            continue;
        }
        if (file) {
            ADD_FAILURE() << "opened with " << (*file)->context()->nb_streams << " streams";
            continue;
        }
        EXPECT_EQ(file.error().code, AVERROR_INVALIDDATA);
        EXPECT_EQ(file.error().message,
                  QStringLiteral("opening %1: Invalid data found when processing input").arg(path));
    }
}

// The header is found where the file's boxes put it, whatever sizes they are written with: the
// media box with a 64-bit size, the header with one, the header after the media box and the
// media box running to the end of the file.
TEST(InputFileTest, TheDataReferenceIsFoundWhateverSizesTheBoxesHave)
{
    QTemporaryDir dir;
    MovieSpec spec = smallMovieWithTheHeaderLast();
    const QString own = dir.filePath(QStringLiteral("own.mp4"));
    ASSERT_TRUE(writeMovie(own, spec));
    spec.fastStart = true;
    const QString headerFirst = dir.filePath(QStringLiteral("header-first.mp4"));
    ASSERT_TRUE(writeMovie(headerFirst, spec));
    const QByteArray elsewhere = withDataReferences(readBytes(own), {urlReference(own)});
    // The header grows by the reference: the samples' offsets no longer point at them, which
    // does not matter to a movie refused for lying elsewhere.
    const QByteArray elsewhereHeaderFirst = withDataReferences(readBytes(headerFirst), {urlReference(own)});
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a 64-bit media box", withTopLevelSize(elsewhere, "mdat", false)},
        {"a 64-bit header", withTopLevelSize(elsewhere, "moov", false)},
        {"a media box to the end of the file", withTopLevelSize(elsewhereHeaderFirst, "mdat", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QStringLiteral("referring.mp4"));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        auto file = InputFile::open(path, {});
        if (file)
            ADD_FAILURE() << "opened with " << (*file)->context()->nb_streams << " streams";
        else
            EXPECT_EQ(file.error().code, AVERROR_INVALIDDATA);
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
