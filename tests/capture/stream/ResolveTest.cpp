/*
 * Checks the planning of a capture on made-up displays and windows, so no screen is needed. A
 * table pairs each target and content with the error or the full plan that resolve() must give.
 * Further tests cover the rounding of sizes by even() and the step from a resolved plan to a
 * GrabRequest. Bounds are in the coordinates shared by all displays, while a source rectangle
 * counts from the origin of its own display.
 */
#include "capture/ScreenCaptureManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <variant>

using namespace vantrel;
using Kind = ScreenCaptureManager::Filter::Kind;

namespace {

// The mode is optional because a display may report none, which resolves differently from a mode
// that matches the bounds.
ScreenDisplay display(quint32 id, QRect bounds, std::optional<ScreenDisplay::Mode> mode)
{
    ScreenDisplay d;
    d.id = id;
    d.bounds = bounds;
    d.mode = mode;
    return d;
}

ScreenDisplay plainDisplay(quint32 id, QRect bounds)
{
    // Both numbers of the mode equal the width of the bounds, which resolves to scale 1, so points
    // and pixels coincide in the cases built on this.
    return display(id, bounds, ScreenDisplay::Mode{bounds.width(), bounds.width()});
}

ScreenWindow window(quint32 id, QRect frame, double scale = 1.0)
{
    ScreenWindow w;
    w.id = id;
    w.frame = frame;
    w.scale = scale;
    w.onScreen = true;
    w.appName = QStringLiteral("App");
    return w;
}

// The plan a case must resolve to, compared field by field.
struct Expected {
    Kind kind;
    quint32 id;
    // The size of the bounds times the scale, with each side then made even: 641 by 481 at scale 1
    // gives 640 by 480, and 801 by 600 at scale 2 gives 1602 by 1200.
    QSizeF pixelSize;
    double scale;
    QRectF bounds;
    // Set for regions only; displays and windows are taken whole. A region at x 2000 on the
    // display that starts at 1920 has its source at 2000 - 1920 = 80.
    std::optional<QRectF> sourceRect;
};

// The variant makes a case expect either an error or a plan, never both; the name labels its
// failures.
struct Case {
    const char* name;
    CaptureTarget target;
    ShareableContent content;
    std::variant<CaptureError, Expected> expected;
};

} // namespace

TEST(ResolveTest, TargetsResolveAgainstTheContent)
{
    // The displays touch at x 1920, which belongs to the right one. The right one is also shorter,
    // so below y 1024 there is nothing under it.
    const ScreenDisplay left = plainDisplay(11, QRect(0, 0, 1920, 1080));
    const ScreenDisplay right = plainDisplay(22, QRect(1920, 0, 1280, 1024));
    const ShareableContent two{{left, right},
                               {window(7, QRect(100, 50, 641, 481)), window(8, QRect(0, 0, 300, 200), 2.0)}};
    // There is a window but no display, which separates the targets that need a display from those
    // that do not.
    const ShareableContent none{{}, {window(7, QRect(100, 50, 641, 481))}};
    const ShareableContent rightOnly{{right}, {}};

    // A region goes to the display under its midpoint and is then clipped to it. The one at x
    // 1820, 200 wide, has its midpoint at 1920, so it lands on the right display and keeps 1920 to
    // 2020. The one at 1900,1000 has its midpoint at 1950,1024, just below the right display, so
    // it falls back to the first and keeps 20 by 48. An overlap 8 wide is refused, while this one
    // of 20 is accepted.
    const Case cases[] = {
        {"display(nil) takes the first display", CaptureTarget::display(), two,
         Expected{Kind::display, 11, QSizeF(1920, 1080), 1.0, QRectF(0, 0, 1920, 1080), std::nullopt}},
        {"display(id) takes that display", CaptureTarget::display(22), two,
         Expected{Kind::display, 22, QSizeF(1280, 1024), 1.0, QRectF(1920, 0, 1280, 1024), std::nullopt}},
        {"an unlisted display id falls back to the first display", CaptureTarget::display(99), two,
         Expected{Kind::display, 11, QSizeF(1920, 1080), 1.0, QRectF(0, 0, 1920, 1080), std::nullopt}},
        {"display(nil) without displays", CaptureTarget::display(), none, CaptureError::noDisplayAvailable},
        {"display(id) without displays", CaptureTarget::display(11), none, CaptureError::noDisplayAvailable},
        {"a mode of width 0 counts as scale 2", CaptureTarget::display(),
         ShareableContent{{display(5, QRect(0, 0, 801, 600), ScreenDisplay::Mode{0, 0})}, {}},
         Expected{Kind::display, 5, QSizeF(1602, 1200), 2.0, QRectF(0, 0, 801, 600), std::nullopt}},
        {"no mode counts as scale 2", CaptureTarget::display(),
         ShareableContent{{display(5, QRect(0, 0, 800, 600), std::nullopt)}, {}},
         Expected{Kind::display, 5, QSizeF(1600, 1200), 2.0, QRectF(0, 0, 800, 600), std::nullopt}},
        {"a display of odd width is rounded to even", CaptureTarget::display(),
         ShareableContent{{plainDisplay(5, QRect(0, 0, 1365, 767))}, {}},
         Expected{Kind::display, 5, QSizeF(1364, 766), 1.0, QRectF(0, 0, 1365, 767), std::nullopt}},
        {"a region is planned on the display under its midpoint", CaptureTarget::region(QRectF(2000, 100, 400, 300)),
         two,
         Expected{Kind::display, 22, QSizeF(400, 300), 1.0, QRectF(2000, 100, 400, 300), QRectF(80, 100, 400, 300)}},
        {"a midpoint on the right edge belongs to the display that begins there",
         CaptureTarget::region(QRectF(1820, 100, 200, 100)), two,
         Expected{Kind::display, 22, QSizeF(100, 100), 1.0, QRectF(1920, 100, 100, 100), QRectF(0, 100, 100, 100)}},
        {"a midpoint on the bottom edge with no display below goes to the first display",
         CaptureTarget::region(QRectF(1900, 1000, 100, 48)), two,
         Expected{Kind::display, 11, QSizeF(20, 48), 1.0, QRectF(1900, 1000, 20, 48), QRectF(1900, 1000, 20, 48)}},
        {"a midpoint on no display is planned against the first display",
         CaptureTarget::region(QRectF(3000, 1000, 400, 200)), rightOnly,
         Expected{Kind::display, 22, QSizeF(200, 24), 1.0, QRectF(3000, 1000, 200, 24), QRectF(1080, 1000, 200, 24)}},
        {"a region overlapping its display by 8 points is invalid", CaptureTarget::region(QRectF(1912, 500, 8, 100)),
         two, CaptureError::invalidRegion},
        {"a region without displays", CaptureTarget::region(QRectF(0, 0, 100, 100)), none,
         CaptureError::noDisplayAvailable},
        {"a window is captured whole at its own scale", CaptureTarget::window(7), two,
         Expected{Kind::window, 7, QSizeF(640, 480), 1.0, QRectF(100, 50, 641, 481), std::nullopt}},
        {"a window's scale applies to its pixel size", CaptureTarget::window(8), two,
         Expected{Kind::window, 8, QSizeF(600, 400), 2.0, QRectF(0, 0, 300, 200), std::nullopt}},
        {"a window does not need a display", CaptureTarget::window(7), none,
         Expected{Kind::window, 7, QSizeF(640, 480), 1.0, QRectF(100, 50, 641, 481), std::nullopt}},
        {"an unlisted window", CaptureTarget::window(9), two, CaptureError::windowNotFound},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = ScreenCaptureManager::resolve(c.target, c.content);
        // An expected error leaves no plan to look at, so the case ends here, before resolved is
        // dereferenced.
        if (const auto* error = std::get_if<CaptureError>(&c.expected)) {
            ASSERT_FALSE(resolved.has_value());
            EXPECT_EQ(resolved.error(), *error);
            continue;
        }
        const Expected& e = std::get<Expected>(c.expected);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->filter.kind, e.kind);
        EXPECT_EQ(resolved->filter.id, e.id);
        EXPECT_EQ(resolved->pixelSize, e.pixelSize);
        EXPECT_DOUBLE_EQ(resolved->scale, e.scale);
        EXPECT_EQ(resolved->bounds, e.bounds);
        EXPECT_EQ(resolved->sourceRect, e.sourceRect);
    }
}

TEST(ResolveTest, EvenRoundsToAnEvenNumberOfAtLeastTwo)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The value is rounded to a whole number first and an odd result then goes down: 3.4 becomes 3
    // and then 2, while 5.5 becomes 6 and stays. Anything below 2, infinite or not a number gives
    // 2, so a size is never zero or negative. 1e300 must survive unchanged, although it fits no
    // built-in integer type.
    const struct {
        double value;
        double expected;
    } cases[] = {
        {0, 2},         {1, 2},         {2, 2},
        {3, 2},         {3.4, 2},       {-5, 2},
        {infinity, 2},  {-infinity, 2}, {std::numeric_limits<double>::quiet_NaN(), 2},
        {4.5, 4},       {5.5, 6},       {7.6, 8},
        {1919.5, 1920}, {1920, 1920},   {1e300, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ScreenCaptureManager::even(c.value), c.expected);
    }
}

TEST(ResolveTest, RegionAndDisplayGrabsTakeTheResolvedRectangleOfTheRoot)
{
    const ShareableContent content{
        {plainDisplay(11, QRect(0, 0, 1920, 1080)), plainDisplay(22, QRect(1920, 0, 1280, 1024))},
        {window(7, QRect(100, 50, 641, 481))}};

    // The region has its midpoint near x 2201, on the right display. Its fractional origin and odd
    // width must be settled into whole pixels: 2000.4 becomes 2000 and 401 becomes 400.
    const auto region = ScreenCaptureManager::resolve(CaptureTarget::region(QRectF(2000.4, 100, 401, 300)), content);
    ASSERT_TRUE(region);
    const GrabRequest regionGrab = ScreenCaptureManager::grabRequest(*region);
    EXPECT_EQ(regionGrab.kind, GrabRequest::Kind::area);
    // The area keeps x 2000, counted across all displays, and not the 80 it would have within its
    // own display.
    EXPECT_EQ(regionGrab.area, QRect(2000, 100, 400, 300));
    EXPECT_EQ(regionGrab.outputSize, QSize(400, 300));

    const auto win = ScreenCaptureManager::resolve(CaptureTarget::window(7), content);
    ASSERT_TRUE(win);
    const GrabRequest windowGrab = ScreenCaptureManager::grabRequest(*win);
    EXPECT_EQ(windowGrab.kind, GrabRequest::Kind::window);
    // A window grab names its window by id, and its output size is the 641 by 481 frame made even.
    EXPECT_EQ(windowGrab.window, 7u);
    EXPECT_EQ(windowGrab.outputSize, QSize(640, 480));
}
