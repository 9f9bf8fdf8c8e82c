#include "platform/InputCatcher.h"

#include "ColourWindow.h"
#include "platform/ServerSync.h"
#include "platform/WindowShape.h"
#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbReply.h"
#include "support/XSession.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using Kind = CaughtPointerEvent::Kind;

namespace {

QStringList args(std::initializer_list<QString> list)
{
    return QStringList(list);
}

QString num(int n)
{
    return QString::number(n);
}

// A shaped "canvas" showing only a small square, the catcher directly below it and a plain
// window below both, as the annotation windows lie without a compositing manager.
class InputCatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        if (!onX11() || !WindowShape::isAvailable())
            GTEST_SKIP() << "needs the xcb platform and the Shape extension";
        ASSERT_TRUE(below.showExposed());
        ASSERT_TRUE(WindowShape::setBounding(&canvas, drawn));
        ASSERT_TRUE(canvas.showExposed());
        ASSERT_TRUE(catcher.isValid());
        ASSERT_TRUE(catcher.placeBelow(canvas.winId()));
        catcher.setMapped(true);
        ASSERT_TRUE(ServerSync::roundTrip());
        // Away from every point the tests move to: `mousemove --sync` to where the pointer
        // already is waits for a motion that never comes.
        ASSERT_TRUE(xdotool({"mousemove", "1", "1"}));
    }

    // Runs xdotool, then waits until the catcher has seen `count` events of `kind` in all.
    ::testing::AssertionResult input(const QStringList& command, Kind kind = Kind::release, int count = 1)
    {
        if (auto done = xdotool(command); !done)
            return done;
        if (waitFor([&] { return countOf(kind) >= count; }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the catcher saw " << countOf(kind) << " of " << count << " events";
    }

    int countOf(Kind kind) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; }));
    }

    std::vector<CaughtPointerEvent> ofKind(Kind kind) const
    {
        std::vector<CaughtPointerEvent> list;
        std::copy_if(events.begin(), events.end(), std::back_inserter(list),
                     [&](const auto& e) { return e.kind == kind; });
        return list;
    }

    const QRect frame{100, 100, 600, 400};
    const QRegion drawn{0, 0, 50, 50};
    ColourWindow below{Qt::red, frame};
    ColourWindow canvas{Qt::blue, frame};
    std::vector<CaughtPointerEvent> events;
    InputCatcher catcher{[this](const CaughtPointerEvent& event) { events.push_back(event); }};
};

TEST_F(InputCatcherTest, LiesDirectlyBelowTheWindowItIsPlacedUnder)
{
    xcb_connection_t* c = x11::qtConnection();
    x11::XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, x11::qtScreen(c)->root), nullptr));
    ASSERT_TRUE(tree);
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> order(children, children + xcb_query_tree_children_length(tree.get()));
    auto at = [&](WId w) { return std::find(order.begin(), order.end(), xcb_window_t(w)) - order.begin(); };
    EXPECT_EQ(at(catcher.winId()) + 1, at(canvas.winId()));
    EXPECT_LT(at(below.winId()), at(catcher.winId()));
}

// A drag between the canvas's pixels: press, motion with the button held and release, in
// the catcher's coordinates; the windows below and above see nothing.
TEST_F(InputCatcherTest, TakesADragBetweenTheCanvasPixels)
{
    ASSERT_TRUE(input(args(
        {"mousemove", "--sync", "400", "300", "mousedown", "1", "mousemove", "--sync", "450", "320", "mouseup", "1"})));
    const auto presses = ofKind(Kind::press);
    const auto releases = ofKind(Kind::release);
    const auto moves = ofKind(Kind::move);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].button, Qt::LeftButton);
    EXPECT_EQ(presses[0].buttons, Qt::LeftButton);
    EXPECT_EQ(presses[0].position, QPoint(400, 300));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().position, QPoint(450, 320));
    EXPECT_EQ(moves.back().buttons, Qt::LeftButton);
    EXPECT_EQ(moves.back().button, Qt::NoButton);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].button, Qt::LeftButton);
    EXPECT_EQ(releases[0].buttons, Qt::NoButton);
    EXPECT_EQ(releases[0].position, QPoint(450, 320));
    EXPECT_LE(presses[0].timestamp, releases[0].timestamp);
    EXPECT_TRUE(below.presses.isEmpty());
    EXPECT_TRUE(canvas.presses.isEmpty());
}

// Buttons and the modifiers held, with Alt read from Mod1.
TEST_F(InputCatcherTest, ReportsButtonsAndModifiers)
{
    struct Case {
        const char* keys; // held during the click, "" for none
        int button;
        Qt::MouseButton expected;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"", 1, Qt::LeftButton, {}},
        {"alt", 1, Qt::LeftButton, Qt::AltModifier},
        {"ctrl+shift", 3, Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier},
        {"super", 2, Qt::MiddleButton, Qt::MetaModifier},
        {"", 8, Qt::BackButton, {}},
    };
    int clicks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " click " + std::to_string(c.button));
        const QString keys = QString::fromLatin1(c.keys);
        if (!keys.isEmpty()) {
            ASSERT_TRUE(xdotool({"keydown", keys}));
        }
        ++clicks;
        ASSERT_TRUE(input(args({"mousemove", "--sync", num(300 + 7 * clicks), "250", "click", num(c.button)}),
                          Kind::release, clicks));
        if (!keys.isEmpty()) {
            ASSERT_TRUE(xdotool({"keyup", keys}));
        }
        const auto press = ofKind(Kind::press).back();
        const auto release = ofKind(Kind::release).back();
        EXPECT_EQ(press.button, c.expected);
        EXPECT_EQ(press.buttons, Qt::MouseButtons(c.expected));
        EXPECT_EQ(press.modifiers, c.modifiers);
        EXPECT_EQ(release.button, c.expected);
        EXPECT_EQ(release.buttons, Qt::NoButton);
        EXPECT_EQ(release.modifiers, c.modifiers);
    }
}

// Scrolling (buttons 4 to 7) is dropped; a click after it is the only press that arrives.
TEST_F(InputCatcherTest, DropsScrollButtons)
{
    ASSERT_TRUE(xdotool(args(
        {"mousemove", "--sync", "300", "250", "click", "4", "click", "5", "click", "6", "click", "7", "click", "1"})));
    // The click comes after the scrolling: once its release is here, all of it is.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::ranges::any_of(
                events, [](const auto& e) { return e.button == Qt::LeftButton && e.kind == Kind::release; });
        },
        20000));
    EXPECT_EQ(countOf(Kind::press), 1);
    EXPECT_EQ(countOf(Kind::release), 1);
    EXPECT_EQ(ofKind(Kind::press).front().button, Qt::LeftButton);
    EXPECT_TRUE(below.presses.isEmpty());
}

// Covering a rectangle of the screen, positions are relative to it, and the release of a
// drag that leaves it still arrives (the press's implicit grab).
TEST_F(InputCatcherTest, PositionsFollowItsGeometryAndADragMayLeaveIt)
{
    catcher.setGeometry(frame);
    ASSERT_TRUE(ServerSync::roundTrip());
    EXPECT_EQ(catcher.geometry(), frame);
    ASSERT_TRUE(input(args(
        {"mousemove", "--sync", "150", "130", "mousedown", "1", "mousemove", "--sync", "900", "700", "mouseup", "1"})));
    ASSERT_EQ(countOf(Kind::press), 1);
    EXPECT_EQ(ofKind(Kind::press).front().position, QPoint(50, 30));
    EXPECT_EQ(ofKind(Kind::move).back().position, QPoint(800, 600));
    EXPECT_EQ(ofKind(Kind::release).front().position, QPoint(800, 600));
}

// The pointer coming onto the catcher and going onto the canvas's pixels or off it, as
// crossings in the catcher's coordinates.
TEST_F(InputCatcherTest, ReportsThePointerComingAndGoing)
{
    catcher.setGeometry(frame);
    ASSERT_TRUE(ServerSync::roundTrip());
    struct Case {
        QPoint to; // root coordinates
        Kind kind;
        QPoint position;
    };
    const Case cases[] = {
        {{300, 250}, Kind::enter, {200, 150}}, // from outside the frame
        {{120, 120}, Kind::leave, {20, 20}},   // onto the canvas's drawn square
        {{400, 300}, Kind::enter, {300, 200}}, // back between its pixels
        {{900, 700}, Kind::leave, {800, 600}}, // out of the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.x());
        // A crossing from before (the catcher mapped under the pointer) may still be on its
        // way on a busy machine: wait for the one this move makes.
        events.clear();
        ASSERT_TRUE(xdotool(args({"mousemove", "--sync", num(c.to.x()), num(c.to.y())})));
        const auto arrived = [&] {
            const auto crossings = ofKind(c.kind);
            return std::any_of(crossings.begin(), crossings.end(),
                               [&](const CaughtPointerEvent& e) { return e.position == c.position; });
        };
        EXPECT_TRUE(waitFor(arrived, 20000));
        for (const CaughtPointerEvent& e : ofKind(c.kind))
            if (e.position == c.position) {
                EXPECT_EQ(e.buttons, Qt::NoButton);
            }
    }
}

// The canvas's own pixels take their presses; unmapped, the catcher lets clicks through to
// the window below.
TEST_F(InputCatcherTest, CanvasPixelsAndAnUnmappedCatcherLetPressesPass)
{
    ASSERT_TRUE(clickAt(frame.topLeft() + QPoint(20, 20)));
    ASSERT_TRUE(waitFor([&] { return !canvas.presses.isEmpty(); }, 20000));
    EXPECT_EQ(canvas.presses.front(), QPoint(20, 20));

    catcher.setMapped(false);
    EXPECT_FALSE(catcher.isMapped());
    ASSERT_TRUE(ServerSync::roundTrip());
    ASSERT_TRUE(clickAt(frame.topLeft() + QPoint(300, 200)));
    ASSERT_TRUE(waitFor([&] { return !below.presses.isEmpty(); }, 20000));
    EXPECT_EQ(below.presses.front(), QPoint(300, 200));
    EXPECT_EQ(countOf(Kind::press), 0);

    catcher.setMapped(true);
    ASSERT_TRUE(ServerSync::roundTrip());
    ASSERT_TRUE(input(args({"mousemove", "--sync", "500", "350", "click", "1"})));
    EXPECT_EQ(below.presses.size(), 1);
}

// The cursor shown over the catcher, read back by the name of its glyph.
TEST_F(InputCatcherTest, CarriesTheCursor)
{
    xcb_connection_t* c = x11::qtConnection();
    auto shownCursor = [c] {
        x11::XcbReply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
            xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr));
        if (!reply)
            return std::string();
        return std::string(xcb_xfixes_get_cursor_image_and_name_name(reply.get()),
                           size_t(xcb_xfixes_get_cursor_image_and_name_name_length(reply.get())));
    };
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "400", "300"}));
    struct Case {
        Qt::CursorShape shape;
        const char* name;
    };
    const Case cases[] = {
        {Qt::CrossCursor, "crosshair"},
        {Qt::IBeamCursor, "xterm"},
        {Qt::SizeAllCursor, "fleur"},
        {Qt::PointingHandCursor, "hand2"},
        {Qt::BitmapCursor, "left_ptr"},
        {Qt::CrossCursor, "crosshair"},
        {Qt::SizeFDiagCursor, "bottom_right_corner"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        catcher.setCursor(cs.shape);
        EXPECT_EQ(catcher.cursor(), cs.shape);
        EXPECT_TRUE(waitFor([&] { return shownCursor() == cs.name; }, 10000)) << "shown: " << shownCursor();
    }
}

} // namespace
