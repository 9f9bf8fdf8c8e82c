// The player view over the media layer's player: movies made in the test, shown letterboxed
// over black whatever the view's shape, black without a picture.
#include "editor/transport/PlayerLayerView.h"

#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/ManualPreviewPlayer.h"
#include "editor/engine/MediaPreviewPlayer.h"
#include "timeline/TimelineSource.h"
// The media suite's movies, each written once per test process.
#include "platform/media/MediaFixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using media::MediaTime;
using test::MediaFixtures;

// A frame can take a while to come on a busy machine.
constexpr int kFrameWaitMs = 60000;

// 320 × 180, 16:9.
QString wideMovie()
{
    test::MovieSpec spec;
    spec.width = 320;
    spec.height = 180;
    return MediaFixtures::get("wide.mp4", spec);
}

PreviewPlayer::Item itemOf(const QString& path)
{
    auto source = TimelineSource::load(path);
    EXPECT_TRUE(source);
    CompositionBuilder::Request request;
    request.clips = {TimelineClip{QUuid::createUuid(), source->id, 0.0, source->duration, false}};
    request.sources = SourceIndex({*source});
    request.backdrop.enabled = false;
    auto built = CompositionBuilder::build(request);
    EXPECT_TRUE(built);
    return PreviewPlayer::Item{built->composition, built->videoComposition, built->videoComposition != nullptr};
}

bool isBlack(QRgb pixel)
{
    return qRed(pixel) <= 8 && qGreen(pixel) <= 8 && qBlue(pixel) <= 8;
}

int nonBlackPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += isBlack(image.pixel(x, y)) ? 0 : 1;
    return count;
}

// Everything more than a pixel outside `picture` is black; the picture itself is the movie's
// (mid grey for the most part), up to its edges.
void expectLetterbox(const QImage& shot, const QRectF& picture)
{
    const QRectF outer = picture.adjusted(-1.5, -1.5, 1.5, 1.5);
    const QRectF inner = picture.adjusted(2, 2, -2, -2);
    int strayOutside = 0;
    int inside = 0;
    int litInside = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            const bool black = isBlack(shot.pixel(x, y));
            if (!outer.contains(centre))
                strayOutside += black ? 0 : 1;
            else if (inner.contains(centre)) {
                ++inside;
                litInside += black ? 0 : 1;
            }
        }
    EXPECT_EQ(strayOutside, 0);
    EXPECT_GT(litInside, inside * 7 / 10) << litInside << " of " << inside;
    // The picture reaches each of its edges: a row or column just inside each is lit.
    const auto lit = [&](QPoint p) { return !isBlack(shot.pixel(p)); };
    const int midX = qRound(picture.center().x());
    const int midY = qRound(picture.center().y());
    EXPECT_TRUE(lit({midX + 20, qCeil(picture.top()) + 1}));
    EXPECT_TRUE(lit({midX + 20, qFloor(picture.bottom()) - 2}));
    EXPECT_TRUE(lit({qCeil(picture.left()) + 1, midY - 20}));
    EXPECT_TRUE(lit({qFloor(picture.right()) - 2, midY - 20}));
}

struct Shown {
    explicit Shown(const QString& path)
    {
        player.replaceCurrentItem(itemOf(path));
        view.show();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return player.mediaPlayer().currentFrame().picture != nullptr; }, kFrameWaitMs));
    }
    QImage shot(QSize size)
    {
        view.resize(size);
        return view.grab().toImage();
    }
    MediaPreviewPlayer player;
    PlayerLayerView view{player};
};

TEST(PlayerLayerViewTest, AWidePictureIsLetterboxedAndFollowsTheViewsSize)
{
    Shown shown(wideMovie());
    struct Case {
        QSize view;
        QRectF picture;
    };
    // 4:3 and tall views: bars above and below; a very wide one: bars on the sides.
    for (const Case c : {Case{{400, 300}, {0, 37.5, 400, 225}}, Case{{400, 600}, {0, 187.5, 400, 225}},
                         Case{{800, 300}, {400 - 800.0 / 3, 0, 1600.0 / 3, 300}}}) {
        SCOPED_TRACE(testing::Message() << c.view.width() << "x" << c.view.height());
        expectLetterbox(shown.shot(c.view), c.picture);
    }
}

TEST(PlayerLayerViewTest, APortraitPictureHasBarsLeftAndRight)
{
    // 320 × 240 stored, turned to stand 240 × 320.
    Shown shown(MediaFixtures::portrait());
    expectLetterbox(shown.shot({400, 300}), {87.5, 0, 225, 300});
}

TEST(PlayerLayerViewTest, EachNewFrameIsPaintedAndReportedWithItsTime)
{
    Shown shown(wideMovie());
    QSignalSpy painted(&shown.view, &PlayerLayerView::framePainted);
    std::optional<bool> seeked;
    shown.player.seek(MediaTime(300, 600), MediaTime::zero(), MediaTime::zero(), [&](bool done) { seeked = done; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& call : painted)
                if (std::abs(call.at(0).value<MediaTime>().seconds() - 0.5) < 1e-6)
                    return true;
            return false;
        },
        kFrameWaitMs));
    EXPECT_TRUE(seeked.value_or(false));
}

TEST(PlayerLayerViewTest, ThePlayerDrawsItsFramesAtTheViewsSizeUntilTheViewGoes)
{
    MediaPreviewPlayer player;
    const auto frameSize = [&] {
        const media::RenderedFrame frame = player.mediaPlayer().currentFrame();
        return frame.picture ? QSize(frame.picture->width(), frame.picture->height()) : QSize();
    };
    {
        PlayerLayerView view(player);
        view.resize(640, 360);
        view.show();
        // 1920 × 1080.
        player.replaceCurrentItem(itemOf(MediaFixtures::main()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameSize() == QSize(640, 360); }, kFrameWaitMs));
        struct Case {
            QSize view;
            QSize frame;
            QRectF picture;
        };
        for (const Case c :
             {Case{{400, 300}, {400, 225}, {0, 37.5, 400, 225}}, Case{{320, 480}, {320, 180}, {0, 150, 320, 180}}}) {
            SCOPED_TRACE(testing::Message() << c.view.width() << "x" << c.view.height());
            view.resize(c.view);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frameSize() == c.frame; }, kFrameWaitMs));
            expectLetterbox(view.grab().toImage(), c.picture);
        }
    }
    // Nothing shows it smaller any more: frames of the composition's size again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameSize() == QSize(1920, 1080); }, kFrameWaitMs));
}

TEST(PlayerLayerViewTest, NoPictureIsBlack)
{
    const auto expectBlack = [](PlayerLayerView& view) {
        view.resize(320, 240);
        EXPECT_EQ(nonBlackPixels(view.grab().toImage()), 0);
    };
    {
        // A player that makes no pictures.
        ManualPreviewPlayer manual;
        PlayerLayerView view(manual);
        expectBlack(view);
    }
    {
        // The media layer's player without an item.
        MediaPreviewPlayer empty;
        PlayerLayerView view(empty);
        expectBlack(view);
    }
    // An item cleared: black again.
    Shown shown(wideMovie());
    EXPECT_GT(nonBlackPixels(shown.shot({320, 240})), 0);
    shown.player.replaceCurrentItem(std::nullopt);
    EXPECT_EQ(nonBlackPixels(shown.shot({320, 240})), 0);
}

} // namespace
} // namespace vantrel
