/*
 * Checks the plan that turns a requested rectangle, a display rectangle and a scale into an even
 * pixel size and two matching rectangles, or into nothing when no usable region is left. A table
 * covers clipping to the display, snapping to pixels and rejected input, and each accepted plan is
 * also checked for agreement between its own parts. The rounding helper is tested separately at
 * its edges.
 */
#include "capture/RegionGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace vantrel;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// pixelSize counts pixels, while both rectangles are in points. sourceRect is relative to the
// display's top-left corner; bounds keeps the display's offset.
struct Expected {
    QSizeF pixelSize;
    QRectF sourceRect;
    QRectF bounds;
};

struct PlanCase {
    const char* name;
    QRectF rect;
    QRectF display;
    double scale;
    // Empty when the plan must be refused.
    std::optional<Expected> expected;
};

// The rectangles come from dividing by the scale, so they are compared with a small tolerance.
void expectRectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(RegionGeometryTest, PlansClipSnapAndSizeRegions)
{
    const QRectF laptop(0, 0, 1512, 982);
    // Starts where the laptop display ends, so a non-zero display origin tells sourceRect and
    // bounds apart: x 1600.6 is 88.6 into this display and snaps to 88, while bounds starts at
    // 1600.
    const QRectF external(1512, 0, 1920, 1080);
    // In the first case x 100.3 is 200.6 pixels, which snaps down to 200, or 100 points; width
    // 400.2 is 800.4 pixels and becomes 800. The size limit applies to the clipped overlap in
    // points before rounding: 8.5 points pass and give 17, then 16 pixels, while exactly 8 points
    // are refused.
    const PlanCase cases[] = {
        {"fractional region on a 2x display", QRectF(100.3, 50.7, 400.2, 300.1), laptop, 2,
         Expected{QSizeF(800, 600), QRectF(100, 50.5, 400, 300), QRectF(100, 50.5, 400, 300)}},
        {"region hanging over the bottom-right corner", QRectF(1400, 900, 300, 300), laptop, 2,
         Expected{QSizeF(224, 164), QRectF(1400, 900, 112, 82), QRectF(1400, 900, 112, 82)}},
        {"region on a second display at 1x, odd width made even", QRectF(1600.6, 10.2, 100.9, 100.9), external, 1,
         Expected{QSizeF(100, 100), QRectF(88, 10, 100, 100), QRectF(1600, 10, 100, 100)}},
        {"overlap of 8.5 points is enough", QRectF(1503.5, 100, 100, 100), laptop, 2,
         Expected{QSizeF(16, 200), QRectF(1503.5, 100, 8, 100), QRectF(1503.5, 100, 8, 100)}},
        {"9x9 at 1x rounds down to 8x8", QRectF(0, 0, 9, 9), laptop, 1,
         Expected{QSizeF(8, 8), QRectF(0, 0, 8, 8), QRectF(0, 0, 8, 8)}},
        {"region entirely on another display", QRectF(1600, 100, 200, 200), laptop, 2, std::nullopt},
        {"region only touching the display's edge", QRectF(1512, 100, 200, 200), laptop, 2, std::nullopt},
        {"overlap of exactly 8 points in width", QRectF(1504, 100, 100, 100), laptop, 2, std::nullopt},
        {"overlap of exactly 8 points in height", QRectF(100, 974, 100, 100), laptop, 2, std::nullopt},
        {"scale 0", QRectF(100, 100, 200, 200), laptop, 0, std::nullopt},
        {"negative scale", QRectF(100, 100, 200, 200), laptop, -1, std::nullopt},
        {"NaN scale", QRectF(100, 100, 200, 200), laptop, notANumber, std::nullopt},
        {"display of zero width", QRectF(100, 100, 200, 200), QRectF(0, 0, 0, 982), 2, std::nullopt},
        {"region with a NaN side", QRectF(100, 100, notANumber, 200), laptop, 2, std::nullopt},
        {"region with an infinite origin", QRectF(-infinity, 100, 200, 200), laptop, 2, std::nullopt},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = RegionGeometry::plan(c.rect, c.display, c.scale);
        // Must be fatal: the code below reads both optionals once plan is known to hold a value.
        ASSERT_EQ(plan.has_value(), c.expected.has_value());
        if (!plan)
            continue;
        EXPECT_EQ(plan->pixelSize, c.expected->pixelSize);
        expectRectNear(plan->sourceRect, c.expected->sourceRect);
        expectRectNear(plan->bounds, c.expected->bounds);
        // Both sides even, and the rectangles are the pixel size over the scale.
        EXPECT_EQ(static_cast<long long>(plan->pixelSize.width()) % 2, 0);
        EXPECT_EQ(static_cast<long long>(plan->pixelSize.height()) % 2, 0);
        // Width is checked on one rectangle and height on the other; for instance 400 points at
        // scale 2 must give 800 pixels.
        EXPECT_NEAR(plan->sourceRect.width() * c.scale, plan->pixelSize.width(), 1e-9);
        EXPECT_NEAR(plan->bounds.height() * c.scale, plan->pixelSize.height(), 1e-9);
    }
}

TEST(RegionGeometryTest, EvenRoundsDownToAnEvenNumberNotBelowZero)
{
    // Negative and non-finite values give 0 instead of the next lower even number. 1e300 must come
    // back unchanged, which a conversion through an integer type could not do.
    const struct {
        double value;
        double expected;
    } cases[] = {
        {7.9, 6}, {8, 8},    {8.99, 8},     {9, 8},         {1.99, 0},       {1, 0},         {0, 0},
        {-3, 0},  {-0.5, 0}, {infinity, 0}, {-infinity, 0}, {notANumber, 0}, {1e300, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RegionGeometry::even(c.value), c.expected);
    }
}
