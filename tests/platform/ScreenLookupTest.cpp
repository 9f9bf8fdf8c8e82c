/*
 * Checks how a screen is chosen, first as plain geometry and then on the live desktop. The table
 * drives indexAt with made-up rectangles, so layouts such as gaps and mirrored screens need no
 * hardware. The second test gives focus to a real window and takes it away again, comparing
 * mainScreen with Qt's own answers; it is skipped when there is no screen.
 */
#include "platform/ScreenLookup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct IndexCase {
    const char* name;
    QList<QRect> screens;
    QPoint point;
    std::optional<qsizetype> primary;
    std::optional<qsizetype> expected;
};

TEST(ScreenLookupTest, TheScreenUnderAPointIsTheFirstHoldingItElseThePrimary)
{
    const QRect main(0, 0, 1920, 1080);
    // Covers x 1920 to 3199 and y 0 to 719, while main spans x 0 to 1919 and y 0 to 1079. So
    // (2000, 900) is right of main and below this one, in neither.
    const QRect right(1920, 0, 1280, 720);
    const IndexCase cases[] = {
        {"on the second screen", {main, right}, QPoint(2000, 100), 0, 1},
        {"the seam belongs to the screen starting there", {main, right}, QPoint(1920, 0), 0, 1},
        {"the last column of the first", {main, right}, QPoint(1919, 1079), 1, 0},
        {"mirrored screens: the first in order", {right, QRect(1920, 0, 1280, 720)}, QPoint(2000, 100), 1, 0},
        {"negative origin", {main, QRect(-1280, -100, 1280, 1024)}, QPoint(-1, -100), 0, 1},
        {"in the gap below the smaller screen: the primary", {main, right}, QPoint(2000, 900), 0, 0},
        {"in the gap, primary second", {main, right}, QPoint(2000, 900), 1, 1},
        {"in the gap, no primary", {main, right}, QPoint(2000, 900), std::nullopt, std::nullopt},
        {"no screens", {}, QPoint(0, 0), 0, std::nullopt},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenLookup::indexAt(c.screens, c.point, c.primary), c.expected);
    }
}

// The HUD and the preview cards go to the screen of the focused window; with no window in
// focus, to the primary screen. With several screens the window sits on the last one, so the
// two answers differ.
TEST(ScreenLookupTest, TheMainScreenIsTheFocusedWindowsElseThePrimary)
{
    if (!QGuiApplication::primaryScreen())
        GTEST_SKIP() << "no screen";
    if (QGuiApplication::focusWindow() == nullptr) {
        EXPECT_EQ(ScreenLookup::mainScreen(), QGuiApplication::primaryScreen());
    }

    QScreen* target = QGuiApplication::screens().last();
    QWindow window(target);
    // Placed 20 pixels inside the target's corner, since window positions are in desktop-wide
    // coordinates.
    window.setGeometry(QRect(target->geometry().topLeft() + QPoint(20, 20), QSize(120, 80)));
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(ScreenLookup::mainScreen(), window.screen());
    EXPECT_EQ(ScreenLookup::mainScreen(), target);

    window.close();
    // Focus may leave some time after the close, so the fallback is checked only once no window
    // has it.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 10000));
    EXPECT_EQ(ScreenLookup::mainScreen(), QGuiApplication::primaryScreen());
}

} // namespace
