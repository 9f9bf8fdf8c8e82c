/*
 * Checks the dashed frame that marks a recorded region. The indicator builds it from four strip
 * windows lying outside the region, in the order top, bottom, left, right, and update() shows,
 * moves or removes them. The tests compare the strips' geometry, click through them with xdotool
 * and grab the screen to look at the pixels. A plain green window serves as the background that
 * receives the clicks and shows in the grab.
 */
#include "ChromeSession.h"

#include "recording/RegionIndicator.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::num;
using test::waitFor;
using test::xdotool;

// A plain window that counts the presses it gets.
class PressTarget final : public QWidget {
public:
    // Bypassing the window manager keeps the window unframed and exactly where setGeometry() puts
    // it, which the fixed click and pixel positions rely on.
    PressTarget() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        // The grab test compares pixels with exactly this colour, so the two have to be changed
        // together.
        p.setColor(QPalette::Window, QColor(40, 160, 40));
        setPalette(p);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Holds the indicator and the primary screen's rectangle; the tests give their positions relative
// to it, so they also hold when the screen does not start at 0, 0.
class RegionIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(test::closeDesktopMenus());
        screen = QGuiApplication::primaryScreen()->geometry();
    }
    void TearDown() override
    {
        indicator.hide();
        test::drainEvents();
    }
    // Waits until the strips in use are on the display. Missing and hidden strips are skipped,
    // because one clipped away at the screen's edge is never exposed and would make the wait time
    // out. Call it after update(); with no visible strip it succeeds at once.
    bool exposed()
    {
        return waitFor([this] {
            for (QWidget* strip : indicator.strips())
                if (strip && strip->isVisible() && !strip->windowHandle()->isExposed())
                    return false;
            return true;
        });
    }

    QRect screen;
    RegionIndicator indicator;
};

TEST_F(RegionIndicatorTest, TheBorderLiesJustOutsideTheRegion)
{
    const QRectF region(screen.left() + 200, screen.top() + 150, 300, 150);
    indicator.update(region);
    ASSERT_TRUE(indicator.isShown());
    EXPECT_EQ(indicator.currentRect(), region);
    const QRect inner = region.toRect();
    // The ring is what lies between the region and the same rectangle grown by the border's width
    // on each side.
    const QRect outer = inner.adjusted(-RegionIndicator::borderWidth, -RegionIndicator::borderWidth,
                                       RegionIndicator::borderWidth, RegionIndicator::borderWidth);
    QRegion covered;
    for (QWidget* strip : indicator.strips()) {
        ASSERT_NE(strip, nullptr);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_FALSE(strip->geometry().intersects(inner)) << "no strip covers the recorded pixels";
        EXPECT_TRUE(outer.contains(strip->geometry()));
        covered += strip->geometry();
    }
    // The strips have already been checked to stay inside the outer rectangle and off the inner
    // one, so equality here means that no gap is left, corners included. Strips overlapping each
    // other would not show, as a union hides that.
    EXPECT_EQ(covered, QRegion(outer) - QRegion(inner)) << "the strips close the ring";
}

TEST_F(RegionIndicatorTest, SameRectangleDoesNothingAndANewOneMovesTheSameStrips)
{
    indicator.update(QRectF(screen.left() + 100, screen.top() + 100, 200, 100));
    // A copy of the pointers, so the later comparisons tell moved strips from newly built ones.
    const auto first = indicator.strips();
    const QRect topBefore = first[0]->geometry();
    indicator.update(QRectF(screen.left() + 100, screen.top() + 100, 200, 100));
    EXPECT_EQ(indicator.strips(), first);
    EXPECT_EQ(first[0]->geometry(), topBefore);

    indicator.update(QRectF(screen.left() + 300, screen.top() + 200, 250, 120));
    EXPECT_EQ(indicator.strips(), first) << "moved, not rebuilt";
    // The top strip starts a border's width to the left of the region as well as above it, so it
    // covers the corner.
    EXPECT_EQ(first[0]->geometry().topLeft(), QPoint(screen.left() + 300 - RegionIndicator::borderWidth,
                                                     screen.top() + 200 - RegionIndicator::borderWidth));

    // An empty optional takes the frame down, and strips() then hands out null pointers, so
    // callers have to check them.
    indicator.update(std::nullopt);
    EXPECT_FALSE(indicator.isShown());
    EXPECT_FALSE(indicator.currentRect().has_value());
    for (QWidget* strip : indicator.strips())
        EXPECT_EQ(strip, nullptr);
}

TEST_F(RegionIndicatorTest, ClippedToTheScreenAtItsEdges)
{
    // A region in the screen's top-left corner: no room above or to the left.
    indicator.update(QRectF(screen.left(), screen.top(), 300, 200));
    const auto strips = indicator.strips();
    // A strip with no room left is hidden but still exists, unlike after an update without a
    // region, where the pointers are null.
    EXPECT_FALSE(strips[0]->isVisible()) << "top";
    EXPECT_FALSE(strips[2]->isVisible()) << "left";
    EXPECT_TRUE(strips[1]->isVisible()) << "bottom";
    EXPECT_TRUE(strips[3]->isVisible()) << "right";
    for (QWidget* strip : strips) {
        if (strip->isVisible()) {
            // The bottom strip would start left of the screen by the border's width, so it has to
            // be cut to fit.
            EXPECT_TRUE(screen.contains(strip->geometry()));
        }
    }
}

TEST_F(RegionIndicatorTest, ClicksOnTheBorderReachTheWindowBelow)
{
    PressTarget target;
    // The target spans 80 to 480 across and 80 to 380 down, so the whole region at 150 and the
    // border around it lie over it.
    target.setGeometry(QRect(screen.topLeft() + QPoint(80, 80), QSize(400, 300)));
    target.show();
    ASSERT_TRUE(waitFor([&] { return target.windowHandle()->isExposed(); }));

    const QRectF region(screen.left() + 150, screen.top() + 150, 200, 100);
    indicator.update(region);
    ASSERT_TRUE(exposed());
    // Puts the top strip above the target for certain; if it were below, the click would reach the
    // target anyway and prove nothing.
    indicator.strips()[0]->raise();
    test::drainEvents();

    // The middle of the top strip, then a point inside the region.
    const QPoint onBorder(screen.left() + 250, screen.top() + 150 - 2);
    ASSERT_TRUE(xdotool({"mousemove", num(onBorder.x()), num(onBorder.y()), "click", "1"}));
    // Waiting for exactly one press before the second click keeps the two apart, so a border that
    // swallowed its click cannot be covered by the other.
    ASSERT_TRUE(waitFor([&] { return target.presses == 1; }));
    ASSERT_TRUE(xdotool({"mousemove", num(screen.left() + 250), num(screen.top() + 200), "click", "1"}));
    ASSERT_TRUE(waitFor([&] { return target.presses == 2; }));
}

TEST_F(RegionIndicatorTest, AGrabOfTheRegionDoesNotSeeTheBorder)
{
    PressTarget backdrop;
    backdrop.setGeometry(QRect(screen.topLeft() + QPoint(50, 50), QSize(500, 400)));
    backdrop.show();
    ASSERT_TRUE(waitFor([&] { return backdrop.windowHandle()->isExposed(); }));

    const QRect region(screen.left() + 150, screen.top() + 150, 200, 100);
    indicator.update(QRectF(region));
    ASSERT_TRUE(exposed());
    // Once the strips are painted, accent dashes run along the region's top edge.
    QImage around;
    // Exposed does not yet mean painted, so the screen is grabbed again and again until one accent
    // pixel shows. The grab has a margin of 10, which puts the region's corner at (10, 10) and the
    // row just above it at 9. The last grab stays in the image for the checks below.
    ASSERT_TRUE(waitFor([&] {
        around = QGuiApplication::primaryScreen()
                     ->grabWindow(0, region.left() - 10, region.top() - 10, region.width() + 20, region.height() + 20)
                     .toImage();
        for (int x = 10; x < 10 + region.width(); ++x) {
            const QColor c = around.pixelColor(x, 10 - 1);
            if (c.blue() > 200 && c.red() < 60)
                return true;
        }
        return false;
    }));
    // Just outside the region: accent dashes next to it, a dark line outside them.
    int dashes = 0;
    // Black pixels between the dashes in the row next to the region.
    int gaps = 0;
    for (int x = 10; x < 10 + region.width(); ++x) {
        const QColor c = around.pixelColor(x, 10 - 1);
        if (c.blue() > 200 && c.red() < 60)
            ++dashes;
        else if (c == QColor(Qt::black))
            ++gaps;
        // Three rows out the line is black along the whole edge, with no dashes.
        EXPECT_EQ(around.pixelColor(x, 10 - 3), QColor(Qt::black));
    }
    EXPECT_GT(dashes, region.width() / 2);
    EXPECT_GT(gaps, region.width() / 6);
    // With a region 200 wide, more than 100 pixels have to be dashes and more than 33 gaps. The
    // sum leaves no room for a third colour, such as the green of the window below.
    EXPECT_EQ(dashes + gaps, region.width());
    // The region itself, edge to edge: only the window below.
    const QImage inside = around.copy(10, 10, region.width(), region.height());
    // Counts pixels that differ from the backdrop. One is enough to fail, since it would end up in
    // the recording.
    int foreign = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            if (inside.pixelColor(x, y) != QColor(40, 160, 40))
                ++foreign;
    EXPECT_EQ(foreign, 0);
}

} // namespace
} // namespace vantrel
