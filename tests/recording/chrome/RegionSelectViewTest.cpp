/*
 * Checks the view in which a region is dragged out, using events sent straight to the widget, so
 * no window has to be shown. A press sets the start point, moves stretch the selection, and the
 * release ends it in either onFinish with the rectangle or onCancel. The size label and the dimmed
 * still picture are checked through static helpers and a grab of the widget.
 */
#include "recording/RegionSelectView.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace vantrel {
namespace {

// What the view has reported since the last reset. A valid drag sets finished and leaves cancels
// at 0, while a rejected one does the opposite.
struct Outcome {
    std::optional<QRectF> finished;
    int cancels = 0;
};

class RegionSelectViewTest : public ::testing::Test {
protected:
    RegionSelectViewTest()
    {
        // The size is set by hand because drags are cut off at the view's edges, so the expected
        // rectangles depend on it.
        view.resize(800, 600);
        view.onFinish = [this](const QRectF& r) { outcome.finished = r; };
        view.onCancel = [this] { ++outcome.cancels; };
    }
    // A whole drag with the left button. The move through the midpoint makes the selection change
    // twice, as it would under a real pointer; for a plain click the points coincide.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QTest::mouseMove(&view, (from + to) / 2);
        QTest::mouseMove(&view, to);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }

    RegionSelectView view;
    Outcome outcome;
};

// Start and end points of a drag in the view's coordinates.
struct DragCase {
    QPoint from;
    QPoint to;
    std::optional<QRectF> expected; // none: the selection is cancelled
};

TEST_F(RegionSelectViewTest, OnlyASelectionLargerThanEightPointsEachWayFinishes)
{
    // Sizes are the difference of the two points, so 100 to 300 is 200 wide, and exactly 8 in
    // either direction is still too small. A drag to (900, 700) is cut to (800, 600), which leaves
    // 100 x 100 from (700, 500).
    const DragCase cases[] = {
        {{100, 100}, {300, 108}, std::nullopt},               // 200 x 8
        {{100, 100}, {300, 109}, QRectF(100, 100, 200, 9)},   // 200 x 9
        {{100, 100}, {108, 300}, std::nullopt},               // 8 x 200
        {{300, 250}, {100, 100}, QRectF(100, 100, 200, 150)}, // dragged up and left
        {{200, 200}, {200, 200}, std::nullopt},               // a plain click
        {{700, 500}, {900, 700}, QRectF(700, 500, 100, 100)}, // stops at the view's edge
        {{50, 50}, {-40, -30}, QRectF(0, 0, 50, 50)},         // and at the other edge
    };
    for (const DragCase& c : cases) {
        // The same view serves all the cases, so the outcome is cleared before each drag.
        outcome = {};
        drag(c.from, c.to);
        if (c.expected) {
            ASSERT_TRUE(outcome.finished.has_value()) << c.from.x() << "," << c.from.y();
            EXPECT_EQ(*outcome.finished, *c.expected);
            EXPECT_EQ(outcome.cancels, 0);
        } else {
            EXPECT_FALSE(outcome.finished.has_value());
            EXPECT_EQ(outcome.cancels, 1);
        }
        // The start point has to be gone after a finish and after a cancel alike, or the next drag
        // would begin with an old one.
        EXPECT_FALSE(view.startPoint().has_value());
    }
}

TEST_F(RegionSelectViewTest, EscapeCancelsAndOtherKeysDoNot)
{
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(outcome.cancels, 0);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(outcome.cancels, 1);
}

TEST_F(RegionSelectViewTest, SizeLabelCutsTowardZeroAndStaysOnScreen)
{
    // The 400.7 tells cutting from rounding, which would give 401.
    EXPECT_EQ(RegionSelectView::sizeText(QSizeF(400.7, 300.2)), QStringLiteral("400 × 300"));
    EXPECT_EQ(RegionSelectView::sizeText(QSizeF(9, 9)), QStringLiteral("9 × 9"));

    const QRectF bounds(0, 0, 800, 600);
    const QSizeF text(60, 16);
    // 6 points above the selection...
    const QRectF above = RegionSelectView::sizeLabelRect(QRectF(100, 200, 50, 50), bounds, text);
    // The label is the text plus 6 points on each side: 60 + 12 = 72 wide and 16 + 12 = 28 high.
    // Its top is 200 - 6 - 28 = 166.
    EXPECT_EQ(above, QRectF(100, 200 - 6 - 28, 72, 28));
    // ...but never above the top of the screen.
    const QRectF top = RegionSelectView::sizeLabelRect(QRectF(100, 10, 50, 50), bounds, text);
    // Here the sum would be 10 - 6 - 28 = -24, so the top stays at 0 and the label reaches into
    // the selection.
    EXPECT_EQ(top.top(), 0);
}

TEST_F(RegionSelectViewTest, DimsAStillPictureOutsideTheSelection)
{
    QImage still(800, 600, QImage::Format_RGB32);
    still.fill(QColor(200, 200, 200));
    RegionSelectView pictured(still);
    pictured.resize(800, 600);
    // There is no release, so the selection from (100, 300) to (400, 500) is still open when the
    // widget is grabbed.
    QTest::mousePress(&pictured, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(&pictured, QPoint(400, 500));

    const QImage shot = pictured.grab().toImage();
    const QColor inside = shot.pixelColor(250, 420);
    const QColor outside = shot.pixelColor(600, 100);
    EXPECT_EQ(inside, QColor(200, 200, 200)) << "the selection shows the screen as it is";
    // 200 x 0.65 = 130; the tolerance leaves room for rounding when the colours are blended.
    EXPECT_NEAR(outside.red(), 130, 3) << "the rest is dimmed by 35 %";
}

} // namespace
} // namespace vantrel
