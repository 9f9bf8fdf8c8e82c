/*
 * Sends real press and release events to a window with a RightClickCatcher over part of it, and
 * compares the callback count with what reaches the EventTarget below. ClickSetup builds that
 * arrangement anew for each case, so the counters start at zero. The tests cover the area's edges,
 * double clicks, a second window, keyboard menu requests and a catcher taken out of its window.
 */
#include "ui/catchers/RightClickCatcher.h"

#include "CatcherWindows.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;
using vantrel::test::CatcherWindow;

namespace {

struct ClickSetup {
    CatcherWindow main;
    // Declared after `main`, whose window it needs as parent. That window also deletes it, unless
    // a test takes it out.
    RightClickCatcher* catcher = new RightClickCatcher(main.window.get());
    int calls = 0;

    ClickSetup()
    {
        catcher->setGeometry(CatcherWindow::kArea);
        // The callback holds `this`, so a ClickSetup must not be copied or moved.
        catcher->setOnRightClick([this] { ++calls; });
        catcher->show();
    }
};

struct ClickCase {
    const char* name;
    Qt::MouseButton button;
    QPoint position; // in the window
    bool caught;
};

// The area is 100 × 80 from (50, 40), so it covers x 50 to 149 and y 40 to 119. 150 and 120 are
// the first positions outside.
const std::vector<ClickCase> kClickCases{
    {"right press inside", Qt::RightButton, {60, 50}, true},
    {"right press on the left and top edges", Qt::RightButton, {50, 40}, true},
    {"right press on the last pixel", Qt::RightButton, {149, 119}, true},
    {"right press on the right edge", Qt::RightButton, {150, 50}, false},
    {"right press on the bottom edge", Qt::RightButton, {60, 120}, false},
    {"right press far outside", Qt::RightButton, {250, 180}, false},
    {"left press inside", Qt::LeftButton, {60, 50}, false},
};

// A caught press runs the callback once and reaches nothing below, not even as the
// context-menu request the press makes; any other press arrives as usual.
TEST(RightClickCatcherTest, DecidesEachPress)
{
    for (const ClickCase& c : kClickCases) {
        SCOPED_TRACE(c.name);
        ClickSetup setup;
        QWidget* window = setup.main.window.get();
        QTest::mousePress(window->windowHandle(), c.button, {}, c.position);
        QTest::mouseRelease(window->windowHandle(), c.button, {}, c.position);
        QCoreApplication::processEvents();
        const auto* target = setup.main.target;
        EXPECT_EQ(setup.calls, c.caught ? 1 : 0);
        if (c.button == Qt::RightButton) {
            EXPECT_EQ(target->rightPresses, c.caught ? 0 : 1);
            // A right press that passes brings two events, the press and the menu request. Both
            // must be held back when it is caught.
            EXPECT_EQ(target->contextMenus, c.caught ? 0 : 1);
        } else {
            EXPECT_EQ(target->leftPresses, 1);
        }
    }
}

TEST(RightClickCatcherTest, EachPressOfADoubleClickIsCaught)
{
    ClickSetup setup;
    QTest::mouseDClick(setup.main.window->windowHandle(), Qt::RightButton, {}, QPoint(60, 50));
    QCoreApplication::processEvents();
    // The second press reaches widgets as a double-click event, so a catcher that looked at plain
    // presses only would count 1.
    EXPECT_EQ(setup.calls, 2);
    EXPECT_EQ(setup.main.target->rightPresses, 0);
    EXPECT_EQ(setup.main.target->contextMenus, 0);
}

TEST(RightClickCatcherTest, PressesInAnotherWindowPass)
{
    ClickSetup setup;
    // At the same place on screen as the first window, and clicked at a point inside the area, so
    // only the window itself tells the two apart.
    CatcherWindow other(setup.main.window->pos());
    QTest::mouseClick(other.window->windowHandle(), Qt::RightButton, {}, QPoint(60, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(setup.calls, 0);
    EXPECT_EQ(other.target->rightPresses, 1);
}

TEST(RightClickCatcherTest, KeyboardMenuRequestsPass)
{
    ClickSetup setup;
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(10, 10),
                              setup.main.target->mapToGlobal(QPoint(10, 10)));
    // No mouse press comes before a keyboard request, so it is sent to the target directly and
    // must still arrive.
    QApplication::sendEvent(setup.main.target, &request);
    EXPECT_EQ(setup.main.target->contextMenus, 1);
    EXPECT_EQ(setup.calls, 0);
}

TEST(RightClickCatcherTest, LeavingTheWindowStopsCatching)
{
    ClickSetup setup;
    setup.catcher->setParent(nullptr);
    EXPECT_FALSE(setup.catcher->isMonitoring());
    QTest::mouseClick(setup.main.window->windowHandle(), Qt::RightButton, {}, QPoint(60, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(setup.calls, 0);
    EXPECT_EQ(setup.main.target->rightPresses, 1);
    // Without a parent the catcher is no longer deleted by the window.
    delete setup.catcher;
}

} // namespace
