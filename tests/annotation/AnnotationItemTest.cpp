/*
 * Checks the annotation model without drawing anything: when an item is worth keeping, how far its
 * bounds reach, what equality compares, and which item or arrow handle a point hits. Most tests
 * run a table of named rows through one function. The arrow tests share one geometry, in which the
 * points are start, end and an optional control point, and the bend handle lies on the curve
 * rather than at the control point. Expected values are exact except where a square root or a
 * round trip brings rounding, and NaN and infinite input must fall back or give no result.
 */
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/RedactionRect.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

namespace {

constexpr qreal NaN = std::numeric_limits<qreal>::quiet_NaN();
constexpr qreal Inf = std::numeric_limits<qreal>::infinity();

AnnotationItem item(AnnotationKind kind, QList<QPointF> points, qreal lineWidth = 4)
{
    AnnotationItem result;
    result.kind = kind;
    result.points = std::move(points);
    result.lineWidth = lineWidth;
    return result;
}

// Turns the optional handle into a word, so that a miss and a hit compare as strings and a failure
// prints the handle's name. The switch has no default, which lets a compiler warn when a handle is
// added; the last return is for a value outside the enum.
std::string text(std::optional<ArrowHandle> handle)
{
    if (!handle)
        return "none";
    switch (*handle) {
    case ArrowHandle::end:
        return "end";
    case ArrowHandle::start:
        return "start";
    case ArrowHandle::bend:
        return "bend";
    }
    return "?";
}

} // namespace

TEST(AnnotationItemTest, IsMeaningful)
{
    struct Case {
        const char* name;
        AnnotationItem item;
        bool expected;
    };
    // Arrows and ellipses need their two ends more than 6 apart: 6 fails, 6.01 passes, and a far
    // control point does not help. The pen goes by count instead, so two points about 707 apart
    // fail and three equal ones pass. Texts and stickers pass even when empty. A NaN length fails
    // because it does not compare as greater than 6.
    const Case cases[] = {
        {"arrow of length 6", item(AnnotationKind::arrow, {{0, 0}, {6, 0}}), false},
        {"arrow of length 6.01", item(AnnotationKind::arrow, {{0, 0}, {6.01, 0}}), true},
        {"short arrow with a far control point", item(AnnotationKind::arrow, {{0, 0}, {3, 0}, {100, 100}}), false},
        {"rectangle with one point", item(AnnotationKind::rectangle, {{0, 0}}), false},
        {"rectangle", item(AnnotationKind::rectangle, {{0, 0}, {0, 7}}), true},
        {"ellipse of length 6", item(AnnotationKind::ellipse, {{10, 10}, {10, 16}}), false},
        {"highlighter", item(AnnotationKind::highlighter, {{0, 0}, {5, 5}}), true},
        {"highlighter without points", item(AnnotationKind::highlighter, {}), false},
        {"pen of two far points", item(AnnotationKind::pen, {{0, 0}, {500, 500}}), false},
        {"pen of three equal points", item(AnnotationKind::pen, {{1, 1}, {1, 1}, {1, 1}}), true},
        {"empty text", item(AnnotationKind::text, {{0, 0}}), true},
        {"text without points", item(AnnotationKind::text, {}), true},
        {"sticker without emoji", item(AnnotationKind::sticker, {{0, 0}}), true},
        {"arrow with a NaN end", item(AnnotationKind::arrow, {{0, 0}, {NaN, 0}}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.item.isMeaningful(), c.expected) << c.name;
}

TEST(AnnotationItemTest, BoundingRect)
{
    struct Case {
        const char* name;
        AnnotationItem item;
        QRectF expected;
    };
    // The bounds hold all points, the control point included, grown on each side by the larger of
    // 12 and the line width. Width 5 gives 10 - 12 = -2 and 20 + 24 = 44; width 20 gives -10 and
    // 60. A NaN width falls back to 12. Without points the result is an empty rectangle at the
    // origin, with no margin added.
    const Case cases[] = {
        {"pen, width 5", item(AnnotationKind::pen, {{10, 10}, {30, 50}}, 5), {-2, -2, 44, 64}},
        {"pen, width 20", item(AnnotationKind::pen, {{10, 10}, {30, 50}}, 20), {-10, -10, 60, 80}},
        {"NaN width", item(AnnotationKind::pen, {{10, 10}, {30, 50}}, NaN), {-2, -2, 44, 64}},
        {"no points", item(AnnotationKind::pen, {}, 50), {0, 0, 0, 0}},
        {"points in any order", item(AnnotationKind::rectangle, {{30, 50}, {10, 10}}, 1), {-2, -2, 44, 64}},
        {"arrow with its control point",
         item(AnnotationKind::arrow, {{0, 0}, {100, 0}, {50, 40}}, 2),
         {-12, -12, 124, 64}},
        {"one point", item(AnnotationKind::sticker, {{7, 8}}, 0), {-5, -4, 24, 24}},
    };
    for (const Case& c : cases) {
        // Compared part by part because QRectF's own equality is fuzzy and would hide tiny
        // differences.
        const QRectF r = c.item.boundingRect();
        EXPECT_EQ(r.x(), c.expected.x()) << c.name;
        EXPECT_EQ(r.y(), c.expected.y()) << c.name;
        EXPECT_EQ(r.width(), c.expected.width()) << c.name;
        EXPECT_EQ(r.height(), c.expected.height()) << c.name;
    }
}

TEST(AnnotationItemTest, EqualityComparesEveryFieldExactly)
{
    AnnotationItem a = item(AnnotationKind::text, {{10, 20}});
    a.text = "Hi";
    // Set so that the row removing the anchor has one to remove.
    a.anchorID = QUuid::createUuid();
    EXPECT_EQ(a, a);
    const AnnotationItem copy = a;
    EXPECT_EQ(copy, a);

    AnnotationItem otherId = a;
    otherId.id = QUuid::createUuid();
    EXPECT_NE(otherId, a);

    // Fields QPointF and friends would call equal with their fuzzy comparison still differ here.
    const std::pair<const char*, std::function<void(AnnotationItem&)>> changes[] = {
        {"kind", [](AnnotationItem& i) { i.kind = AnnotationKind::sticker; }},
        {"point by 1e-13", [](AnnotationItem& i) { i.points[0].rx() += 1e-13; }},
        {"one more point",
         [](AnnotationItem& i) {
             i.points.append({10, 20});
         }},
        {"colour", [](AnnotationItem& i) { i.color.alpha = 0.999999; }},
        {"line width", [](AnnotationItem& i) { i.lineWidth += 1e-12; }},
        {"line style", [](AnnotationItem& i) { i.lineStyle = AnnotationLineStyle::dotted; }},
        {"text", [](AnnotationItem& i) { i.text = "Hi "; }},
        {"emoji", [](AnnotationItem& i) { i.emoji = "x"; }},
        {"font size", [](AnnotationItem& i) { i.fontSize = 17; }},
        {"width", [](AnnotationItem& i) { i.width = 1; }},
        {"alignment", [](AnnotationItem& i) { i.textAlignment = TextAlignment::trailing; }},
        {"family", [](AnnotationItem& i) { i.fontFamily = AnnotationFontFamily::mono; }},
        {"weight", [](AnnotationItem& i) { i.fontWeight = AnnotationFontWeight::bold; }},
        {"anchor removed", [](AnnotationItem& i) { i.anchorID.reset(); }},
        {"anchor changed", [](AnnotationItem& i) { i.anchorID = QUuid::createUuid(); }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh copy for each row keeps the changes from adding up, so a row stands for its one
        // field.
        AnnotationItem changed = a;
        change(changed);
        EXPECT_NE(changed, a) << name;
    }
}

TEST(AnnotationItemTest, RedactionAndDragEqualityIsExact)
{
    const RedactionRect r{QUuid::createUuid(), QRectF(1, 2, 3, 4), std::nullopt};
    EXPECT_EQ(r, r);
    RedactionRect moved = r;
    // Shifts the rectangle by 1e-13 and keeps its width. A double near 1 still holds that step,
    // while a fuzzy comparison would call the two equal.
    moved.rect.moveLeft(1 + 1e-13);
    EXPECT_NE(moved, r);
    RedactionRect anchored = r;
    anchored.anchorID = QUuid::createUuid();
    EXPECT_NE(anchored, r);

    const ArrowHandleDrag drag{QUuid::createUuid(), ArrowHandle::bend, QPointF(5, 5)};
    EXPECT_EQ(drag, drag);
    // The outer parentheses keep the preprocessor from splitting the braced value at its commas
    // into extra macro arguments.
    EXPECT_NE((ArrowHandleDrag{drag.id, ArrowHandle::end, drag.base}), drag);
    EXPECT_NE((ArrowHandleDrag{drag.id, drag.handle, QPointF(5, 5 + 1e-13)}), drag);
}

TEST(AnnotationItemTest, NearestHandle)
{
    struct Case {
        const char* name;
        QPointF q;
        QList<QPointF> points;
        qreal slop;
        std::optional<ArrowHandle> expected;
    };
    // The end has priority, and the start replaces it only when nearer by more than 1e-9. In the
    // first row both ends are about 3.6 away and the bend, at (2, 20), is 23 away and beyond the
    // slop of 11, so the end stays. Without the control point the bend moves to (2, 0), 3 away,
    // and wins. Fewer than two points, a NaN slop or a NaN query give no handle.
    const Case cases[] = {
        {"tie between the ends goes to end; bend out of reach",
         {2, -3},
         {{0, 0}, {4, 0}, {2, 40}},
         11,
         ArrowHandle::end},
        {"straight arrow: the bend is nearest", {2, -3}, {{0, 0}, {4, 0}}, 11, ArrowHandle::bend},
        {"middle of a long straight arrow", {50, 3}, {{0, 0}, {100, 0}}, 11, ArrowHandle::bend},
        {"nothing within a small slop", {50, 3}, {{0, 0}, {100, 0}}, 2, std::nullopt},
        {"reach is inclusive", {0, 5}, {{0, 0}, {100, 0}}, 5, ArrowHandle::start},
        {"start", {98, 1}, {{100, 0}, {0, 0}}, 5, ArrowHandle::start},
        {"end", {-1, 0}, {{100, 0}, {0, 0}}, 5, ArrowHandle::end},
        {"bend on the curve", {50, 21}, {{0, 0}, {100, 0}, {50, 40}}, 5, ArrowHandle::bend},
        {"NaN control: bend at the chord midpoint", {50, 0}, {{0, 0}, {100, 0}, {NaN, 40}}, 5, ArrowHandle::bend},
        {"infinite control: bend at the chord midpoint", {50, 0}, {{0, 0}, {100, 0}, {50, Inf}}, 5, ArrowHandle::bend},
        {"equal ends and bend: end wins", {0, 0}, {{0, 0}, {0, 0}}, 1, ArrowHandle::end},
        {"start nearer than end by less than 1e-9 does not replace it",
         {1, 0},
         {{2 - 5e-10, 0}, {0, 0}, {1, 100}},
         5,
         ArrowHandle::end},
        {"start nearer than end by more than 1e-9 replaces it",
         {1, 0},
         {{2 - 5e-9, 0}, {0, 0}, {1, 100}},
         5,
         ArrowHandle::start},
        {"one point", {0, 0}, {{0, 0}}, 100, std::nullopt},
        {"no points", {0, 0}, {}, 100, std::nullopt},
        {"NaN slop", {0, 0}, {{0, 0}, {10, 0}}, NaN, std::nullopt},
        {"NaN query", {NaN, 0}, {{0, 0}, {10, 0}}, 100, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(AnnotationCurve::nearestHandle(c.q, c.points, c.slop)), text(c.expected)) << c.name;
}

TEST(AnnotationItemTest, ControlPointAndHandlePositions)
{
    // The bend handle sits on the curve, halfway between the chord's midpoint and the control
    // point: (50, 0) and (50, 40) give (50, 20).
    const QList<QPointF> bent{{0, 0}, {100, 0}, {50, 40}};
    EXPECT_EQ(AnnotationCurve::controlPoint(bent), QPointF(50, 40));
    EXPECT_EQ(AnnotationCurve::position(ArrowHandle::bend, bent), QPointF(50, 20));
    EXPECT_EQ(AnnotationCurve::position(ArrowHandle::start, bent), QPointF(0, 0));
    EXPECT_EQ(AnnotationCurve::position(ArrowHandle::end, bent), QPointF(100, 0));

    const QList<QPointF> straight{{0, 0}, {100, 10}};
    EXPECT_EQ(AnnotationCurve::controlPoint(straight), std::nullopt);
    EXPECT_EQ(AnnotationCurve::position(ArrowHandle::bend, straight), QPointF(50, 5));

    // One bad coordinate discards the whole control point, and the arrow then counts as straight,
    // with its bend at the chord's midpoint.
    for (const QPointF control : {QPointF(NaN, 1), QPointF(1, NaN), QPointF(Inf, 1), QPointF(1, -Inf)}) {
        const QList<QPointF> broken{{0, 0}, {100, 10}, control};
        EXPECT_EQ(AnnotationCurve::controlPoint(broken), std::nullopt);
        EXPECT_EQ(AnnotationCurve::position(ArrowHandle::bend, broken), QPointF(50, 5));
    }
    // With one point even the start has no position, though a point is there: an arrow needs both
    // ends.
    for (const ArrowHandle handle : allArrowHandles) {
        EXPECT_EQ(AnnotationCurve::position(handle, {{1, 1}}), std::nullopt);
        EXPECT_EQ(AnnotationCurve::position(handle, {}), std::nullopt);
    }
    EXPECT_EQ(AnnotationCurve::controlPoint({{1, 1}}), std::nullopt);
}

TEST(AnnotationItemTest, BowedControlPoint)
{
    // The control point lies 2 × ratio × length from the chord's midpoint, at a quarter turn: (50,
    // 0) moves down by 2 × 0.22 × 100 = 44. For the upward chord below, (0, 50) moves right by 2 ×
    // 0.5 × 100 = 100.
    EXPECT_EQ(AnnotationCurve::bowedControlPoint({0, 0}, {100, 0}, 0.22), QPointF(50, 44));
    // Upwards chord: the quarter turn points to +x... for a chord along −y it points along +x.
    EXPECT_EQ(AnnotationCurve::bowedControlPoint({0, 100}, {0, 0}, 0.5), QPointF(100, 50));
    EXPECT_EQ(AnnotationCurve::bowedControlPoint({0, 0}, {0.00005, 0}, 0.22), std::nullopt);
    // The limit itself is refused: a chord has to be longer than 0.0001 to give a direction.
    EXPECT_EQ(AnnotationCurve::bowedControlPoint({0, 0}, {0.0001, 0}, 0.22), std::nullopt);
    EXPECT_EQ(AnnotationCurve::bowedControlPoint({0, 0}, {Inf, 0}, 0.22), std::nullopt);
    EXPECT_EQ(AnnotationCurve::bowedControlPoint({NaN, 0}, {10, 0}, 0.22), std::nullopt);

    // The curve's middle lies ratio × length from the chord's middle.
    const QPointF a(10, 20), b(70, 100);
    // The chord spans 60 by 80, so it is 100 long and the offset expected below is 22.
    const auto c = AnnotationCurve::bowedControlPoint(a, b, 0.22);
    ASSERT_TRUE(c);
    const auto middle = AnnotationCurve::position(ArrowHandle::bend, {a, b, *c});
    const QPointF offset = *middle - (a + b) / 2;
    EXPECT_NEAR(std::hypot(offset.x(), offset.y()), 0.22 * 100, 1e-9);
}

TEST(AnnotationItemTest, ControlPointForBendPutsTheCurveThroughTheHandle)
{
    const QPointF start(0, 0), end(100, 20);
    for (const QPointF bend : {QPointF(50, 10), QPointF(30, -40), QPointF(80, 70)}) {
        // The inverse of position() for the bend: twice the bend minus the chord's midpoint, here
        // (50, 10). A bend at (30, -40) gives the control point (10, -90), and halfway from there
        // to the midpoint is (30, -40) again. A bend on the midpoint puts the control point there
        // too, which leaves the arrow straight.
        const QPointF c = AnnotationCurve::controlPointForBend(start, end, bend);
        const auto at = AnnotationCurve::position(ArrowHandle::bend, {start, end, c});
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->x(), bend.x(), 1e-9);
        EXPECT_NEAR(at->y(), bend.y(), 1e-9);
    }
}

// A press picks the topmost drawn item whose bounds (grown by at least 12) hold it; texts and
// stickers never, even on top, and an item without points never.
TEST(AnnotationItemTest, TopmostDrawnItemAt)
{
    const QList<AnnotationItem> items{
        item(AnnotationKind::rectangle, {{0, 0}, {100, 100}}),
        item(AnnotationKind::arrow, {{50, 50}, {150, 50}}),
        item(AnnotationKind::pen, {}),
        item(AnnotationKind::text, {{60, 50}}),
        item(AnnotationKind::sticker, {{20, 20}}),
    };
    const struct {
        QPointF point;
        // Points into items, since the function returns the address of the list's own element; the
        // list has to outlive the result.
        const AnnotationItem* picked;
    } cases[] = {
        {{60, 50}, &items[1]},   // under the text, on both shapes: the topmost shape
        {{60, 61}, &items[1]},   // within the arrow's 12 of margin
        {{60, 63}, &items[0]},   // past it: the rectangle below
        {{20, 20}, &items[0]},   // under the sticker
        {{-11, -11}, &items[0]}, // the rectangle's margin
        {{200, 200}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << ", " << c.point.y());
        EXPECT_EQ(topmostDrawnItemAt(items, c.point), c.picked);
    }
    EXPECT_EQ(topmostDrawnItemAt({}, QPointF(0, 0)), nullptr);
}
