// The editor window opened on a real movie: once the stills of the first clip have been read,
// its filmstrip is filled from end to end, with no cell left on the empty clip colour.
#include "editor/window/PreviewWindow.h"

#include "editor/PreviewModel.h"
#include "editor/engine/ManualPreviewPlayer.h"
#include "editor/engine/ThumbnailProvider.h"
#include "editor/track/TimelineGeometry.h"
#include "editor/track/TimelineTrackView.h"
#include "editor/window/PreviewView.h"
#include "library/VideoLibraryModel.h"
#include "ui/theme/EditorTheme.h"

#include "support/EditorTestFiles.h"

#include <QDebug>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(EditorWindowThumbnails, TheFirstClipIsFilledWithStillsOnceTheyAreRead)
{
    test::EditorTestFiles files;
    test::MovieSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.seconds = 5.0;
    const QString path = files.movie(QStringLiteral("recording.mp4"), spec);
    VideoLibraryModel library{[&] { return files.folder(); }};
    PreviewModel::Engine engine;
    engine.player = std::make_unique<ManualPreviewPlayer>();
    auto owned = std::make_unique<PreviewModel>(path, std::move(engine));
    PreviewModel& model = *owned;
    PreviewWindow window(std::move(owned), library);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.document().isLoadingFirstSource(); }, 15000));
    ASSERT_EQ(model.document().clips().size(), 1) << model.statusText().toStdString();

    const QList<ClipView*> views = window.view()->track()->clipViews();
    ASSERT_EQ(views.size(), 1);
    ClipView* clip = views.front();
    const TimelineClip& first = model.document().clips().front();
    const auto cells = TimelineGeometry::filmstripCells(clip->exactWidth(), first.start, first.end);
    ASSERT_GT(cells.size(), 1);
    // Every cell of the clip, all in view, asks for its still on the window's first paints.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.thumbnails()->cachedCount() == cells.size(); }, 15000))
        << model.thumbnails()->cachedCount() << " of " << cells.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.thumbnails()->inFlightCount() == 0; }, 15000));
    // What the window shows, not a fresh paint: a clip that was not painted again after its
    // stills came keeps its empty cells on screen.
    const QPoint origin = clip->mapTo(&window, QPoint(0, 0));
    const auto emptyCells = [&] {
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        QList<int> empty;
        for (const auto& cell : cells) {
            // Near the top, clear of the length label and of the handles.
            const int x = int(cell.x + cell.width / 2);
            if (shown.pixelColor(origin + QPoint(x, 10)) == EditorTheme::surfaceHi())
                empty.append(x);
        }
        return empty;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return emptyCells().isEmpty(); }, 15000))
        << "empty cells at " << QDebug::toString(emptyCells()).toStdString();
}

} // namespace
} // namespace vantrel
