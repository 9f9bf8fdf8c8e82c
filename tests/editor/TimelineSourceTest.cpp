// Loading a movie's properties for the timeline, on files made in the test: the values read,
// the upright transform, each way a load fails, and a stop that ends it.
#include "editor/TimelineClip.h"
#include "editor/TimelineSource.h"

#include "EditorTestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stop_token>

namespace vantrel {
namespace {

TEST(TimelineSource, LoadsTheMovieProperties)
{
    test::EditorTestFiles files;
    const QString path = files.movie(QStringLiteral("clip.mp4"), 64, 48, 1.0, /*audio=*/true);

    auto source = TimelineSource::load(path);
    ASSERT_TRUE(source) << source.error().logDescription().toStdString();
    EXPECT_EQ(source->path, QDir::cleanPath(path));
    EXPECT_NEAR(source->duration, 1.0, 0.15);
    EXPECT_EQ(source->naturalSize, QSizeF(64, 48));
    EXPECT_DOUBLE_EQ(source->nominalFPS, 10.0);
    EXPECT_TRUE(source->hasAudio);
    EXPECT_TRUE(source->preferredTransform.isIdentity());
    ASSERT_TRUE(source->modified);
    EXPECT_EQ(*source->modified, QFileInfo(path).lastModified());
}

TEST(TimelineSource, AMovieWithoutSoundHasNoAudio)
{
    test::EditorTestFiles files;
    auto source = TimelineSource::load(files.movie(QStringLiteral("silent.mp4")));
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->hasAudio);
}

// A quarter turn keeps the stored size and turns it upright onto the origin.
TEST(TimelineSource, AQuarterTurnGivesAnUprightTransform)
{
    test::EditorTestFiles files;
    auto source = TimelineSource::load(files.movie(QStringLiteral("turned.mp4"), 64, 48, 0.5, false, 90));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->naturalSize, QSizeF(64, 48));
    EXPECT_EQ(source->preferredTransform.mapRect(QRectF(0, 0, 64, 48)), QRectF(0, 0, 48, 64));
    // The stored top-left corner ends at the top right, as a clockwise turn puts it.
    EXPECT_EQ(source->preferredTransform.map(QPointF(0, 0)), QPointF(48, 0));
}

// The same file loaded twice differs only in its id; a path with dot parts is made clean.
TEST(TimelineSource, EachLoadDrawsANewIdAndCleansThePath)
{
    test::EditorTestFiles files;
    const QString path = files.movie(QStringLiteral("twice.mp4"));
    auto first = TimelineSource::load(path);
    auto second = TimelineSource::load(files.folder() + QStringLiteral("/./sub/../twice.mp4"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(second->path, first->path);
    second->id = first->id;
    EXPECT_EQ(*first, *second);
}

struct FailureCase {
    const char* name;
    const char* kind; // "audio", "text", "missing"
    const char* message;
};

class TimelineSourceFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TimelineSourceFailure, FailsWithAMessageForTheUser)
{
    const FailureCase& c = GetParam();
    test::EditorTestFiles files;
    const QString name = QString::fromUtf8(c.name);
    QString path = files.path(name);
    if (QByteArray(c.kind) == "audio")
        path = files.movie(name, 0, 0, 0.5, true);
    else if (QByteArray(c.kind) == "text")
        path = files.textFile(name);

    auto source = TimelineSource::load(path);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().errorDescription(), QString::fromUtf8(c.message));
    EXPECT_FALSE(source.error().logDescription().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, TimelineSourceFailure,
                         testing::Values(FailureCase{"sound.mp4", "audio", "The source file has no video track."},
                                         FailureCase{"notes.mp4", "text", "Could not open notes.mp4 as a video."},
                                         FailureCase{"gone.mp4", "missing", "Could not open gone.mp4 as a video."}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(TimelineSource, AStoppedLoadEndsAtOnce)
{
    test::EditorTestFiles files;
    const QString path = files.movie(QStringLiteral("stopped.mp4"));
    std::stop_source stop;
    stop.request_stop();
    auto source = TimelineSource::load(path, stop.get_token());
    ASSERT_FALSE(source);
    EXPECT_FALSE(source.error().isTimeout());
}

TEST(Timeline, DistinctSourcesInOrderOfFirstUse)
{
    const TimelineSourceID a = TimelineSourceID::make(), b = TimelineSourceID::make(), c = TimelineSourceID::make();
    auto clip = [](TimelineSourceID id) { return TimelineClip{QUuid::createUuid(), id, 0, 1}; };
    EXPECT_EQ(Timeline::distinctSourceIDs({clip(a), clip(b), clip(a), clip(c)}), (QList<TimelineSourceID>{a, b, c}));
    EXPECT_TRUE(Timeline::distinctSourceIDs({}).isEmpty());
}

} // namespace
} // namespace vantrel
