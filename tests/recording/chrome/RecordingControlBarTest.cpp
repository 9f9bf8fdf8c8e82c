/*
 * Checks where the recording bar is placed and how its window behaves on a real X display. The
 * placement test works on plain rectangles, while the fixture holds a bar together with the
 * coordinator and hot keys that show() needs. Some input goes straight to a widget through QTest
 * and takes effect at once; other input goes through the X server with xdotool, so its result has
 * to be waited for. Clicks come back through the bar's actions as counters in the fixture.
 */
#include "ChromeSession.h"

#include "annotation/screen/AnnotationController.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingControlBarView.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingHotKeys.h"
#include "shell/AnnotationLiveDrawing.h"
#include "support/ManualClock.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include <optional>

namespace vantrel {
namespace {

using test::waitFor;

// One call of placement(): the region to keep clear of, if there is one, and the bar's expected
// top-left corner. The name is printed when a case fails.
struct PlacementCase {
    const char* name;
    std::optional<QRectF> avoid;
    QPointF expected;
};

// The order of the candidates shows in the numbers: the usual place, then above the region, below
// it, to its left and to its right, with a gap of 8 points. If none of them fits, the bar goes to
// the usual place and covers the region.
TEST(RecordingControlBarPlacement, TopCentreUnlessItCoversTheRecordedRegion)
{
    const QRectF frame(0, 0, 1920, 1080);
    const QRectF available(0, 30, 1920, 1050); // a panel 30 points high at the top
    // Half of the 1920 points minus half of the bar's 386 gives 767. The usual top, 42, is the
    // available area's top at 30 plus a margin of 12, so the bar spans 42 to 86.
    const double left = 960 - 193;
    // A region starting at 80 overlaps that span, so the bar moves up to 80 - 8 - 44 = 28. That is
    // above the available area's top at 30 but still inside the frame, so the frame is the limit
    // here. A region starting at 0 would need -52, so the bar goes below it, to 500 + 8. With the
    // full-height region at 600 there is room on both sides, and the left wins.
    const PlacementCase cases[] = {
        {"no region", std::nullopt, {left, 42}},
        {"region elsewhere", QRectF(0, 500, 300, 300), {left, 42}},
        {"region below the bar: the bar stays", QRectF(700, 100, 500, 400), {left, 42}},
        {"region under the bar: above it", QRectF(700, 80, 500, 400), {left, 80 - 8 - 44}},
        {"region from the top: below it", QRectF(500, 0, 900, 500), {left, 508}},
        {"full height, room to the left", QRectF(600, 0, 900, 1080), {600 - 8 - 386, 42}},
        {"full height, room to the right", QRectF(100, 0, 900, 1080), {1008, 42}},
        {"the whole screen: the usual place", frame, {left, 42}},
    };
    for (const PlacementCase& c : cases) {
        const QRectF place = RecordingControlBar::placement(available, frame, c.avoid);
        EXPECT_EQ(place.topLeft(), c.expected) << c.name;
        EXPECT_EQ(place.size(), QSizeF(386, 44)) << c.name;
        // A region that fills the frame leaves no place outside it, so that case is exempt from
        // the overlap check.
        if (c.avoid && c.avoid != frame) {
            EXPECT_FALSE(place.intersects(*c.avoid)) << c.name;
        }
    }
}

// Owns a bar and what it is shown with. The members are built in the order they are declared and
// destroyed in reverse, so the order below matters.
class RecordingControlBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks into a
        // desktop that still has a menu open.
        ASSERT_TRUE(test::closeDesktopMenus());
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so events that follow from hiding the
        // bar are handled while the coordinator, hot keys and counters still exist.
        bar.hide();
        test::drainEvents();
    }
    RecordingControlBar::Actions actions()
    {
        // Only the start and close buttons are clicked in these tests, so the other actions stay
        // empty. The lambdas hold the fixture's address and count into its members.
        return {.toggle = [this] { ++toggles; },
                .pause = {},
                .resume = {},
                .stop = {},
                .discard = {},
                .dismiss = [this] { ++dismissals; }};
    }
    QScreen* screen() const { return QGuiApplication::primaryScreen(); }

    test::TempDefaults temp;
    test::AppServices services;
    // The coordinator runs on the system clock, while the bar gets the manual one, which no test
    // here advances.
    RecordingCoordinator coordinator{Clock::system(), services.preferences, services.telemetry, services.countdown};
    RecordingHotKeys hotKeys{coordinator};
    test::ManualClock clock;
    int toggles = 0;
    int dismissals = 0;
    // Declared last, so the counters and the clock exist before actions() and the constructor use
    // them, and the bar goes away before they do.
    RecordingControlBar bar{actions(), clock};
};

TEST_F(RecordingControlBarTest, ShowsAtTheTopCentreOfTheAvailableAreaWithoutTakingFocus)
{
    bar.show(coordinator, hotKeys, nullptr, screen());
    ASSERT_TRUE(bar.isShown());
    QWidget* window = bar.window();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    // The available area leaves out panels, so the expected top is its own top plus 12, not the
    // screen's.
    const QRect available = screen()->availableGeometry();
    // On a busy machine the window system may answer the placement a moment after the exposure.
    EXPECT_TRUE(waitFor([&] {
        // The centre may be off by one pixel, because QRect has whole coordinates and an odd
        // leftover width cannot be split evenly.
        return window->geometry().top() == available.top() + 12
               && std::abs(window->geometry().center().x() - available.center().x()) <= 1;
    })) << window->geometry().x()
        << "," << window->geometry().y();
    EXPECT_EQ(window->size(), QSize(386, 44));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_NE(QApplication::activeWindow(), window);
    EXPECT_FALSE(window->mask().isEmpty()) << "round corners through a window shape";
    // The corner pixel lies outside the shape and the middle of the 386 x 44 bar, (193, 22), lies
    // inside it.
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window->mask().contains(QPoint(193, 22)));

    // The face follows the coordinator.
    ASSERT_NE(bar.view(), nullptr);
    EXPECT_FALSE(bar.view()->showsRecordingFace());
    EXPECT_EQ(bar.view()->hotKeyLabel()->text(), hotKeys.recordHotKey().display);
    // Changing the coordinator's settings has to reach the label without another show() and
    // without waiting for events.
    RecordingSettings settings = coordinator.settings();
    settings.captureMode = CaptureMode::window;
    coordinator.setSettings(settings);
    EXPECT_EQ(bar.view()->modeLabel()->text(), label(CaptureMode::window));
}

TEST_F(RecordingControlBarTest, ADraggedBarJumpsBackOnTheNextShowWithTheSameContent)
{
    bar.show(coordinator, hotKeys, nullptr, screen());
    QWidget* window = bar.window();
    RecordingControlBarView* view = bar.view();
    // Where the bar put itself; while the window manager frames the new window, Qt may report
    // another position for a moment, so the drag starts once the window is back there.
    const QPoint home = window->pos();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle()->isExposed() && window->pos() == home; }));
    // The wait after the move matters: a second show() before the window has arrived could find it
    // still at home and prove nothing.
    window->move(home + QPoint(-300, 400));
    ASSERT_TRUE(waitFor([&] { return window->pos() == home + QPoint(-300, 400); }));
    // Showing the same content again keeps the window and the view, so pointers to them stay
    // valid, but it places the bar anew.
    bar.show(coordinator, hotKeys, nullptr, screen());
    EXPECT_EQ(bar.window(), window);
    EXPECT_EQ(bar.view(), view);
    EXPECT_EQ(window->pos(), home);
}

TEST_F(RecordingControlBarTest, StepsOutsideARecordedRegionItWouldCover)
{
    const QRect frame = screen()->geometry();
    // The region starts 20 points below the screen's top. Above it the bar would need 20 - 8 - 44
    // = -32, which is off the screen, so it goes 8 points below the region's bottom edge.
    const QRectF region(frame.left() + 400, frame.top() + 20, 600, 400);
    bar.show(coordinator, hotKeys, nullptr, screen(), region);
    EXPECT_FALSE(QRectF(bar.window()->geometry()).intersects(region));
    EXPECT_EQ(bar.window()->geometry().top(), qRound(region.bottom()) + 8);
}

TEST_F(RecordingControlBarTest, CloseButtonDismissesThenHides)
{
    bar.show(coordinator, hotKeys, nullptr, screen());
    ASSERT_TRUE(waitFor([&] { return bar.window()->windowHandle()->isExposed(); }));
    // The view is gone as soon as the click returns, so pointers taken from view() before a close
    // must not be used afterwards.
    QTest::mouseClick(bar.view()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(bar.isShown());
    EXPECT_EQ(bar.view(), nullptr);
    test::drainEvents();

    // The next show builds a fresh bar.
    bar.show(coordinator, hotKeys, nullptr, screen());
    ASSERT_TRUE(bar.isShown());
    // The bar object outlives its window and hands the same actions to the new view, so the start
    // button still counts.
    QTest::mouseClick(bar.view()->startButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
}

TEST_F(RecordingControlBarTest, FirstRealClickOnTheBarActs)
{
    // QTest would deliver the click directly to the button. Here it passes through the X server,
    // which also shows that a window that refuses focus acts on its first click instead of losing
    // it to activation.
    bar.show(coordinator, hotKeys, nullptr, screen());
    ASSERT_TRUE(waitFor([&] { return bar.window()->windowHandle()->isExposed(); }));
    const QAbstractButton* start = bar.view()->startButton();
    // Exposure of the window is not enough for a real click; the button itself has to be on the
    // screen at the point where the pointer will press.
    ASSERT_TRUE(test::waitUntilShownOnScreen(bar.view()->startButton()));
    const QPoint centre = start->mapToGlobal(start->rect().center());
    ASSERT_TRUE(test::xdotool({"mousemove", test::num(centre.x()), test::num(centre.y()), "click", "1"}));
    ASSERT_TRUE(waitFor([&] { return toggles == 1; }))
        << "bar at " << bar.window()->geometry().x() << "," << bar.window()->geometry().y() << " click at "
        << centre.x() << "," << centre.y() << " active " << (QApplication::activeWindow() != nullptr) << " popup "
        << (QApplication::activePopupWidget() != nullptr) << " grabber " << (QWidget::mouseGrabber() != nullptr);
}

// The bar never becomes the active window, yet the pointer resting on one of its icon
// buttons shows that button's tooltip, as on any window.
TEST_F(RecordingControlBarTest, AnIconButtonShowsItsTooltipThoughTheBarIsNeverActive)
{
    bar.show(coordinator, hotKeys, nullptr, screen());
    ASSERT_TRUE(waitFor([&] { return bar.window()->windowHandle()->isExposed(); }));
    QAbstractButton* close = bar.view()->closeButton();
    ASSERT_TRUE(test::waitUntilShownOnScreen(close));
    // Qt shows no tooltip for an empty text, so without this check a missing text would look like
    // a timeout below.
    ASSERT_FALSE(close->toolTip().isEmpty());
    const QPoint centre = close->mapToGlobal(close->rect().center());
    // Two moves: the pointer enters the button and then rests inside it.
    ASSERT_TRUE(test::xdotool({"mousemove", test::num(centre.x() - 2), test::num(centre.y()), "mousemove",
                               test::num(centre.x()), test::num(centre.y())}));
    // The tooltip appears only after the pointer has rested for a while, so its visibility and
    // text are polled together.
    EXPECT_TRUE(waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == close->toolTip(); }))
        << "active window: " << (QApplication::activeWindow() != nullptr);
    EXPECT_NE(QApplication::activeWindow(), bar.window());
    // The tooltip belongs to the application and not to the bar, so it is taken down here and does
    // not linger into the next test.
    QToolTip::hideText();
}

TEST_F(RecordingControlBarTest, DraggingTheBackgroundMovesTheBar)
{
    bar.show(coordinator, hotKeys, nullptr, screen());
    QWidget* window = bar.window();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle()->isExposed(); }));
    ASSERT_TRUE(test::waitUntilShownOnScreen(bar.view()));
    const QPoint before = window->pos();
    // The idle face's spacer, between the mode text and the close button.
    const QPoint grip = window->mapToGlobal(QPoint(290, 22));
    // The pointer goes in two steps of (-50, 100), and the window has to end at their sum, (-100,
    // 200). Checking the total catches a step that is lost or applied twice.
    ASSERT_TRUE(test::xdotool({"mousemove", test::num(grip.x()), test::num(grip.y()), "mousedown", "1", "mousemove",
                               test::num(grip.x() - 50), test::num(grip.y() + 100), "mousemove",
                               test::num(grip.x() - 100), test::num(grip.y() + 200), "mouseup", "1"}));
    EXPECT_TRUE(waitFor([&] { return window->pos() == before + QPoint(-100, 200); }))
        << window->pos().x() << "," << window->pos().y();
    // A drag must not count as a click on the start button.
    EXPECT_EQ(toggles, 0);
}

TEST_F(RecordingControlBarTest, AnnotationButtonOnlyWithAnAnnotationController)
{
    bar.show(coordinator, hotKeys, nullptr, screen());
    EXPECT_EQ(bar.view()->annotationButton(), nullptr);
    bar.hide();

    // The drawing refers to the controller, so the controller is declared first and destroyed
    // last.
    AnnotationController annotation{UserDefaults::standard()};
    AnnotationLiveDrawing drawing(annotation);
    bar.show(coordinator, hotKeys, &drawing, screen());
    EXPECT_NE(bar.view()->annotationButton(), nullptr);
}

TEST_F(RecordingControlBarTest, ScreenContainingTheCentreOfARectangle)
{
    const QRect frame = screen()->geometry();
    // An empty rectangle belongs to no screen, even when its corner lies on one: the second case
    // has a width of 0. A centre off the screens also gives null, so callers have to expect it.
    EXPECT_EQ(RecordingControlBar::screenContaining(QRectF()), nullptr);
    EXPECT_EQ(RecordingControlBar::screenContaining(QRectF(frame.left() + 10, frame.top() + 10, 0, 50)), nullptr);
    EXPECT_EQ(RecordingControlBar::screenContaining(QRectF(frame.left() + 10, frame.top() + 10, 100, 50)), screen());
    EXPECT_EQ(RecordingControlBar::screenContaining(QRectF(-100000, -100000, 100, 100)), nullptr);
    // Half on screen with its centre inside still counts.
    EXPECT_EQ(RecordingControlBar::screenContaining(QRectF(frame.left() - 40, frame.top() + 10, 100, 50)), screen());
}

TEST_F(RecordingControlBarTest, WithoutAScreenArgumentThePrimaryScreenIsUsed)
{
    // A null screen is allowed, so the null result of screenContaining() can be passed on to
    // show().
    bar.show(coordinator, hotKeys, nullptr, nullptr);
    ASSERT_TRUE(bar.isShown());
    EXPECT_TRUE(screen()->geometry().contains(bar.window()->geometry()));
}

} // namespace
} // namespace vantrel
