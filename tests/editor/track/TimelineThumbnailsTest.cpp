// Stills from a real movie fill the clip's filmstrip once the provider has read them.
#include "editor/track/TimelineTrackView.h"

#include "editor/PreviewModel.h"
#include "editor/engine/ManualPreviewPlayer.h"
#include "support/EditorTestFiles.h"
#include "ui/theme/EditorTheme.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(TimelineThumbnails, StillsOfTheMovieAppearInTheClip)
{
    test::EditorTestFiles files;
    test::MovieSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.frameRate = 10;
    spec.seconds = 2.0;
    spec.codec = test::MovieSpec::Codec::mpeg4;
    const QString path = files.movie(QStringLiteral("film.mp4"), spec);
    PreviewModel::Engine engine;
    engine.player = std::make_unique<ManualPreviewPlayer>();
    PreviewModel model(path, std::move(engine));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.document().isLoadingFirstSource(); }, 15000));
    ASSERT_EQ(model.document().clips().size(), 1) << model.statusText().toStdString();

    // 2 s at 80 points per second: 160 points, two cells.
    TimelineTrackView track(model, 400, {});
    track.show();
    ClipView* clip = track.clipView(model.document().clips().front().id);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->width(), 160);
    // The first look asks for both stills; they arrive later and the clip is painted again.
    EXPECT_EQ(clip->grab().toImage().pixelColor(40, 20), EditorTheme::surfaceHi());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.thumbnails()->cachedCount() == 2; }, 15000));
    const QImage image = clip->grab().toImage();
    for (int x : {40, 120}) {
        const QColor seen = image.pixelColor(x, 20);
        EXPECT_NE(seen, EditorTheme::surfaceHi()) << x;
    }
    EXPECT_EQ(model.thumbnails()->inFlightCount(), 0);
}

} // namespace
} // namespace vantrel
