// The editor's player drawing its frames at the size of its view: the backdrop, its rounded
// corners and its shadow drawn at that size come out as the export's full-size frame brought
// down, for the backdrop's compositor and for the standard drawing alike.
#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/MediaPreviewPlayer.h"
#include "timeline/TimelineSource.h"
// The media suite's movies, each written once per test process.
#include "platform/media/MediaFixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vantrel {
namespace {

using media::MediaTime;
using test::MediaFixtures;

// Upper limit for one wait, not for a whole step: previewAt waits once for the seek and once more
// for the frame, so a player that never answers fails the test instead of hanging it.
constexpr int kPreviewWaitMs = 30000;

// The mean of the channels' differences between two pictures of one size, and the share of
// pixels where a channel is off by more than 32.
struct PreviewDifference {
    // The defaults are the worst result there is, so pictures that cannot be compared fail both
    // limits of the test: 255 is not below 3.0 and 1.0 is not below 0.01.
    double mean = 255.0;
    double farShare = 1.0;
};

PreviewDifference previewDifference(const QImage& a, const QImage& b)
{
    // Leaving here for a null picture also keeps the pixel count above zero for the divisions at
    // the end.
    if (a.size() != b.size() || a.isNull())
        return {};
    double sum = 0.0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q));
            const int dg = std::abs(qGreen(p) - qGreen(q));
            const int db = std::abs(qBlue(p) - qBlue(q));
            // The sum runs over three channels, hence the 3 in the final division. A pixel off by
            // 40, 0 and 5 adds 45 here and 1 to `far`; in a 1 × 1 picture that gives a mean of 15
            // and a share of 1.0.
            sum += dr + dg + db;
            far += std::max({dr, dg, db}) > 32 ? 1 : 0;
        }
    const double pixels = static_cast<double>(a.width()) * a.height();
    return {sum / (3.0 * pixels), static_cast<double>(far) / pixels};
}

QImage pictureOf(const PixelBuffer& buffer)
{
    // copy() gives the image pixels of its own, so it can outlive the buffer.
    return buffer.wrapped(QImage::Format_RGB32).copy();
}

// Seeks the player to `at` and gives the frame it shows there.
media::RenderedFrame previewAt(MediaPreviewPlayer& player, MediaTime at)
{
    std::optional<bool> finished;
    player.seek(at, MediaTime::zero(), MediaTime::zero(), [&](bool done) { finished = done; });
    // EXPECT and not ASSERT, here and below: gtest's ASSERT macros return without a value, which
    // does not compile in a function that returns a frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, kPreviewWaitMs));
    EXPECT_TRUE(finished.value_or(false));
    // Without a video composition a seek is done before its frame is drawn.
    const auto landed = [&] {
        const media::RenderedFrame frame = player.mediaPlayer().currentFrame();
        // Accepts a frame that starts at or before `at` by less than a thirtieth of a second. For
        // 0.3 s, a frame at 0.28 lands and one at 0.25 does not, so a frame left from an earlier
        // seek is waited out.
        return frame.picture && frame.time <= at && at - frame.time < MediaTime(1, 30);
    };
    EXPECT_TRUE(QTest::qWaitFor(landed, kPreviewWaitMs));
    // After a timeout this is whatever the player shows, perhaps without a picture, so callers
    // check `picture` before using it.
    return player.mediaPlayer().currentFrame();
}

} // namespace

TEST(PreviewScaleTest, ThePreviewAtItsViewsSizeIsTheExportBroughtDown)
{
    auto landscape = TimelineSource::load(MediaFixtures::main());
    auto portrait = TimelineSource::load(MediaFixtures::portrait());
    ASSERT_TRUE(landscape && portrait);
    // One second of the landscape movie (0.2 to 1.2), then half a second of the portrait one: 1.5
    // s in all, with the change of source at 1.0 s.
    const QList<TimelineClip> twoClips{TimelineClip{QUuid::createUuid(), landscape->id, 0.2, 1.2, false},
                                       TimelineClip{QUuid::createUuid(), portrait->id, 0.0, 0.5, false}};
    const QList<TimelineClip> oneClip{TimelineClip{QUuid::createUuid(), landscape->id, 0.2, 1.2, false}};

    const struct {
        const char* name;
        QList<TimelineClip> clips;
        bool backdrop;
        QSize view;
        // The 1920 × 1080 frame fitted into the view with its shape kept: a 500 × 900 view gives
        // 500 wide and 500 × 1080 / 1920 = 281 high, and 960 × 600 gives 960 × 540.
        QSize expected;
    } cases[] = {
        {"the default backdrop in the bench's view", twoClips, true, QSize(1280, 720), QSize(1280, 720)},
        {"the default backdrop in a tall, small view", twoClips, true, QSize(500, 900), QSize(500, 281)},
        {"two sources over black", twoClips, false, QSize(960, 600), QSize(960, 540)},
        {"one source as it is", oneClip, false, QSize(640, 360), QSize(640, 360)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompositionBuilder::Request request;
        request.clips = c.clips;
        request.sources = SourceIndex({*landscape, *portrait});
        request.backdrop = BackdropStyle::defaultStyle();
        request.backdrop.enabled = c.backdrop;
        auto built = CompositionBuilder::build(request);
        ASSERT_TRUE(built);
        // Makes sure each case takes the drawing path it stands for: the custom compositor with
        // the backdrop, the standard drawing without it.
        ASSERT_EQ(built->videoComposition && built->videoComposition->customCompositor, c.backdrop);

        MediaPreviewPlayer player;
        // Set before the item and the seeks, because previewAt waits for a frame's time and not
        // for its size.
        player.mediaPlayer().setViewSize(c.view);
        player.replaceCurrentItem(PreviewPlayer::Item{built->composition, built->videoComposition, true});
        // The export's reading: an exact read at the full size.
        auto exportFrames = media::FrameRenderer::create(built->composition, built->videoComposition);
        ASSERT_TRUE(exportFrames) << exportFrames.error().message.toStdString();
        ASSERT_EQ((*exportFrames)->frameSize(), QSize(1920, 1080));

        // The second time is 0.1 s before the end: 1.4 falls in the portrait clip of the 1.5 s
        // timeline, 0.9 in the single clip of 1.0 s.
        const double end = c.clips.size() > 1 ? 1.4 : 0.9;
        for (const double seconds : {0.3, end}) {
            SCOPED_TRACE(seconds);
            const media::RenderedFrame shown = previewAt(player, test::seconds(seconds));
            ASSERT_TRUE(shown.picture);
            const QImage preview = pictureOf(*shown.picture);
            ASSERT_EQ(preview.size(), c.expected);
            // Reads at the time of the frame shown, not the time asked for, so both pictures come
            // from the same moment.
            auto full = (*exportFrames)->frameAt(shown.time);
            ASSERT_TRUE(full) << full.error().message.toStdString();
            const QImage broughtDown = pictureOf(**full)
                                           .scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                           .convertToFormat(QImage::Format_RGB32);
            const PreviewDifference difference = previewDifference(preview, broughtDown);
            // Drawing small and scaling down a large drawing round differently, so the match is
            // close but not exact. In a 1280 × 720 picture fewer than 9216 pixels may be far off,
            // which leaves room for edges but not for a shifted picture.
            EXPECT_LT(difference.mean, 3.0);
            EXPECT_LT(difference.farShare, 0.01);
        }
    }
}

TEST(PreviewScaleTest, APausedPreviewIsDrawnAgainAtANewViewSizeAndAtFullSizeWithoutOne)
{
    auto landscape = TimelineSource::load(MediaFixtures::main());
    ASSERT_TRUE(landscape);
    CompositionBuilder::Request request;
    request.clips = {TimelineClip{QUuid::createUuid(), landscape->id, 0.0, 1.0, false}};
    request.sources = SourceIndex({*landscape});
    request.backdrop = BackdropStyle::defaultStyle();
    auto built = CompositionBuilder::build(request);
    ASSERT_TRUE(built);

    MediaPreviewPlayer player;
    player.replaceCurrentItem(PreviewPlayer::Item{built->composition, built->videoComposition, true});
    const media::RenderedFrame first = previewAt(player, test::seconds(0.5));
    ASSERT_TRUE(first.picture);
    EXPECT_EQ(first.picture->width(), 1920) << "without a view, frames are as the export's";

    const auto frameWidth = [&] {
        const media::RenderedFrame frame = player.mediaPlayer().currentFrame();
        // A frame without a picture counts as width 0, which matches none of the steps, so the
        // wait goes on.
        return frame.picture ? frame.picture->width() : 0;
    };
    const struct {
        QSize view;
        int width;
    } steps[] = {{QSize(960, 540), 960}, {QSize(480, 400), 480}, {QSize(), 1920}};
    // The 480 × 400 view is narrower in shape than the frame, so the width decides. The empty
    // QSize takes the view away and brings back the full width.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        player.mediaPlayer().setViewSize(step.view);
        // Nothing seeks or plays in this loop, so a frame of the new width can come only from the
        // change of view size.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameWidth() == step.width; }, kPreviewWaitMs));
        EXPECT_EQ(player.mediaPlayer().currentFrame().time, first.time) << "the same frame, drawn again";
        EXPECT_EQ(player.rate(), 0.0);
    }
}

} // namespace vantrel
