// The clip row over a model of in-memory movies: layout, clicks, trims and reorders, with the
// undo steps and rebuilds each gesture makes.
#include "editor/track/TimelineTrackView.h"

#include "editor/ModelRig.h"
#include "ui/theme/EditorTheme.h"
#include "PointerDrag.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;
using test::PointerDrag;

constexpr double kMid = 30; // the middle of the row's height

struct TrackTest : testing::Test {
    // Movies of 2, 4 and 2 seconds; a 20 s one to trim within.
    ModelRig rig{{{"a.mp4", FakeMovie::of(2)},
                  {"b.mp4", FakeMovie::of(4)},
                  {"c.mp4", FakeMovie::of(2)},
                  {"long.mp4", FakeMovie::of(20)}}};
    int selects = 0;
    std::unique_ptr<TimelineTrackView> track;

    void make(const QStringList& names)
    {
        for (const QString& name : names)
            rig.add(name);
        track = std::make_unique<TimelineTrackView>(*rig.model, 2000, [this] { ++selects; });
        track->show();
    }
    const TimelineClip& clip(int index) const { return rig.model->document().clips().at(index); }
    ClipView* view(int index) const { return track->clipView(clip(index).id); }
    PointerDrag dragOn(int index) const { return PointerDrag(view(index), track.get()); }
    // Settles the builds and then counts from here.
    void mark()
    {
        rig.settle();
        undo0 = rig.model->document().undoCount();
        builds0 = rig.gate->calls;
    }
    int undoSteps() const { return rig.model->document().undoCount() - undo0; }
    int builds()
    {
        rig.settle();
        return rig.gate->calls - builds0;
    }
    int undo0 = 0;
    int builds0 = 0;
};

TEST_F(TrackTest, LaysTheClipsSideBySideAtTheZoom)
{
    make({"a.mp4", "b.mp4"});
    EXPECT_EQ(track->size(), QSize(2000, 60));
    ASSERT_EQ(track->clipViews().size(), 2);
    EXPECT_EQ(view(0)->geometry(), QRect(0, 0, 160, 60));
    EXPECT_EQ(view(1)->geometry(), QRect(160, 0, 320, 60));

    rig.model->playback().setTimelineZoom(40);
    EXPECT_EQ(view(1)->geometry(), QRect(80, 0, 160, 60));

    // A clip trimmed to almost nothing is still 2 points wide.
    rig.model->document().setEnd(clip(0).id, 0.01);
    EXPECT_GE(view(0)->exactWidth(), 2.0);
    EXPECT_EQ(view(0)->width(), 2);
    EXPECT_EQ(view(1)->x(), 2);

    track->setWidth(900);
    EXPECT_EQ(track->width(), 900);
}

TEST_F(TrackTest, AViewKeepsItsClipAcrossMovesAndGoesWithIt)
{
    make({"a.mp4", "b.mp4"});
    ClipView* first = view(0);
    const QUuid id = clip(0).id;
    rig.model->document().moveClip(id, 1);
    EXPECT_EQ(track->clipView(id), first);
    EXPECT_EQ(first->x(), 320);

    rig.model->document().setSelectedClipID(id);
    rig.model->document().deleteSelected();
    EXPECT_EQ(track->clipView(id), nullptr);
    EXPECT_EQ(track->clipViews().size(), 1);
}

TEST_F(TrackTest, AClickSelectsTheClipAndMovesThePlayheadThere)
{
    make({"a.mp4", "b.mp4"});
    rig.model->document().setSelectedClipID(std::nullopt);
    mark();
    QSignalSpy selection(&rig.model->document(), &TimelineDocument::selectionChanged);
    dragOn(1).click({240, kMid});
    EXPECT_EQ(rig.model->document().selectedClipID(), clip(1).id);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 3.0);

    // Again on the selected clip: still selected, the callback runs again, the playhead follows.
    dragOn(1).click({400, kMid});
    EXPECT_EQ(rig.model->document().selectedClipID(), clip(1).id);
    EXPECT_EQ(selects, 2);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 5.0);
    // Clicks are no edits.
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(builds(), 0);
}

TEST_F(TrackTest, AClickPastTheLastClipClearsTheSelectionAndScrubs)
{
    make({"a.mp4", "b.mp4"});
    rig.model->document().setSelectedClipID(clip(0).id);
    PointerDrag(track.get(), track.get()).click({600, kMid});
    EXPECT_EQ(rig.model->document().selectedClipID(), std::nullopt);
    // The model's scrub keeps the playhead within the timeline.
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 6.0);
    EXPECT_EQ(selects, 0);
}

TEST_F(TrackTest, DraggingTheRightHandleTrimsTheEndInOneStep)
{
    make({"long.mp4"});
    rig.model->document().setEnd(clip(0).id, 10); // 800 points at 80
    rig.model->document().setSelectedClipID(clip(0).id);
    mark();
    rig.player->play();
    ASSERT_TRUE(rig.model->playback().isPlaying());
    QSignalSpy history(&rig.model->document(), &TimelineDocument::historyChanged);

    auto drag = dragOn(0);
    drag.press({795, kMid});
    EXPECT_TRUE(view(0)->isTrimming());
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_DOUBLE_EQ(clip(0).end, 10.0);
    // Within 8 points of the end, the end snaps to itself.
    drag.move({793, kMid});
    EXPECT_DOUBLE_EQ(clip(0).end, 10.0);
    drag.move({700, kMid});
    EXPECT_DOUBLE_EQ(clip(0).end, 8.75);
    drag.move({500, kMid});
    EXPECT_DOUBLE_EQ(clip(0).end, 6.25);
    // Past the source's end the model clamps it.
    drag.move({1900, kMid});
    EXPECT_DOUBLE_EQ(clip(0).end, 20.0);
    drag.move({560, kMid});
    EXPECT_EQ(builds(), 0);
    drag.release({560, kMid});

    EXPECT_FALSE(view(0)->isTrimming());
    EXPECT_DOUBLE_EQ(clip(0).end, 7.0);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(builds(), 1);
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(clip(0).end, 10.0);
}

// Ctrl+Z while the handle is still held: the end goes back, the rest of the drag is one step of
// its own, and redo holds nothing half-finished.
TEST_F(TrackTest, AnUndoWhileTheHandleIsHeldLeavesTheRestOfTheTrimItsOwnStep)
{
    make({"long.mp4"});
    rig.model->document().setEnd(clip(0).id, 10); // 800 points at 80
    rig.model->document().setSelectedClipID(clip(0).id);
    mark();

    auto drag = dragOn(0);
    drag.press({795, kMid});
    drag.move({700, kMid});
    ASSERT_DOUBLE_EQ(clip(0).end, 8.75);
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(clip(0).end, 10.0);
    EXPECT_TRUE(view(0)->isTrimming());
    drag.move({500, kMid});
    drag.release({500, kMid});

    EXPECT_DOUBLE_EQ(clip(0).end, 6.25);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_FALSE(rig.model->document().canRedo());
    EXPECT_GE(builds(), 1);
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(clip(0).end, 10.0);
    rig.model->document().redo();
    EXPECT_DOUBLE_EQ(clip(0).end, 6.25);
}

TEST_F(TrackTest, DraggingTheLeftHandleMovesTheStartByThePointersWay)
{
    make({"a.mp4", "long.mp4"});
    rig.model->document().setStart(clip(1).id, 2);
    rig.model->document().setEnd(clip(1).id, 12); // from x = 160 to 960
    rig.model->document().setSelectedClipID(clip(1).id);
    mark();

    auto drag = dragOn(1);
    drag.press({162, kMid});
    drag.move({240, kMid}); // one second in
    EXPECT_DOUBLE_EQ(clip(1).start, 3.0);
    // The clip's left edge stays at 160 while its start changes.
    EXPECT_EQ(view(1)->x(), 160);
    drag.move({80, kMid}); // one second before the edge
    EXPECT_DOUBLE_EQ(clip(1).start, 1.0);
    // Back within 8 points of the edge: the start the drag began with.
    drag.move({165, kMid});
    EXPECT_DOUBLE_EQ(clip(1).start, 2.0);
    // Not below 0, not within 0.05 s of the end.
    drag.move({0, kMid});
    EXPECT_DOUBLE_EQ(clip(1).start, 0.0);
    drag.move({1990, kMid});
    EXPECT_DOUBLE_EQ(clip(1).start, 12 - TimelineDocument::minGap);
    drag.release({1990, kMid});
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(builds(), 1);
}

TEST_F(TrackTest, AMereClickOnAHandleStillMakesOneStepAndOneRebuild)
{
    make({"a.mp4", "b.mp4"});
    rig.model->document().setSelectedClipID(clip(0).id);
    mark();
    const TimelineClip before = clip(0);
    dragOn(0).click({3, kMid});
    EXPECT_EQ(clip(0), before);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(builds(), 1);
    // A handle takes the press: the playhead did not move to it.
    EXPECT_EQ(selects, 0);
}

TEST_F(TrackTest, OnlyTheSelectedClipHasHandles)
{
    make({"a.mp4", "b.mp4"});
    rig.model->document().setSelectedClipID(std::nullopt);
    mark();
    // The unselected clip's edge is a click.
    dragOn(1).click({163, kMid});
    EXPECT_EQ(rig.model->document().selectedClipID(), clip(1).id);
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(selects, 1);
}

TEST_F(TrackTest, OnANarrowClipTheRightHandleTakesThePointer)
{
    make({"a.mp4", "b.mp4"});
    rig.model->document().setEnd(clip(0).id, 0.15); // 12 points
    rig.model->document().setSelectedClipID(clip(0).id);
    mark();
    auto drag = dragOn(0);
    drag.press({4, kMid});
    drag.move({80, kMid});
    drag.release({80, kMid});
    EXPECT_DOUBLE_EQ(clip(0).start, 0.0);
    EXPECT_DOUBLE_EQ(clip(0).end, 1.0);
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(TrackTest, ReorderingMovesTheClipToTheSlotUnderThePointer)
{
    // A (2 s), B (4 s), C (2 s); without A, B's middle is at 2 s and C's at 5 s.
    struct Case {
        double seconds;
        QString order;
    } cases[] = {
        {1.9, "a.mp4 b.mp4 c.mp4"}, {2.0, "b.mp4 a.mp4 c.mp4"}, {4.9, "b.mp4 a.mp4 c.mp4"},
        {5.0, "b.mp4 c.mp4 a.mp4"}, {7.5, "b.mp4 c.mp4 a.mp4"},
    };
    make({"a.mp4", "b.mp4", "c.mp4"});
    for (const Case& c : cases) {
        const QUuid a = clip(0).id;
        ASSERT_EQ(rig.names(), "a.mp4 b.mp4 c.mp4");
        mark();
        ClipView* dragged = view(0);
        PointerDrag drag(dragged, track.get());
        drag.press({40, kMid});
        drag.move({c.seconds * 80, kMid});
        EXPECT_TRUE(dragged->isReordering());
        drag.release({c.seconds * 80, kMid});
        EXPECT_FALSE(dragged->isReordering());
        EXPECT_EQ(rig.names(), c.order) << c.seconds;
        EXPECT_EQ(rig.model->document().selectedClipID(), a);
        EXPECT_EQ(track->clipView(a), dragged);
        EXPECT_EQ(undoSteps(), 1) << c.seconds;
        EXPECT_EQ(builds(), 1) << c.seconds;
        rig.model->document().undo();
    }
    EXPECT_EQ(selects, 0);
}

TEST_F(TrackTest, AReorderDragMakesOneStepAndOneRebuildWhereverItGoes)
{
    make({"a.mp4", "b.mp4", "c.mp4"});
    mark();
    QSignalSpy timeline(&rig.model->document(), &TimelineDocument::timelineChanged);
    rig.player->play();
    ClipView* dragged = view(0);
    PointerDrag drag(dragged, track.get());
    drag.press({40, kMid});
    for (double x : {100.0, 200.0, 420.0, 600.0, 300.0, 20.0})
        drag.move({x, kMid});
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(builds(), 0);
    drag.release({20, kMid});
    // Back where it started: still a step and a rebuild.
    EXPECT_EQ(rig.names(), "a.mp4 b.mp4 c.mp4");
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(builds(), 1);
    // Out to the second slot, the end, the second slot again, and back.
    EXPECT_EQ(timeline.count(), 4);
}

TEST_F(TrackTest, MovingLessThanSixPointsIsAClick)
{
    make({"a.mp4", "b.mp4"});
    mark();
    auto drag = dragOn(0);
    drag.press({40, kMid});
    drag.move({44, kMid + 3});
    EXPECT_FALSE(view(0)->isReordering());
    drag.release({44, kMid + 3});
    EXPECT_EQ(rig.model->document().selectedClipID(), clip(0).id);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(builds(), 0);
}

// Through the window, as the pointer's own events come: the pressed clip keeps the pointer
// while it jumps from slot to slot under it.
TEST_F(TrackTest, ADragThroughTheWindowFollowsTheMovingClip)
{
    make({"a.mp4", "b.mp4", "c.mp4"});
    mark();
    QWindow* window = track->windowHandle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint offset = track->mapTo(track->window(), QPoint());
    const auto at = [&](int x) { return offset + QPoint(x, 30); };
    QTest::mousePress(window, Qt::LeftButton, {}, at(40));
    for (int x : {60, 200, 420, 500})
        QTest::mouseMove(window, at(x));
    EXPECT_EQ(rig.names(), "b.mp4 c.mp4 a.mp4");
    QTest::mouseMove(window, at(200));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(200));
    EXPECT_EQ(rig.names(), "b.mp4 a.mp4 c.mp4");
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(selects, 0);
}

// The colour of the clip's pixel at (x, y) of the row.
QColor pixel(QWidget& track, int x, int y)
{
    return track.grab().toImage().pixelColor(x, y);
}

TEST_F(TrackTest, SelectionShowsTheHandlesAndHoverBrightensOnlyUnselectedClips)
{
    make({"a.mp4", "b.mp4"});
    // Without stills, the filmstrip is the raised surface.
    const QColor plain = pixel(*track, 80, 20);
    EXPECT_EQ(plain, EditorTheme::surfaceHi());
    EXPECT_EQ(pixel(*track, 600, 20), EditorTheme::surface());

    rig.model->document().setSelectedClipID(clip(0).id);
    const QColor handle = pixel(*track, 4, 10);
    EXPECT_GT(handle.blue(), 200);
    EXPECT_LT(handle.red(), 60);
    EXPECT_EQ(pixel(*track, 80, 20), plain);

    QEnterEvent enter({80, 20}, {80, 20}, {80, 20});
    QApplication::sendEvent(view(0), &enter);
    EXPECT_TRUE(view(0)->isHovering());
    EXPECT_EQ(pixel(*track, 80, 20), plain);
    QApplication::sendEvent(view(1), &enter);
    EXPECT_GT(pixel(*track, 240, 20).lightness(), plain.lightness());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view(1), &leave);
    EXPECT_FALSE(view(1)->isHovering());
    EXPECT_EQ(pixel(*track, 240, 20), plain);
}

} // namespace
} // namespace vantrel
