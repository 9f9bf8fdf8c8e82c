// Files named like movies that name other things to read (HLS playlists, a DASH manifest, an
// MP4 whose data reference, an alias or a URL, points at another file) through every road a movie is read on in
// the editor: the library's poster reader, adding to the timeline, dropping on the timeline and
// the player. A playlist is refused as any file that is no movie is, with the same words; none
// makes a request to the test's own server or opens any file but itself.
#include "editor/PreviewModel.h"
#include "editor/track/TimelineDropDelegate.h"
#include "library/VideoLibraryModel.h"
#include "library/VideoPoster.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaPlayer.h"
#include "support/ForeignMovies.h"
#include "support/LocalHttpServer.h"
#include "support/MovieMaker.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel {
namespace {

constexpr int kForeignWaitMs = 30000; // the machine may be busy

// What one road made of a file: its words when it refused the file, "read" when it took it.
using Outcome = QString;
const Outcome kTaken = QStringLiteral("read");

Outcome posterOf(const QString& path)
{
    const auto poster = VideoPosters::load(path, {});
    return poster && poster->image ? kTaken : QStringLiteral("no poster");
}

Outcome addedToTheTimeline(const QString& path)
{
    PreviewModel model(std::nullopt);
    auto result = std::make_shared<std::optional<std::expected<void, QString>>>();
    model.document().addSource(path, std::nullopt, [result](std::expected<void, QString> added) { *result = added; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, kForeignWaitMs))
        return QStringLiteral("no answer");
    return **result ? kTaken : (*result)->error();
}

Outcome droppedOnTheTimeline(const QString& path)
{
    PreviewModel model(std::nullopt);
    // The library's folder is another one: the file comes from elsewhere (the downloads).
    QTemporaryDir recordings;
    VideoLibraryModel library([&recordings] { return recordings.path(); });
    QWidget content;
    TimelineDropDelegate delegate(model, library);
    delegate.install(&content);
    QSignalSpy handled(&delegate, &TimelineDropDelegate::dropHandled);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    if (!delegate.performDrop(data, 0) || !QTest::qWaitFor([&] { return handled.count() == 1; }, kForeignWaitMs))
        return QStringLiteral("not dropped");
    // A refused file is told in the editor's status line too, in the words a click on it in
    // the library gets.
    if (const std::optional<QString> refused = library.errorText()) {
        EXPECT_EQ(model.statusText().toStdString(), refused->toStdString()) << "the status line tells of the refusal";
        EXPECT_TRUE(model.isStatusError());
    }
    return library.errorText().value_or(model.document().clips().isEmpty() ? QStringLiteral("nothing") : kTaken);
}

Outcome played(const QString& path)
{
    auto composition = std::make_shared<media::Composition>();
    media::CompositionTrack& video = composition->addTrack(media::TrackKind::video);
    EXPECT_TRUE(video.insert(path, 0, {media::MediaTime::zero(), media::MediaTime(1, 1)}, media::MediaTime::zero()));
    media::MediaPlayer player;
    QSignalSpy failures(&player, &media::MediaPlayer::failed);
    player.replaceCurrentItem(media::PlayerItem{composition, nullptr, false});
    if (!QTest::qWaitFor([&] { return failures.count() > 0 || player.currentFrame().picture != nullptr; },
                         kForeignWaitMs))
        return QStringLiteral("no answer");
    return failures.isEmpty() ? kTaken : failures.at(0).at(0).toString();
}

struct Road {
    const char* name;
    std::function<Outcome(const QString&)> read;
};
const Road readingRoads[] = {
    {"the poster reader", posterOf},
    {"adding to the timeline", addedToTheTimeline},
    {"dropping on the timeline", droppedOnTheTimeline},
    {"the player", played},
};

bool overwrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ForeignMovieFilesTest : testing::Test {
    test::LocalHttpServer server;
    test::ForeignMovieFolder folder{server.url()};

    // Reads `path` by `road` and checks that nothing but that file was opened and nothing
    // was fetched.
    Outcome readAlone(const Road& road, const QString& path)
    {
        test::OpenWatch recordings(folder.folder());
        test::OpenWatch privateMovies(folder.privateFolder());
        const Outcome outcome = road.read(path);
        for (const QString& name : recordings.opened())
            EXPECT_TRUE(name == QFileInfo(path).fileName() || name == QStringLiteral("."))
                << name.toStdString() << " was opened";
        EXPECT_EQ(privateMovies.opened().join(u' ').toStdString(), "");
        EXPECT_EQ(server.requests().size(), 0u) << server.requests().front().target.toStdString();
        return outcome;
    }

    // Every road refuses `path`, holding `bytes`, as it refuses a text file: with the same words.
    void expectRefusedAsAnyFileThatIsNoMovie(const QString& path, const QByteArray& bytes)
    {
        for (const Road& road : readingRoads) {
            SCOPED_TRACE(road.name);
            ASSERT_TRUE(overwrite(path, bytes));
            const Outcome outcome = readAlone(road, path);
            ASSERT_TRUE(overwrite(path, "this is not a movie\n"));
            const Outcome unreadable = road.read(path);
            EXPECT_NE(unreadable, kTaken);
            EXPECT_EQ(outcome.toStdString(), unreadable.toStdString());
        }
    }
};

TEST_F(ForeignMovieFilesTest, APlaylistNamedAsAMovieIsRefusedAsAnyFileThatIsNoMovieAndFetchesNothing)
{
    ASSERT_TRUE(folder.ready());
    for (const test::ForeignMovie& playlist : folder.playlists()) {
        SCOPED_TRACE(playlist.what);
        expectRefusedAsAnyFileThatIsNoMovie(folder.write(playlist), playlist.bytes);
    }
}

// The words, as the user reads them, for one playlist on the readingRoads that give any.
TEST_F(ForeignMovieFilesTest, TheRefusalSaysTheFileIsNoVideo)
{
    ASSERT_TRUE(folder.ready());
    const QString path = folder.write(folder.playlists().front());
    EXPECT_EQ(readAlone(readingRoads[1], path), QStringLiteral("Could not open talk.mp4 as a video."));
    EXPECT_EQ(readAlone(readingRoads[2], path),
              QStringLiteral("Could not add talk.mp4: Could not open talk.mp4 as a video."));
    EXPECT_TRUE(readAlone(readingRoads[3], path).contains(path));
}

// The entry of a data reference: one naming another file (as a Macintosh alias or as a URL),
// or one that says the samples lie in the movie's own file (as cameras and QuickTime write);
// and, where set, what else is changed in the movie's tracks.
struct Reference {
    const char* name; // the movie's file name
    std::function<QByteArray(const QString& other)> entry;
    std::function<QByteArray(const QByteArray& movie)> tracks = {};
};
// References that leave the movie without its samples: one elsewhere, used by picture and sound
// tracks or by tracks that say they are of another kind, or one whose sample descriptions name
// entry 0, none of the reference's.
const Reference unreadableReferences[] = {
    {"referring.mp4", test::aliasReference},
    {"a-url.mp4", test::urlReference},
    {"a-url-other-kind.mp4", test::urlReference,
     [](const QByteArray& movie) { return test::withTrackHandlers(movie, "meta"); }},
    {"a-url-entry-zero.mp4", test::urlReference,
     [](const QByteArray& movie) { return test::withSampleDescriptionsUsing(movie, 0); }},
};
const Reference referencesHere[] = {
    {"own-url.mp4", [](const QString&) { return test::selfContainedReference("url "); }},
    {"own-alias.mp4", [](const QString&) { return test::selfContainedReference("alis"); }},
    {"own-url-entry-zero.mp4", [](const QString&) { return test::selfContainedReference("url "); },
     [](const QByteArray& movie) { return test::withSampleDescriptionsUsing(movie, 0); }},
};

// A movie whose tracks' data reference is `reference`, naming another file beside it with the
// same samples (FFmpeg reads that file with its data references on): its path.
QString writeReferringMovie(const test::ForeignMovieFolder& folder, const Reference& reference)
{
    test::MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frameRate = 10;
    spec.fastStart = false; // the samples stay where they are when the header grows
    const QString other = QFileInfo(folder.folder() + QStringLiteral("/other.mp4")).absoluteFilePath();
    EXPECT_TRUE(test::writeMovie(other, spec));
    QByteArray referring = test::withDataReferences(contentsOf(other), {reference.entry(other)});
    if (reference.tracks)
        referring = reference.tracks(referring);
    EXPECT_FALSE(referring.isEmpty());
    return folder.write({"a data reference", QString::fromLatin1(reference.name), referring});
}

// Such a movie is read from its own file only, where it has no samples: every road refuses it
// as a file that is no movie, with the same words, instead of taking it as a blank clip.
TEST_F(ForeignMovieFilesTest, AMovieWithADataReferenceToAnotherFileOpensOnlyItselfAndIsUnreadable)
{
    ASSERT_TRUE(folder.ready());
    for (const Reference& reference : unreadableReferences) {
        SCOPED_TRACE(reference.name);
        const QString path = writeReferringMovie(folder, reference);
        expectRefusedAsAnyFileThatIsNoMovie(path, contentsOf(path));
    }
}

// A data reference that says the samples lie in the movie itself is no reference elsewhere:
// every road takes the movie.
TEST_F(ForeignMovieFilesTest, AMovieWhoseDataReferenceIsItsOwnFileIsRead)
{
    ASSERT_TRUE(folder.ready());
    for (const Reference& reference : referencesHere) {
        SCOPED_TRACE(reference.name);
        const QString path = writeReferringMovie(folder, reference);
        for (const Road& road : readingRoads) {
            SCOPED_TRACE(road.name);
            EXPECT_EQ(readAlone(road, path).toStdString(), kTaken.toStdString());
        }
    }
}

// Refused where it is added, it never reaches the timeline, which keeps its clips and still
// builds.
TEST_F(ForeignMovieFilesTest, AMovieWithADataReferenceLeavesTheTimelineAsItWas)
{
    ASSERT_TRUE(folder.ready());
    const QString movie = QFileInfo(folder.privateFolder() + QStringLiteral("/movie.mp4")).absoluteFilePath();
    for (const Reference& reference : unreadableReferences) {
        SCOPED_TRACE(reference.name);
        const QString referring = writeReferringMovie(folder, reference);
        PreviewModel model(std::nullopt);
        const auto add = [&](const QString& path) {
            auto result = std::make_shared<std::optional<std::expected<void, QString>>>();
            model.document().addSource(path, std::nullopt,
                                       [result](std::expected<void, QString> added) { *result = added; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, kForeignWaitMs));
            return result->value_or(std::unexpected(QStringLiteral("no answer")));
        };
        ASSERT_TRUE(add(movie).has_value());
        const auto refused = add(referring);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), QStringLiteral("Could not open %1 as a video.").arg(reference.name));
        EXPECT_EQ(model.document().clips().size(), 1);
        // A change of the timeline builds it again: nothing of the refused movie is in it.
        ASSERT_TRUE(add(movie).has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.playback().isBuilding(); }, kForeignWaitMs));
        EXPECT_EQ(model.statusText(), QStringLiteral("Added movie.mp4"));
        EXPECT_FALSE(model.statusText().startsWith(QStringLiteral("Could not build the timeline")))
            << model.statusText().toStdString();
    }
}

// A movie dropped on the timeline that cannot be opened (a playlist or a Matroska file named as
// an MP4, a movie whose samples lie in another file) is refused in the status line with the
// words the library gives it.
TEST_F(ForeignMovieFilesTest, ARefusedDropSaysSoInTheStatusLine)
{
    ASSERT_TRUE(folder.ready());
    const QString matroska = QFileInfo(folder.folder() + QStringLiteral("/matroska.mp4")).absoluteFilePath();
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=64x48:rate=10:duration=1"), QStringLiteral("-f"),
                      QStringLiteral("matroska"), matroska});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
    }
    QStringList files{folder.write(folder.playlists().front()), matroska};
    for (const Reference& reference : unreadableReferences)
        files.append(writeReferringMovie(folder, reference));
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        SCOPED_TRACE(name.toStdString());
        // The drop is refused, and the status line says so in the library's words.
        const QString refusal = QStringLiteral("Could not add %1: Could not open %1 as a video.").arg(name);
        EXPECT_EQ(droppedOnTheTimeline(path).toStdString(), refusal.toStdString());
    }
}

} // namespace
} // namespace vantrel
