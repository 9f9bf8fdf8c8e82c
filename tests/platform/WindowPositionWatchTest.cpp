#include "platform/WindowPositionWatch.h"

#include "ColourWindow.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XcbReply.h"
#include "support/XSession.h"

#include <xcb/xcb.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Where the server has `window`'s top left, asked on `x`.
std::optional<QPoint> serverPosition(x11::XConnection& x, xcb_window_t window)
{
    xcb_connection_t* c = x.get();
    x11::XcbReply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, x.root(), 0, 0), nullptr));
    if (!place)
        return std::nullopt;
    return QPoint(place->dst_x, place->dst_y);
}

void move(x11::XConnection& x, xcb_window_t window, QPoint to)
{
    const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
    xcb_configure_window(x.get(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(x.get());
}

// Frames `window` the way a window manager does, from a connection of its own: frames made at
// the screen's corner, nested `depth` deep, the window put in the innermost and the outermost
// moved to `to` only afterwards. No event tells the window of the frame's move.
std::vector<xcb_window_t> frame(x11::XConnection& x, xcb_window_t window, QSize size, int depth, QPoint to)
{
    xcb_connection_t* c = x.get();
    std::vector<xcb_window_t> frames;
    xcb_window_t parent = x.root();
    for (int i = 0; i < depth; ++i) {
        const xcb_window_t f = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, f, parent, 0, 0, uint16_t(size.width()), uint16_t(size.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, f);
        frames.push_back(f);
        parent = f;
    }
    xcb_reparent_window(c, window, parent, 0, 0);
    xcb_flush(c);
    // The window is in its frame before the frame moves.
    if (!QTest::qWaitFor([&] { return serverPosition(x, window) == QPoint(0, 0); }, 10000))
        ADD_FAILURE() << "the window never went into its frame";
    move(x, frames.front(), to);
    return frames;
}

struct Case {
    const char* name;
    int depth;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class WindowPositionWatchTest : public ::testing::TestWithParam<Case> {};

// A window whose frame the window manager moves without telling it ends, for Qt, where the
// server has it: its position and its xChanged()/yChanged() follow.
TEST_P(WindowPositionWatchTest, QtLearnsWhereAFramedWindowIs)
{
    VANTREL_REQUIRE_X();
    if (!onX11())
        GTEST_SKIP() << "the suite runs on the xcb platform";
    auto manager = x11::XConnection::open();
    ASSERT_TRUE(manager) << manager.error().toStdString();

    ColourWindow window(Qt::green, QRect(40, 40, 120, 60));
    ASSERT_TRUE(window.showExposed());
    new WindowPositionWatch(&window);
    QSignalSpy xChanged(&window, &QWindow::xChanged);
    QSignalSpy yChanged(&window, &QWindow::yChanged);

    const QPoint placed(500, 400);
    const std::vector<xcb_window_t> frames = frame(*manager, xcb_window_t(window.winId()), window.size(),
                                                   GetParam().depth, placed);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return serverPosition(*manager, xcb_window_t(window.winId())) == placed; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.position() == placed; }, 10000))
        << "Qt has the window at " << window.position().x() << "," << window.position().y() << ", the server at "
        << placed.x() << "," << placed.y();
    EXPECT_FALSE(xChanged.isEmpty());
    EXPECT_FALSE(yChanged.isEmpty());
    EXPECT_EQ(window.size(), QSize(120, 60));

    // A later move of the frame is followed as well.
    const QPoint dragged(300, 250);
    move(*manager, frames.front(), dragged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.position() == dragged; }, 10000))
        << "Qt has the window at " << window.position().x() << "," << window.position().y();

    xcb_reparent_window(manager->get(), xcb_window_t(window.winId()), manager->root(), dragged.x(), dragged.y());
    for (xcb_window_t f : frames)
        xcb_destroy_window(manager->get(), f);
    xcb_flush(manager->get());
}

INSTANTIATE_TEST_SUITE_P(Frames, WindowPositionWatchTest,
                         ::testing::Values(Case{"one frame", 1}, Case{"a frame inside another", 2}),
                         [](const auto& info) {
                             return std::string(info.param.depth == 1 ? "OneFrame" : "NestedFrames");
                         });

} // namespace
