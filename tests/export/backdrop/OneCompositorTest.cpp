// One compositor for every reader: the editor's player and an exact read of the frame
// renderer (the way the export reads) give the same backdrop frame at the same time.
#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/MediaPreviewPlayer.h"
#include "timeline/TimelineSource.h"
// The media suite's movies, each written once per test process.
#include "platform/media/MediaFixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace vantrel {
namespace {

using media::MediaTime;
using test::MediaFixtures;

TEST(OneCompositorTest, ThePlayersFrameAndTheExactReadAreByteIdentical)
{
    auto landscape = TimelineSource::load(MediaFixtures::main());
    auto portrait = TimelineSource::load(MediaFixtures::portrait());
    ASSERT_TRUE(landscape && portrait);
    CompositionBuilder::Request request;
    request.clips = {TimelineClip{QUuid::createUuid(), landscape->id, 0.2, 1.2, false},
                     TimelineClip{QUuid::createUuid(), portrait->id, 0.0, 0.5, false}};
    request.sources = SourceIndex({*landscape, *portrait});
    request.backdrop = BackdropStyle::defaultStyle();
    auto built = CompositionBuilder::build(request);
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->videoComposition && built->videoComposition->customCompositor);

    MediaPreviewPlayer player;
    player.replaceCurrentItem(PreviewPlayer::Item{built->composition, built->videoComposition, true});
    auto exact = media::FrameRenderer::create(built->composition, built->videoComposition);
    ASSERT_TRUE(exact) << exact.error().message.toStdString();

    // In the landscape clip, and in the portrait one after it.
    for (const MediaTime at : {MediaTime(300, 600), MediaTime(780, 600)}) {
        std::optional<bool> finished;
        player.seek(at, MediaTime::zero(), MediaTime::zero(), [&](bool done) { finished = done; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 30000));
        ASSERT_TRUE(*finished);
        const media::RenderedFrame shown = player.mediaPlayer().currentFrame();
        ASSERT_TRUE(shown.picture);
        auto read = (*exact)->frameAt(shown.time);
        ASSERT_TRUE(read) << read.error().message.toStdString();
        const PixelBuffer& a = *shown.picture;
        const PixelBuffer& b = **read;
        ASSERT_EQ(a.width(), 1920);
        ASSERT_EQ(a.height(), 1080);
        ASSERT_EQ(b.width(), a.width());
        ASSERT_EQ(b.height(), a.height());
        for (int y = 0; y < a.height(); ++y)
            ASSERT_EQ(std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4), 0) << "row " << y;
        // The backdrop is drawn: the top-left corner is the midnight gradient's top, not black.
        const QRgb corner = reinterpret_cast<const QRgb*>(a.row(0))[0];
        EXPECT_NEAR(qRed(corner), 33, 3);
        EXPECT_NEAR(qBlue(corner), 56, 3);
    }
}

} // namespace
} // namespace vantrel
