/*
 * Checks which wheel events a ScrollWheelZoom overlay turns into zoom reports and which it leaves
 * to the widgets below. An event is caught when it lies in the overlay's area and window, has
 * exactly the set modifiers and a vertical delta, and Caps Lock is off. WheelSetup records the
 * reports while the EventTarget counts what passes, so the tests can see both outcomes. The later
 * tests follow the event filter's life as the overlay is hidden, moved between windows, stopped
 * and deleted.
 */
#include "ui/catchers/ScrollWheelZoom.h"

#include "CatcherWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace vantrel;
using vantrel::test::CatcherWindow;
using vantrel::test::wheelAt;

namespace {

struct Zoomed {
    qreal factor;
    bool precise;
    // In the overlay's own coordinates, unlike the positions in WheelCase.
    QPointF position;
};

// A catcher over CatcherWindow::kArea with Ctrl, recording its reports; Caps Lock as the
// test sets it.
struct WheelSetup {
    CatcherWindow main;
    ScrollWheelZoom* zoom = new ScrollWheelZoom(main.window.get());
    bool capsLock = false;
    std::vector<Zoomed> reports;

    WheelSetup()
    {
        zoom->setGeometry(CatcherWindow::kArea);
        // Replaces the keyboard's real state, so the result does not depend on the machine running
        // the test.
        zoom->setCapsLockSource([this] { return capsLock; });
        // Both callbacks hold `this`, so a WheelSetup must stay where it was made.
        zoom->setOnZoom([this](qreal f, bool precise, QPointF at) { reports.push_back({f, precise, at}); });
        zoom->show();
    }
};

struct WheelCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    QPoint pixelDelta;
    QPoint angleDelta;
    QPointF position; // in the window
    bool capsLock = false;
    bool otherWindow = false;
    // Expected: none when the event passes through.
    std::optional<qreal> factor;
    bool precise = false;
};

// Must stay above kWheelCases, which copies it: objects in one file are initialised in the order
// of their definitions.
const QPointF kInside(60, 50);

// A pixel delta makes the event precise and takes precedence: 25 gives exp(0.1), whatever the
// angle of 200 says. Otherwise the angle counts, with 120 for one notch, so 60 gives exp(0.05).
const std::vector<WheelCase> kWheelCases{
    {"precise delta of 25", Qt::ControlModifier, {0, 25}, {0, 200}, kInside, false, false, std::exp(0.1), true},
    {"one notch towards the user", Qt::ControlModifier, {}, {0, -120}, kInside, false, false, std::exp(-0.1), false},
    {"half a notch", Qt::ControlModifier, {}, {0, 60}, kInside, false, false, std::exp(0.05), false},
    {"keypad flag is ignored",
     Qt::ControlModifier | Qt::KeypadModifier,
     {},
     {0, 120},
     kInside,
     false,
     false,
     std::exp(0.1),
     false},
    {"Caps Lock on", Qt::ControlModifier, {}, {0, 120}, kInside, true, false, std::nullopt},
    {"Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier, {}, {0, 120}, kInside, false, false, std::nullopt},
    {"Ctrl+Alt", Qt::ControlModifier | Qt::AltModifier, {}, {0, 120}, kInside, false, false, std::nullopt},
    {"Ctrl+Meta", Qt::ControlModifier | Qt::MetaModifier, {}, {0, 120}, kInside, false, false, std::nullopt},
    {"no modifier", Qt::NoModifier, {}, {0, 120}, kInside, false, false, std::nullopt},
    {"horizontal only", Qt::ControlModifier, {}, {120, 0}, kInside, false, false, std::nullopt},
    {"precise horizontal only", Qt::ControlModifier, {30, 0}, {240, 0}, kInside, false, false, std::nullopt},
    {"left and top edges are in", Qt::ControlModifier, {}, {0, 120}, {50, 40}, false, false, std::exp(0.1), false},
    {"last pixel is in", Qt::ControlModifier, {}, {0, 120}, {149, 119}, false, false, std::exp(0.1), false},
    {"right edge is out", Qt::ControlModifier, {}, {0, 120}, {150, 50}, false, false, std::nullopt},
    {"bottom edge is out", Qt::ControlModifier, {}, {0, 120}, {60, 120}, false, false, std::nullopt},
    {"other window over the same place", Qt::ControlModifier, {}, {0, 120}, kInside, false, true, std::nullopt},
};

TEST(ScrollWheelZoomTest, DecidesEachWheelEvent)
{
    for (const WheelCase& c : kWheelCases) {
        SCOPED_TRACE(c.name);
        WheelSetup setup;
        // Another window of the application right over the first.
        CatcherWindow other(setup.main.window->pos());
        // The second window was shown last, so the first is brought back to the front.
        setup.main.window->raise();
        setup.capsLock = c.capsLock;
        QWidget* window = c.otherWindow ? other.window.get() : setup.main.window.get();
        wheelAt(window, c.position, c.pixelDelta, c.angleDelta, c.modifiers);
        // Summed over both windows, so an event that passes must arrive exactly once, wherever it
        // was sent.
        const int arrived = setup.main.target->wheels + other.target->wheels;
        if (!c.factor) {
            EXPECT_EQ(arrived, 1);
            EXPECT_TRUE(setup.reports.empty());
            continue;
        }
        EXPECT_EQ(arrived, 0);
        // Stops before the reports are indexed if there is none.
        ASSERT_EQ(setup.reports.size(), 1u);
        EXPECT_NEAR(setup.reports[0].factor, *c.factor, 1e-9);
        EXPECT_EQ(setup.reports[0].precise, c.precise);
        // (60, 50) in the window is reported as (10, 10), relative to the area's corner at (50,
        // 40).
        EXPECT_EQ(setup.reports[0].position, c.position - QPointF(CatcherWindow::kArea.topLeft()));
    }
}

// A wheel over a widget that leaves it to its parents is decided once.
TEST(ScrollWheelZoomTest, NestedWidgetsReportOnce)
{
    WheelSetup setup;
    auto* nested = new QWidget(setup.main.target);
    // Covers kInside, so the wheel is aimed at this child first. A plain QWidget ignores wheel
    // events, and Qt then offers them to its parents.
    nested->setGeometry(55, 45, 30, 30);
    nested->show();
    // Keeps the overlay above the target and the child inside it.
    setup.zoom->raise();
    wheelAt(setup.main.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(setup.reports.size(), 1u);
    EXPECT_EQ(setup.main.target->wheels, 0);
}

TEST(ScrollWheelZoomTest, OtherModifierSetsMatchExactly)
{
    WheelSetup setup;
    // Replaces the default set and does not add to it: Ctrl alone now passes, which is the one
    // wheel the target counts.
    setup.zoom->setModifiers(Qt::ControlModifier | Qt::ShiftModifier);
    wheelAt(setup.main.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    wheelAt(setup.main.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(setup.main.target->wheels, 1);
    EXPECT_EQ(setup.reports.size(), 1u);
}

TEST(ScrollWheelZoomTest, EqualScrollingBothWaysCancelsOut)
{
    // The factors are exponential, so exp(0.1) × exp(-0.1) is 1. Linear steps of 1.1 and 0.9 would
    // leave 0.99 and drift with each round trip.
    EXPECT_NEAR(ScrollWheelZoom::factorFor(25, true) * ScrollWheelZoom::factorFor(-25, true), 1.0, 1e-12);
    EXPECT_NEAR(ScrollWheelZoom::factorFor(3, false) * ScrollWheelZoom::factorFor(-3, false), 1.0, 1e-12);
    // A delta that is not finite gives the neutral factor, which leaves a zoom unchanged when
    // multiplied in.
    EXPECT_EQ(ScrollWheelZoom::factorFor(std::nan(""), true), 1.0);
    EXPECT_EQ(ScrollWheelZoom::factorFor(INFINITY, false), 1.0);
}

TEST(ScrollWheelZoomTest, WithoutCallbackAMatchingEventIsStillSwallowed)
{
    WheelSetup setup;
    setup.zoom->setOnZoom(nullptr);
    wheelAt(setup.main.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    // Matching alone decides whether the event is held back, so clearing the callback does not let
    // the content scroll.
    EXPECT_EQ(setup.main.target->wheels, 0);
}

TEST(ScrollWheelZoomTest, HiddenOverlayCatchesNothing)
{
    WheelSetup setup;
    setup.zoom->hide();
    wheelAt(setup.main.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(setup.main.target->wheels, 1);
    EXPECT_TRUE(setup.reports.empty());
}

// The filter lives while the overlay is in a widget tree, once, and follows it to another
// window.
TEST(ScrollWheelZoomTest, WatchesOnlyWhileInAWindowAndOnceAfterReparenting)
{
    CatcherWindow first;
    // Starts at x = 500, clear of the first window, which spans 300 from x = 100.
    CatcherWindow second({500, 100});
    int calls = 0;
    auto* zoom = new ScrollWheelZoom;
    zoom->setCapsLockSource([] { return false; });
    zoom->setOnZoom([&](qreal, bool, QPointF) { ++calls; });
    EXPECT_FALSE(zoom->isMonitoring());

    zoom->setParent(first.window.get());
    EXPECT_TRUE(zoom->isMonitoring());
    zoom->setParent(nullptr);
    EXPECT_FALSE(zoom->isMonitoring());
    zoom->setParent(first.window.get());
    // Moves straight from one window to the other, with no parentless step between. A filter
    // installed twice would show up below as two calls for one wheel.
    zoom->setParent(second.window.get());
    EXPECT_TRUE(zoom->isMonitoring());
    zoom->setGeometry(CatcherWindow::kArea);
    // setParent() hides a widget, so show() has to come after the last move.
    zoom->show();

    wheelAt(second.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second.target->wheels, 0);
    wheelAt(first.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first.target->wheels, 1);

    // The overlay is still visible and in its window here, so only the stopped filter explains why
    // the next wheel passes.
    zoom->stopMonitoring();
    wheelAt(second.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second.target->wheels, 1);

    delete zoom;
    // A filter that outlived the overlay would run on a deleted object here; the wheel has to
    // arrive as usual.
    wheelAt(second.window.get(), kInside, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(second.target->wheels, 2);
}

TEST(ScrollWheelZoomTest, MadeInsideAWindowWatchesAtOnce)
{
    CatcherWindow main;
    // On the stack and declared after `main`, so it is destroyed first and leaves its parent
    // before the window deletes its children.
    ScrollWheelZoom zoom(main.window.get());
    EXPECT_TRUE(zoom.isMonitoring());
}

} // namespace
