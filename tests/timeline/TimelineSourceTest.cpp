// Loading a movie's properties for the timeline, on files made in the test: the values read,
// the orientation as the file gives it, each way a load fails, a stop that ends it, and the
// file dates that decide whether a clip trims a drawn-in background.
#include "export/BackdropStyle.h"
#include "platform/media/MediaReader.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineSource.h"

#include "support/EditorTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stop_token>

namespace vantrel {
namespace {

using test::MovieSpec;

struct PropertiesCase {
    const char* name;
    MovieSpec spec;
    QSizeF naturalSize;
    double fps;
    bool hasAudio;
};

void PrintTo(const PropertiesCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimelineSourceProperties : public testing::TestWithParam<PropertiesCase> {};

TEST_P(TimelineSourceProperties, AreReadFromTheFile)
{
    const PropertiesCase& c = GetParam();
    test::EditorTestFiles files;
    const QString path = files.movie(QStringLiteral("movie.mp4"), c.spec);

    auto source = TimelineSource::load(path);
    ASSERT_TRUE(source) << source.error().logDescription().toStdString();
    EXPECT_EQ(source->path, QDir::cleanPath(path));
    EXPECT_NEAR(source->duration, c.spec.seconds, 0.1);
    EXPECT_EQ(source->naturalSize, c.naturalSize);
    EXPECT_DOUBLE_EQ(source->nominalFPS, c.fps);
    EXPECT_EQ(source->hasAudio, c.hasAudio);
    EXPECT_TRUE(source->preferredTransform.isIdentity());
    ASSERT_TRUE(source->modified);
    EXPECT_EQ(*source->modified, QFileInfo(path).lastModified());
}

INSTANTIATE_TEST_SUITE_P(
    Movies, TimelineSourceProperties,
    testing::Values(
        PropertiesCase{"fullHdWithATone", {.width = 1920, .height = 1080, .tones = {440.0}}, {1920, 1080}, 30.0, true},
        PropertiesCase{"twoAudioTracks",
                       {.width = 320, .height = 180, .tones = {440.0, 1000.0}},
                       {320, 180},
                       30.0,
                       true},
        PropertiesCase{"oddSides", {.width = 1281, .height = 721, .yuv444 = true}, {1281, 721}, 30.0, false},
        PropertiesCase{"noSound",
                       {.width = 64, .height = 48, .frameRate = 10, .seconds = 0.5, .codec = MovieSpec::Codec::mpeg4},
                       {64, 48},
                       10.0,
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// The display matrix is the orientation as it stands: FFmpeg's quarter turn maps the stored
// picture left of the origin. Placed by its bounding box, the stored top-left marker lands at
// the top right, where the upright frame shows it.
TEST(TimelineSource, AQuarterTurnIsTheDisplayMatrixAsItStands)
{
    test::EditorTestFiles files;
    const QString path = files.movie(QStringLiteral("portrait.mp4"), {.width = 320, .height = 180, .rotation = 90});

    auto source = TimelineSource::load(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->naturalSize, QSizeF(320, 180));
    EXPECT_EQ(source->preferredTransform, QTransform(0, 1, -1, 0, 0, 0));

    const QRectF placed = source->preferredTransform.mapRect(QRectF(QPointF(0, 0), source->naturalSize));
    EXPECT_EQ(placed.size(), QSizeF(180, 320));
    const QTransform upright = source->preferredTransform * QTransform::fromTranslate(-placed.left(), -placed.top());
    const QPointF marker = upright.map(QPointF(test::markerArea(QSize(320, 180)).center()));
    EXPECT_GT(marker.x(), 180 * 0.8);
    EXPECT_LT(marker.y(), 320 * 0.2);

    auto reader = media::MediaReader::open(path);
    ASSERT_TRUE(reader);
    auto frame = (*reader)->frameAt(0.0, {});
    ASSERT_TRUE(frame && *frame);
    ASSERT_EQ((*frame)->size(), QSize(180, 320));
    EXPECT_EQ(test::markerCorner(**frame), test::Corner::topRight);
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

// A copy cut short with its index at the front still opens with the length its header gives;
// one cut before its index (at the end) does not open.
TEST(TimelineSource, ACutOffCopyOpensOnlyWithItsIndex)
{
    test::EditorTestFiles files;
    MovieSpec spec{.width = 320, .height = 180, .seconds = 2.0, .tones = {440.0}};
    const QString front = files.movie(QStringLiteral("front.mp4"), spec);
    spec.fastStart = false;
    const QString back = files.movie(QStringLiteral("back.mp4"), spec);
    ASSERT_FALSE(test::cutShortCopy(front, files.path(QStringLiteral("front-cut.mp4")), 0.5).isEmpty());
    ASSERT_FALSE(test::cutShortCopy(back, files.path(QStringLiteral("back-cut.mp4")), 0.5).isEmpty());

    auto kept = TimelineSource::load(files.path(QStringLiteral("front-cut.mp4")));
    ASSERT_TRUE(kept) << kept.error().logDescription().toStdString();
    EXPECT_NEAR(kept->duration, 2.0, 0.1);
    EXPECT_EQ(kept->naturalSize, QSizeF(320, 180));

    auto lost = TimelineSource::load(files.path(QStringLiteral("back-cut.mp4")));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().errorDescription(), QStringLiteral("Could not open back-cut.mp4 as a video."));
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
        path = files.movie(name, {.width = 0, .tones = {440.0, 1000.0}});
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

// No build of ours drew a background into its recordings, so no file date makes a clip trim
// one: not even a date before the one older builds used as their cutoff.
TEST(TimelineSource, NoFileDateMakesAClipTrimADrawnInBackground)
{
    test::EditorTestFiles files;
    const QString path = files.movie(QStringLiteral("dated.mp4"));
    const QDateTime dates[] = {
        QDateTime(QDate(2026, 9, 11), QTime(23, 59, 59), QTimeZone::utc()),
        QDateTime(QDate(2026, 9, 12), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(2001, 3, 24), QTime(12, 0), QTimeZone::utc()),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), QTimeZone::utc()),
        QDateTime(QDate(1901, 12, 14), QTime(0, 0), QTimeZone::utc()),
    };
    for (const QDateTime& date : dates) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
        }
        auto source = TimelineSource::load(path);
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->modified);
        EXPECT_EQ(*source->modified, date);
        EXPECT_FALSE(TimelineClip::whole(*source).trimsBakedBackdrop);
    }
}

} // namespace
} // namespace vantrel
