/*
 * These tests feed synthetic mouse and key events straight into a capture overlay and check what
 * it reports to its delegate. The fixture pairs a 400 × 300 view with a delegate that only records
 * calls, and its drag helper plays press, move and release while sampling the selection in
 * between. The label tests at the end need no delegate: they call static text and layout functions
 * or read the hint and cursor of a bare view.
 */
#include "screenshots/CaptureOverlayView.h"
#include "screenshots/CaptureOverlayViewDelegate.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

struct RecordingDelegate final : QObject, CaptureOverlayViewDelegate {
    std::vector<QRectF> commits;
    std::vector<QPointF> clicks;
    int toggles = 0, fullscreens = 0, cancels = 0, moves = 0;
    void overlayDidMoveTo(CaptureOverlayView*, QPointF) override { ++moves; }
    void overlayDidCommitRegion(CaptureOverlayView*, QRectF s) override { commits.push_back(s); }
    void overlayDidClickWindowAt(CaptureOverlayView*, QPointF p) override { clicks.push_back(p); }
    void overlayDidToggleMode() override { ++toggles; }
    void overlayDidRequestFullscreen() override { ++fullscreens; }
    void overlayDidCancel() override { ++cancels; }
};

class CaptureOverlayViewTest : public ::testing::Test {
protected:
    CaptureOverlayViewTest() : view(QSizeF(400, 300), ScreenGeometry{QRectF(0, 0, 400, 300), 300})
    {
        // The second argument is the object whose life bounds the delegate's: once it is deleted
        // the view drops the delegate.
        view.setDelegate(&delegate, &delegate);
    }
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        // Built by hand so that the move carries the left button as held, which makes it part of a
        // drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        // Read before the release, because the release resets the selection.
        lastSelection = view.selection();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }
    // Declared before the view, so it is destroyed after it and the view's delegate pointer stays
    // valid throughout.
    RecordingDelegate delegate;
    CaptureOverlayView view;
    QRectF lastSelection;
};

TEST_F(CaptureOverlayViewTest, SelectionLargerThanEightPointsBothWaysCommits)
{
    struct Case {
        QPoint to;
        bool commits;
    };
    // Each drag starts at (100, 100), and both sides must exceed 8: (108, 200) is 100 high but
    // only 8 wide, so it doesn't commit.
    const Case cases[] = {
        {{109, 109}, true},  // 9 × 9
        {{108, 200}, false}, // 8 × 100
        {{200, 108}, false}, // 100 × 8
        {{100, 100}, false}, // a click
    };
    for (const Case& c : cases) {
        delegate.commits.clear();
        drag({100, 100}, c.to);
        EXPECT_EQ(delegate.commits.size(), c.commits ? 1u : 0u) << c.to.x() << "," << c.to.y();
        EXPECT_TRUE(view.selection().isEmpty()) << "the selection resets after every release";
    }
}

TEST_F(CaptureOverlayViewTest, DragBeyondTheEdgeStopsAtTheEdge)
{
    // x is held to 400 and y to 0, so the corners (100, 100) and (400, 0) give a rectangle at
    // (100, 0) of 300 × 100.
    drag({100, 100}, {900, -50});
    EXPECT_EQ(lastSelection, QRectF(100, 0, 300, 100));
    ASSERT_EQ(delegate.commits.size(), 1u);
    EXPECT_EQ(delegate.commits.front(), QRectF(100, 0, 300, 100));
}

TEST_F(CaptureOverlayViewTest, WindowModePressReportsAClickAndNoSelection)
{
    view.setMode(CaptureOverlayMode::window);
    // The click carries the press point; the release at (200, 200) must add neither a second click
    // nor a region.
    drag({50, 60}, {200, 200});
    ASSERT_EQ(delegate.clicks.size(), 1u);
    EXPECT_EQ(delegate.clicks.front(), QPointF(50, 60));
    EXPECT_TRUE(delegate.commits.empty());
}

TEST_F(CaptureOverlayViewTest, KeysReachTheDelegate)
{
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&view, Qt::Key_Space);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(delegate.fullscreens, 2);
    EXPECT_EQ(delegate.toggles, 1);
    EXPECT_EQ(delegate.cancels, 1);
}

TEST_F(CaptureOverlayViewTest, NothingReachesADelegateThatIsGone)
{
    // The owner is separate from the delegate, so `other` is still alive to show that its counter
    // stayed at 0.
    auto* owner = new QObject;
    RecordingDelegate other;
    view.setDelegate(&other, owner);
    delete owner;
    EXPECT_FALSE(view.hasDelegate());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(other.cancels, 0);
}

TEST(CaptureOverlayViewLabels, SizeLabelTruncatesTowardZero)
{
    EXPECT_EQ(CaptureOverlayView::sizeLabelText(QRectF(0, 0, 320.9, 200.2)), QStringLiteral("320 × 200"));
}

TEST(CaptureOverlayViewLabels, LabelBoxSitsAboveTheHighlightAndNeverLeavesTheTop)
{
    // A pane 900 points high and a label text 16 high: the box is 28 high.
    const QRectF bounds(0, 0, 1440, 900);
    // The box adds 12 to the text each way, 62 × 28 here. With the gap of 6, a top at 400 gives
    // 400 - 6 - 28 = 366, while a top at 10 would give -24 and is held at 0.
    const QSizeF text(50, 16);
    // Highlight top 10 from the top edge: the box is pushed down to the view's top.
    EXPECT_EQ(CaptureOverlayView::labelBox(QRectF(30, 10, 200, 300), text, bounds), QRectF(30, 0, 62, 28));
    // Highlight top at 400: the box ends 6 above it.
    EXPECT_EQ(CaptureOverlayView::labelBox(QRectF(30, 400, 200, 300), text, bounds), QRectF(30, 366, 62, 28));
}

TEST(CaptureOverlayViewLabels, HintFollowsModeUnlessOverridden)
{
    CaptureOverlayView view(QSizeF(100, 100), ScreenGeometry{});
    EXPECT_EQ(view.currentHint(), CaptureOverlayView::modeHint(CaptureOverlayMode::region));
    view.setMode(CaptureOverlayMode::window);
    EXPECT_EQ(view.currentHint(), CaptureOverlayView::modeHint(CaptureOverlayMode::window));
    view.setHintOverride(CaptureOverlayView::noWindowHint());
    EXPECT_EQ(view.currentHint(), QStringLiteral("No window here · hover another one · Esc cancels"));
    // The override replaces only the text; the cursor still follows the mode.
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    view.setMode(CaptureOverlayMode::region);
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
}

} // namespace
} // namespace vantrel
