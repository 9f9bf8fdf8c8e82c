#include "platform/WindowShape.h"

#include "ColourWindow.h"
#include "platform/ServerSync.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vantrel;
using namespace vantrel::test;

namespace {

#define REQUIRE_SHAPE()                                                                                                \
    do {                                                                                                               \
        VANTREL_REQUIRE_X();                                                                                           \
        if (!onX11() || !WindowShape::isAvailable())                                                                   \
            GTEST_SKIP() << "needs the xcb platform and the Shape extension";                                          \
    } while (0)

QRegion regionOf(std::initializer_list<QRect> rects)
{
    QRegion region;
    for (const QRect& r : rects)
        region += r;
    return region;
}

// A sequence of operations on one window and the shape the server has after each.
TEST(WindowShapeTest, SetUniteAndClearReadBack)
{
    REQUIRE_SHAPE();
    ColourWindow window(Qt::blue, QRect(100, 100, 200, 100));
    ASSERT_TRUE(window.showExposed());
    const QRect whole(0, 0, 200, 100);
    EXPECT_EQ(WindowShape::isShaped(window.winId()), false);
    EXPECT_EQ(WindowShape::boundingRegion(window.winId()), QRegion(whole));

    enum class Op { set, unite, clear };
    struct Step {
        const char* what;
        Op op;
        QRegion region;
        QRegion expected;
        std::optional<bool> shaped; // none: either (the server may drop a shape that is the whole window)
    };
    const QRegion two = regionOf({{10, 10, 30, 20}, {50, 40, 20, 20}});
    const QRegion bar(0, 90, 200, 10);
    const Step steps[] = {
        {"set two rectangles", Op::set, two, two, true},
        {"unite a bar", Op::unite, bar, two + bar, true},
        {"unite what is there already", Op::unite, QRegion(12, 12, 5, 5), two + bar, true},
        {"unite nothing", Op::unite, QRegion(), two + bar, true},
        {"set replaces all", Op::set, QRegion(5, 5, 10, 10), QRegion(5, 5, 10, 10), true},
        {"overlapping rectangles", Op::set, regionOf({{0, 0, 50, 50}, {25, 25, 50, 50}}),
         regionOf({{0, 0, 50, 50}, {25, 25, 50, 50}}), true},
        {"set nothing leaves nothing", Op::set, QRegion(), QRegion(), true},
        {"unite onto nothing", Op::unite, QRegion(0, 0, 1, 1), QRegion(0, 0, 1, 1), true},
        {"clear", Op::clear, QRegion(), QRegion(whole), false},
        {"unite onto an unshaped window keeps its rectangle", Op::unite, QRegion(0, 0, 1, 1), QRegion(whole),
         std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.op) {
        case Op::set:
            ASSERT_TRUE(WindowShape::setBounding(&window, step.region));
            break;
        case Op::unite:
            ASSERT_TRUE(WindowShape::uniteBounding(&window, step.region));
            break;
        case Op::clear:
            ASSERT_TRUE(WindowShape::clearBounding(&window));
            break;
        }
        EXPECT_EQ(WindowShape::boundingRegion(window.winId()), step.expected);
        if (step.shaped) {
            EXPECT_EQ(WindowShape::isShaped(window.winId()), step.shaped);
        }
    }
}

// A stipple of single pixels is thousands of rectangles, not banded as one band per row.
TEST(WindowShapeTest, ManyRectanglesArriveWhole)
{
    REQUIRE_SHAPE();
    ColourWindow window(Qt::blue, QRect(0, 0, 300, 300));
    ASSERT_TRUE(window.showExposed());
    QRegion stipple;
    for (int y = 0; y < 200; ++y)
        for (int x = y % 2; x < 200; x += 2)
            stipple += QRect(x, y, 1, 1);
    ASSERT_EQ(stipple.rectCount(), 20000);
    ASSERT_TRUE(WindowShape::setBounding(&window, stipple));
    EXPECT_EQ(WindowShape::boundingRegion(window.winId()), stipple);
}

// What the screen shows: the shaped window's pixels inside its shape, the window below
// everywhere else, never black.
TEST(WindowShapeTest, TheWindowBelowShowsOutsideTheShape)
{
    REQUIRE_SHAPE();
    const QRect frame(400, 300, 240, 160);
    ColourWindow below(Qt::red, frame);
    ASSERT_TRUE(below.showExposed());
    ColourWindow shaped(Qt::blue, frame);
    // Shaped before it is shown, so it never shows as a whole rectangle.
    const QRegion shape = regionOf({{20, 20, 100, 50}, {150, 100, 80, 60}, {0, 159, 240, 1}});
    ASSERT_TRUE(WindowShape::setBounding(&shaped, shape));
    ASSERT_TRUE(shaped.showExposed());

    const QRect area = frame.adjusted(-10, -10, 10, 10);
    std::string wrong;
    auto matches = [&](const QRegion& inside, QColor outer) {
        const QImage grab = grabScreen(area);
        // Around the frame the bare root (black in Xvfb) shows; the test checks the frame.
        QImage inner = grab.copy(QRect(QPoint(10, 10), frame.size()));
        wrong = firstWrongPixel(inner, frame.topLeft(), inside.translated(frame.topLeft()), Qt::blue, outer);
        return wrong.empty();
    };
    EXPECT_TRUE(waitFor([&] { return matches(shape, Qt::red); }, 20000)) << wrong;

    // A new shape shows at once where the old one was.
    const QRegion other(60, 40, 120, 80);
    ASSERT_TRUE(WindowShape::setBounding(&shaped, other));
    EXPECT_TRUE(waitFor([&] { return matches(other, Qt::red); }, 20000)) << wrong;

    ASSERT_TRUE(WindowShape::clearBounding(&shaped));
    EXPECT_TRUE(waitFor([&] { return matches(QRegion(QRect(QPoint(), frame.size())), Qt::red); }, 20000)) << wrong;
}

TEST(WindowShapeTest, NothingToShapeIsRefused)
{
    REQUIRE_SHAPE();
    EXPECT_FALSE(WindowShape::setBounding(nullptr, QRegion(0, 0, 5, 5)));
    EXPECT_FALSE(WindowShape::uniteBounding(nullptr, QRegion(0, 0, 5, 5)));
    EXPECT_FALSE(WindowShape::clearBounding(nullptr));
    EXPECT_EQ(WindowShape::boundingRegion(0), std::nullopt);
    // A window id the server does not know.
    EXPECT_EQ(WindowShape::boundingRegion(0x7ffffff), std::nullopt);
}

} // namespace
