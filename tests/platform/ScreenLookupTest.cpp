#include "platform/ScreenLookup.h"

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

} // namespace
