#include "ui/catchers/ScrollWheelZoom.h"

#include "CatcherWindows.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The display server's own wheel: Ctrl with a real notch zooms by one line's factor, and the
// same with Caps Lock on scrolls the widget below.
TEST(RealWheelTest, CtrlNotchZoomsUnlessCapsLockIsOn)
{
    VANTREL_REQUIRE_X();
    if (!onX11())
        GTEST_SKIP() << "needs the xcb platform";
    CatcherWindow main;
    ASSERT_TRUE(waitUntilShownOnScreen(main.window.get()));
    auto* zoom = new ScrollWheelZoom(main.window.get());
    zoom->setGeometry(CatcherWindow::kArea);
    zoom->show();
    std::vector<qreal> factors;
    zoom->setOnZoom([&](qreal factor, bool, QPointF) { factors.push_back(factor); });

    const QPoint inside = main.window->mapToGlobal(CatcherWindow::kArea.center());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                         QString::number(inside.y())}));
    // Button 4 turns the wheel away from the user.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                         QStringLiteral("4"), QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(waitFor([&] { return !factors.empty(); }));
    EXPECT_NEAR(factors.front(), std::exp(0.1), 1e-9);
    EXPECT_EQ(main.target->wheels, 0);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                         QStringLiteral("4"), QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    EXPECT_TRUE(waitFor([&] { return main.target->wheels > 0; }));
    EXPECT_EQ(factors.size(), 1u);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
}

} // namespace
