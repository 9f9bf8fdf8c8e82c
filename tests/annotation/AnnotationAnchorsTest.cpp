// Shot anchors: hit testing, the shot scale, and items and blur rectangles stored relative
// to a shot and resolved back to the canvas.
#include "annotation/model/AnnotationAnchors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// Fixed ids keep the shots distinguishable across tests; what matters is only that the three
// differ.
const QUuid shotA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
const QUuid shotB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002"));
const QUuid shotC = QUuid::fromString(QStringLiteral("CCCCCCCC-0000-0000-0000-000000000003"));
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds anchors from (id, rectangle) pairs listed bottom to top, because a later entry in `order`
// lies above an earlier one. A pair with nullopt enters `order` but not `rects`, which makes a
// shot that is named yet has no place on the canvas.
AnnotationAnchors anchors(std::initializer_list<std::pair<QUuid, std::optional<QRectF>>> shots)
{
    AnnotationAnchors a;
    for (const auto& [id, rect] : shots) {
        a.order.append(id);
        if (rect)
            a.rects.insert(id, *rect);
    }
    return a;
}

// An unanchored two-point item in canvas coordinates. The font size is set on arrows too, so that
// the tests can check that it scales along with the line width.
AnnotationItem arrow(QPointF from, QPointF to, double lineWidth)
{
    AnnotationItem item;
    item.kind = AnnotationKind::arrow;
    item.points = {from, to};
    item.lineWidth = lineWidth;
    item.fontSize = 24;
    return item;
}

// Compares with a tolerance because storing divides by the shot's size and resolving multiplies by
// it again, which may not return the exact same double.
void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// Same tolerance as expectPoint(), on origin and size. It compares the raw values, so a rectangle
// with a negative width does not match its standardised form.
void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

struct HitCase {
    const char* name;
    QPointF point;
    std::optional<QUuid> expected;
};

// The half-open edges mean that two shots placed side by side never both claim a point on their
// common edge. The NaN case guards against a test written as "not outside", which a NaN coordinate
// would pass since every ordered comparison with it is false.
TEST(AnnotationAnchorsTest, ShotIDTakesTheTopmostShotAndCountsOnlyTheLeftAndTopEdges)
{
    // A at (0, 0, 200, 100); B overlaps its right half and lies later, so on top; C stands in
    // the order without a rectangle; the last shot has a negative width (spans x 500...600).
    const QUuid flipped = QUuid::createUuid();
    const AnnotationAnchors a = anchors({{shotA, QRectF(0, 0, 200, 100)},
                                         {shotB, QRectF(100, 0, 200, 100)},
                                         {shotC, std::nullopt},
                                         {flipped, QRectF(600, 0, -100, 50)}});
    const HitCase cases[] = {
        {"only A", {50, 50}, shotA},
        {"both: the later wins", {150, 50}, shotB},
        {"left edge of A", {0, 50}, shotA},
        {"top edge of A", {50, 0}, shotA},
        {"right edge of B", {300, 50}, std::nullopt},
        {"bottom edge of A", {50, 100}, std::nullopt},
        {"outside every shot", {-1, -1}, std::nullopt},
        {"inside a standardised negative width", {550, 25}, flipped},
        {"right edge of the standardised rectangle", {600, 25}, std::nullopt},
        {"NaN", {nan, 50}, std::nullopt},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(a.shotID(c.point), c.expected) << c.name;
}

// The point asked for is the top-left corner, which belongs to any shot with an area. With a zero
// width the same x = 10 is also the excluded right edge, so nothing is left to hit; with a zero
// height the same holds for y.
TEST(AnnotationAnchorsTest, EmptyShotRectanglesHoldNoPoint)
{
    const AnnotationAnchors a = anchors({{shotA, QRectF(10, 10, 0, 50)}, {shotB, QRectF(10, 10, 50, 0)}});
    EXPECT_EQ(a.shotID({10, 10}), std::nullopt);
    EXPECT_EQ(AnnotationAnchors::none().shotID({0, 0}), std::nullopt);
}

struct ScaleCase {
    const char* name;
    QRectF rect;
    std::optional<double> expected;
};

// The scale is the geometric mean of the sides, so a 400 by 100 shot gives 200 whatever the signs
// of its sides. In the huge case width × height overflows to infinity although the result, 1e300,
// fits in a double; multiplying before taking the root would fail there.
TEST(AnnotationAnchorsTest, ScaleIsTheRootOfTheAreaOfAFiniteNonEmptyRectangle)
{
    const ScaleCase cases[] = {
        {"plain", QRectF(0, 0, 200, 100), std::sqrt(20000.0)},
        {"negative width and height", QRectF(200, 100, -400, -100), 200.0},
        {"zero width", QRectF(0, 0, 0, 100), std::nullopt},
        {"zero height", QRectF(0, 0, 100, 0), std::nullopt},
        {"NaN origin", QRectF(nan, 0, 10, 10), std::nullopt},
        {"infinite width", QRectF(0, 0, inf, 10), std::nullopt},
        {"NaN height", QRectF(0, 0, 10, nan), std::nullopt},
        {"huge but finite", QRectF(0, 0, 1e300, 1e300), 1e300},
    };
    for (const ScaleCase& c : cases) {
        const auto s = AnnotationAnchors::scale(c.rect);
        // Must be an ASSERT: it ends the test on a mismatch, so `c.expected` is known to hold a
        // value when it is dereferenced below.
        ASSERT_EQ(s.has_value(), c.expected.has_value()) << c.name;
        if (s) {
            EXPECT_DOUBLE_EQ(*s, *c.expected) << c.name;
        }
    }
}

// Starts from one pair of shots and varies a single aspect at a time, so each failure points to
// one part of the comparison: insertion order, stacking order, rectangle values or a missing
// rectangle.
TEST(AnnotationAnchorsTest, EqualityIsExactAndIgnoresInsertionOrder)
{
    const AnnotationAnchors one = anchors({{shotA, QRectF(0, 0, 200, 100)}, {shotB, QRectF(200, 0, 50, 50)}});
    AnnotationAnchors reinserted;
    reinserted.order = one.order;
    reinserted.rects.insert(shotB, QRectF(200, 0, 50, 50));
    reinserted.rects.insert(shotA, QRectF(0, 0, 200, 100));
    EXPECT_EQ(one, reinserted);

    AnnotationAnchors reordered = one;
    // Stacking order decides which shot a point hits, so the same rectangles in another order are
    // different anchors.
    std::swap(reordered.order[0], reordered.order[1]);
    EXPECT_NE(one, reordered);

    // QRectF's own == would call these equal.
    AnnotationAnchors nudged = one;
    // Doubles near 200 lie about 3e-14 apart, so adding 1e-12 really changes the stored width.
    nudged.rects[shotA] = QRectF(0, 0, 200 + 1e-12, 100);
    EXPECT_NE(one, nudged);

    AnnotationAnchors missing = one;
    // shotB stays in `order` here; losing only its rectangle has to be enough to make the two
    // differ.
    missing.rects.remove(shotB);
    EXPECT_NE(one, missing);
    EXPECT_EQ(AnnotationAnchors::none(), AnnotationAnchors());
}

TEST(AnnotationAnchorsTest, NoAnchorsLeaveItemsInCanvasForm)
{
    AnnotationItem item = arrow({50, 50}, {150, 50}, 6);
    // An old anchor is set on purpose: store() has to clear it, not merely leave an empty one
    // empty.
    item.anchorID = shotA;
    const AnnotationItem stored = AnnotationAnchoring::store(item, shotA, AnnotationAnchors::none());
    EXPECT_EQ(stored.anchorID, std::nullopt);
    EXPECT_EQ(stored.points, item.points);
    EXPECT_EQ(stored.lineWidth, 6);

    EXPECT_EQ(AnnotationAnchoring::resolve(stored, AnnotationAnchors::none()), stored);
    // Anchored to a shot that the anchors do not name: nothing to draw.
    EXPECT_EQ(AnnotationAnchoring::resolve(item, AnnotationAnchors::none()), std::nullopt);

    // Blur rectangles follow the same rule as items: without an anchor they come back unchanged,
    // with an unknown one they resolve to nothing.
    const RedactionRect plain{QUuid::createUuid(), QRectF(1, 2, 3, 4), std::nullopt};
    EXPECT_EQ(AnnotationAnchoring::resolve(plain, AnnotationAnchors::none()), plain);
    const RedactionRect anchored{QUuid::createUuid(), QRectF(0.1, 0.1, 0.5, 0.5), shotA};
    EXPECT_EQ(AnnotationAnchoring::resolve(anchored, AnnotationAnchors::none()), std::nullopt);
}

// Points are stored as fractions of the shot's width and height, lengths as fractions of its
// scale. In the 200 by 100 shot, (50, 50) becomes (50/200, 50/100) = (0.25, 0.5), and the line
// width 6 is divided by √20000, about 141.4.
TEST(AnnotationAnchorsTest, AnArrowFollowsItsShotWhenTheShotMovesAndGrows)
{
    const AnnotationItem item = arrow({50, 50}, {150, 50}, 6);
    const AnnotationItem stored = AnnotationAnchoring::store(item, shotA, anchors({{shotA, QRectF(0, 0, 200, 100)}}));
    EXPECT_EQ(stored.anchorID, shotA);
    // Stops the test before the indexing below if a point was lost.
    ASSERT_EQ(stored.points.size(), 2);
    expectPoint(stored.points[0], {0.25, 0.5});
    expectPoint(stored.points[1], {0.75, 0.5});
    EXPECT_NEAR(stored.lineWidth, 6 / std::sqrt(20000.0), 1e-12);
    EXPECT_NEAR(stored.fontSize, 24 / std::sqrt(20000.0), 1e-12);
    EXPECT_EQ(stored.id, item.id);

    // Against the same anchors the item comes back; against the shot moved and doubled it
    // maps affinely and its line doubles.
    const auto same = AnnotationAnchoring::resolve(stored, anchors({{shotA, QRectF(0, 0, 200, 100)}}));
    ASSERT_TRUE(same);
    expectPoint(same->points[0], {50, 50});
    EXPECT_NEAR(same->lineWidth, 6, 1e-12);
    EXPECT_EQ(same->anchorID, shotA);

    // The first point lands at 100 + 0.25 × 400 = 200 and 100 + 0.5 × 200 = 200, the second at x =
    // 100 + 0.75 × 400 = 400. The scale goes from √20000 to √80000, twice as much, hence 12 and
    // 48.
    const auto moved = AnnotationAnchoring::resolve(stored, anchors({{shotA, QRectF(100, 100, 400, 200)}}));
    ASSERT_TRUE(moved);
    expectPoint(moved->points[0], {200, 200});
    expectPoint(moved->points[1], {400, 200});
    EXPECT_NEAR(moved->lineWidth, 12, 1e-12);
    EXPECT_NEAR(moved->fontSize, 48, 1e-12);
}

// Unlike the font size, a text item's `width` is stored and resolved as it is. The large shot has
// ten times the small one's scale, so the font grows from 24 to 240 while the width stays 260.
TEST(AnnotationAnchorsTest, ATextBoxKeepsItsWidthAndAnItemWithoutPointsStaysWithout)
{
    const AnnotationAnchors small = anchors({{shotA, QRectF(0, 0, 200, 100)}});
    const AnnotationAnchors large = anchors({{shotA, QRectF(0, 0, 2000, 1000)}});
    AnnotationItem text;
    text.kind = AnnotationKind::text;
    text.points = {{20, 20}};
    text.width = 260;
    text.fontSize = 24;
    const AnnotationItem stored = AnnotationAnchoring::store(text, shotA, small);
    EXPECT_EQ(stored.width, 260);
    EXPECT_EQ(AnnotationAnchoring::resolve(stored, large)->width, 260);
    EXPECT_NEAR(AnnotationAnchoring::resolve(stored, large)->fontSize, 240, 1e-9);

    // Having no points does not prevent anchoring: the item still gets the shot's id and goes
    // through both directions with an empty list.
    AnnotationItem empty = text;
    empty.points.clear();
    const AnnotationItem storedEmpty = AnnotationAnchoring::store(empty, shotA, small);
    EXPECT_EQ(storedEmpty.anchorID, shotA);
    EXPECT_TRUE(storedEmpty.points.isEmpty());
    EXPECT_TRUE(AnnotationAnchoring::resolve(storedEmpty, large)->points.isEmpty());
}

struct StoreCase {
    const char* name;
    AnnotationAnchors anchors;
    std::optional<QUuid> shot;
};

// Each case lacks a usable scale for a different reason. Storing must then leave coordinates and
// sizes untouched, since fractions without an anchor would later be read as canvas points.
TEST(AnnotationAnchorsTest, AnItemThatCannotBeAnchoredStaysInCanvasFormAndLosesItsOldAnchor)
{
    const StoreCase cases[] = {
        {"no shot given", anchors({{shotA, QRectF(0, 0, 200, 100)}}), std::nullopt},
        {"shot not in the anchors", anchors({{shotA, QRectF(0, 0, 200, 100)}}), shotB},
        {"shot without a rectangle", anchors({{shotC, std::nullopt}}), shotC},
        {"shot of width 0", anchors({{shotA, QRectF(0, 0, 0, 100)}}), shotA},
        {"shot of height 0", anchors({{shotA, QRectF(0, 0, 200, 0)}}), shotA},
        {"shot with an infinite side", anchors({{shotA, QRectF(0, 0, inf, 100)}}), shotA},
    };
    for (const StoreCase& c : cases) {
        AnnotationItem item = arrow({50, 50}, {150, 50}, 6);
        // The old anchor is shotB in every case, including the one that asks for shotB itself, so
        // keeping it by mistake shows up in the comparison.
        item.anchorID = shotB;
        const AnnotationItem stored = AnnotationAnchoring::store(item, c.shot, c.anchors);
        AnnotationItem expected = item;
        expected.anchorID = std::nullopt;
        EXPECT_EQ(stored, expected) << c.name;

        // An item anchored to that shot cannot be resolved against these anchors.
        if (c.shot) {
            item.anchorID = c.shot;
            EXPECT_EQ(AnnotationAnchoring::resolve(item, c.anchors), std::nullopt) << c.name;
            const RedactionRect r{QUuid::createUuid(), QRectF(0.5, 0.5, 0.25, 0.5), c.shot};
            EXPECT_EQ(AnnotationAnchoring::resolve(r, c.anchors), std::nullopt) << c.name;
        }
    }
}

// The item's points are taken as canvas coordinates whatever anchor it carried before. Measured
// from shotB's left edge, x = 250 gives (250 − 200) / 200 = 0.25; measured from shotA it would be
// 1.25.
TEST(AnnotationAnchorsTest, StoringReplacesAnEarlierAnchor)
{
    const AnnotationAnchors a = anchors({{shotA, QRectF(0, 0, 200, 100)}, {shotB, QRectF(200, 0, 200, 100)}});
    AnnotationItem item = arrow({250, 50}, {350, 50}, 6);
    item.anchorID = shotA;
    const AnnotationItem stored = AnnotationAnchoring::store(item, shotB, a);
    EXPECT_EQ(stored.anchorID, shotB);
    expectPoint(stored.points[0], {0.25, 0.5});
}

// Each side is multiplied by the shot's matching side: 0.25 × 200 = 50 wide and 0.5 × 100 = 50
// high. Using the single scale of about 141.4 that line widths use would give roughly 35.4 by
// 70.7.
TEST(AnnotationAnchorsTest, ABlurRectangleScalesWithItsShotsWidthAndHeightSeparately)
{
    const RedactionRect stored{QUuid::createUuid(), QRectF(0.5, 0.5, 0.25, 0.5), shotA};
    const auto resolved = AnnotationAnchoring::resolve(stored, anchors({{shotA, QRectF(0, 0, 200, 100)}}));
    ASSERT_TRUE(resolved);
    expectRect(resolved->rect, QRectF(100, 50, 50, 50));
    EXPECT_EQ(resolved->id, stored.id);
    EXPECT_EQ(resolved->anchorID, shotA);

    // A stored rectangle and a shot given with negative sizes count as their standardised forms.
    const RedactionRect flipped{stored.id, QRectF(0.75, 1.0, -0.25, -0.5), shotA};
    const auto fromFlipped = AnnotationAnchoring::resolve(flipped, anchors({{shotA, QRectF(200, 100, -200, -100)}}));
    ASSERT_TRUE(fromFlipped);
    expectRect(fromFlipped->rect, QRectF(100, 50, 50, 50));
}

} // namespace
} // namespace vantrel
