// The arrow-handle rules both canvases follow: which arrow shows handles, the handles' reach, the
// hit test, the bend zone that straightens an arrow, and the edit one drag step makes, with the
// live canvas's fixed sizes and the markup canvas's sizes at a zoom.
#include "annotation/model/ArrowHandleGesture.h"

#include "annotation/AnnotationItemFixtures.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/screen/AnnotationCanvasView.h"
#include "annotation/screen/AnnotationStore.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel {
namespace {

constexpr double gestureNan = std::numeric_limits<double>::quiet_NaN();
constexpr double gestureInf = std::numeric_limits<double>::infinity();

// The live canvas draws at one unit a pixel; the markup canvas keeps 11 and 6 screen points.
const ArrowHandleReach liveReach{AnnotationCanvasView::kHandleSlopLimit, AnnotationCanvasView::kBendSnapLimit};
// The limits are fixed on the screen, so in canvas units they shrink as the zoom grows: 5.5 and 3
// at zoom 2, 22 and 12 at zoom 0.5. The zoom must not be zero.
ArrowHandleReach markupReach(qreal zoom)
{
    return {11 / zoom, 6 / zoom};
}

// Points are in the order start, end and, for a bent arrow, the control point of the curve. An
// arrow with two points is straight.
AnnotationItem gestureArrow(QList<QPointF> points)
{
    return test::sampleItem(AnnotationKind::arrow, std::move(points));
}

// Handles need all of these at once: a tool that handles arrows, no drawing under way, and a
// selected arrow with at least a start and an end. A third point for the bend does not hide them.
TEST(ArrowHandleGestureTest, OnlyTheSelectedArrowOfTwoPointsUnderAHandlingToolShowsHandles)
{
    const AnnotationItem arrow = gestureArrow({{0, 0}, {100, 0}});
    const struct {
        const char* name;
        bool handlesArrows;
        bool drawing;
        std::optional<AnnotationItem> selected;
        bool shown;
    } cases[] = {
        {"selected arrow", true, false, arrow, true},
        {"bent arrow", true, false, gestureArrow({{0, 0}, {100, 0}, {50, 40}}), true},
        {"tool without handles", false, false, arrow, false},
        {"while drawing", true, true, arrow, false},
        {"nothing selected", true, false, std::nullopt, false},
        {"one point", true, false, gestureArrow({{0, 0}}), false},
        {"rectangle", true, false, test::sampleItem(AnnotationKind::rectangle, {{0, 0}, {100, 50}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handled = ArrowHandleGesture::handledArrow(c.handlesArrows, c.drawing, c.selected);
        // Stops on a mismatch, so the optional is only dereferenced below when it holds an item.
        ASSERT_EQ(handled.has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(*handled, *c.selected);
        }
    }
}

// The reach is a quarter of the distance from start to end, but at least 1 and at most the limit.
// A chord of 100 gives 25, cut to the live limit of 11; a chord of 20 gives 5; a chord of 2 gives
// 0.5, raised to 1. The quarter keeps the reaches of start, middle and end from overlapping on a
// short straight arrow. The bend zone uses the same rule with its own limit.
TEST(ArrowHandleGestureTest, AHandlesReachIsAQuarterOfTheChordWithinOneAndTheLimit)
{
    const struct {
        const char* name;
        QList<QPointF> points;
        qreal limit;
        qreal reach;
    } cases[] = {
        {"live, long arrow", {{0, 0}, {100, 0}}, liveReach.slop, 11},
        {"live, short arrow", {{0, 0}, {20, 0}}, liveReach.slop, 5},
        {"tiny arrow", {{0, 0}, {2, 0}}, liveReach.slop, 1},
        {"one point", {{5, 5}}, liveReach.slop, 1},
        {"markup zoomed in", {{0, 0}, {100, 0}}, markupReach(2).slop, 5.5},
        {"markup zoomed out", {{0, 0}, {100, 0}}, markupReach(0.5).slop, 22},
        {"live bend zone", {{0, 0}, {100, 0}}, liveReach.bendZone, 6},
        {"markup bend zone zoomed in", {{0, 0}, {100, 0}}, markupReach(4).bendZone, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ArrowHandleGesture::reach(c.points, c.limit), c.reach);
    }
}

// One blocking condition at a time is switched on against a plain press that starts a drag, so
// each is shown to be enough to stop it by itself.
TEST(ArrowHandleGestureTest, APressStartsAHandleDragOnlyUnderAHandlingToolAndWithNothingElseUnderWay)
{
    const struct {
        const char* name;
        bool handlesArrows, drawing, moving, arrowToolWithAlt;
        bool starts;
    } cases[] = {
        {"plain press", true, false, false, false, true},
        {"tool without handles", false, false, false, false, false},
        {"drawing", true, true, false, false, false},
        {"moving an item", true, false, true, false, false},
        {"arrow tool with Alt", true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArrowHandleGesture::mayStart(c.handlesArrows, c.drawing, c.moving, c.arrowToolWithAlt), c.starts);
    }
}

// The result records where the handle sits and not where the press fell: a press at (103, 2) gives
// the base (100, 0). Later steps add the drag's translation to that base, so the handle does not
// jump to the pointer when the drag starts.
TEST(ArrowHandleGestureTest, TheHitTakesTheNearestHandleInReachFromWhereItSits)
{
    const AnnotationItem straight = gestureArrow({{0, 0}, {100, 0}});
    // The bend handle sits on the curve, not on the control point. For a quadratic curve the
    // middle is (start + 2 × control + end) / 4, here (50, 40) for a control point at (50, 80).
    const AnnotationItem bent = gestureArrow({{0, 0}, {100, 0}, {50, 80}});
    const struct {
        const char* name;
        AnnotationItem arrow;
        QPointF press;
        ArrowHandleReach reach;
        std::optional<ArrowHandle> handle;
        QPointF base;
    } cases[] = {
        {"end", straight, {103, 2}, liveReach, ArrowHandle::end, {100, 0}},
        {"start", straight, {-4, 0}, liveReach, ArrowHandle::start, {0, 0}},
        {"straight bend at the middle", straight, {50, 5}, liveReach, ArrowHandle::bend, {50, 0}},
        {"bent arrow's bend at the curve's middle", bent, {50, 38}, liveReach, ArrowHandle::bend, {50, 40}},
        {"live reach edge included", straight, {111, 0}, liveReach, ArrowHandle::end, {100, 0}},
        {"live, out of reach", straight, {112, 0}, liveReach, std::nullopt, {}},
        {"markup zoomed in: the same press misses", straight, {108, 0}, markupReach(2), std::nullopt, {}},
        {"markup zoomed out: a farther press hits", straight, {120, 0}, markupReach(0.5), ArrowHandle::end, {100, 0}},
        {"nowhere near", straight, {50, 60}, liveReach, std::nullopt, {}},
        {"one point", gestureArrow({{0, 0}}), {0, 0}, liveReach, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ArrowHandleDrag> hit = ArrowHandleGesture::hit(c.arrow, c.press, c.reach);
        ASSERT_EQ(hit.has_value(), c.handle.has_value());
        // For a miss, the expected handle is empty too, so there is nothing further to compare.
        if (!hit)
            continue;
        EXPECT_EQ(hit->handle, *c.handle);
        EXPECT_EQ(hit->id, c.arrow.id);
        EXPECT_EQ(hit->base, c.base);
    }
}

// To pass through the target at its middle, the curve needs the control point 2 × target − chord
// middle: (50, 6.5) gives (50, 13). An empty result means a straight arrow, and a target exactly
// on the edge of the zone counts as inside. At zoom 0.2 the zone would be 30, but a quarter of the
// chord limits it to 25, which still holds 20. Targets that are not finite also give no control
// point.
TEST(ArrowHandleGestureTest, ABendInsideTheZoneStraightensTheArrowAndOneOutsideBendsIt)
{
    // Chord (0, 0)–(100, 0): middle (50, 0); the control point puts the curve's middle at the target.
    const struct {
        const char* name;
        QPointF target;
        qreal zone;
        std::optional<QPointF> control;
    } cases[] = {
        {"live, inside", {50, 4}, liveReach.bendZone, std::nullopt},
        {"live, on the edge", {50, 6}, liveReach.bendZone, std::nullopt},
        {"live, outside", {50, 6.5}, liveReach.bendZone, QPointF(50, 13)},
        {"markup zoomed in: the same bend holds", {50, 4}, markupReach(2).bendZone, QPointF(50, 8)},
        {"markup zoomed out: the zone is the quarter chord", {50, 20}, markupReach(0.2).bendZone, std::nullopt},
        {"not a number", {gestureNan, 30}, liveReach.bendZone, std::nullopt},
        {"infinite", {50, gestureInf}, liveReach.bendZone, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QPointF> control = ArrowHandleGesture::bendControl({0, 0}, {100, 0}, c.target, c.zone);
        ASSERT_EQ(control.has_value(), c.control.has_value());
        if (control) {
            EXPECT_EQ(*control, *c.control);
        }
    }
}

// Each step adds the whole translation to the base kept in the drag, not to the last position. The
// bend at (50, 0) moved by (0, 20) lands on (50, 20) and needs the control point (50, 40); from
// (50, 40) moved by (0, -38) it lands 2 from the middle, inside the zone of 6.
TEST(ArrowHandleGestureTest, AStepMovesTheDraggedHandleByTheTranslation)
{
    const QList<QPointF> points{{0, 0}, {100, 0}};
    const QUuid id = QUuid::createUuid();
    const struct {
        const char* name;
        ArrowHandleDrag drag;
        QList<QPointF> points;
        QPointF translation;
        // Empty means that the step changes nothing, as for a point that is not finite or an arrow
        // with no end. That differs from a bend edit with an empty control, which is a real edit
        // that straightens the arrow.
        std::optional<ArrowHandleEdit> edit;
    } cases[] = {
        {"end", {id, ArrowHandle::end, {100, 0}}, points, {10, -5}, ArrowHandleEdit{ArrowHandle::end, {110, -5}, {}}},
        {"start", {id, ArrowHandle::start, {0, 0}}, points, {-3, 4}, ArrowHandleEdit{ArrowHandle::start, {-3, 4}, {}}},
        {"bend out of the zone",
         {id, ArrowHandle::bend, {50, 0}},
         points,
         {0, 20},
         ArrowHandleEdit{ArrowHandle::bend, {50, 20}, QPointF(50, 40)}},
        {"bend back into the zone straightens",
         {id, ArrowHandle::bend, {50, 40}},
         {{0, 0}, {100, 0}, {50, 80}},
         {0, -38},
         ArrowHandleEdit{ArrowHandle::bend, {50, 2}, std::nullopt}},
        {"end to infinity", {id, ArrowHandle::end, {100, 0}}, points, {gestureInf, 0}, std::nullopt},
        {"one point", {id, ArrowHandle::end, {100, 0}}, {{0, 0}}, {1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edit = ArrowHandleGesture::edit(c.drag, c.points, c.translation, liveReach.bendZone);
        ASSERT_EQ(edit.has_value(), c.edit.has_value());
        if (!edit)
            continue;
        EXPECT_EQ(edit->handle, c.edit->handle);
        EXPECT_EQ(edit->point, c.edit->point);
        EXPECT_EQ(edit->control, c.edit->control);
        EXPECT_EQ(edit->pointIndex(), c.edit->pointIndex());
    }
}

// The edits reach the arrow through the item list's own operations, the same for the markup
// document and the live store.
template <class Items> void expectEditsApplied(Items& items)
{
    // Starts from a bent arrow, and each edit builds on the result of the one before, so the order
    // of the calls matters to the expected points.
    const AnnotationItem arrow = gestureArrow({{0, 0}, {100, 0}, {50, 80}});
    items.add(arrow);
    ArrowHandleGesture::apply(items, arrow.id, ArrowHandleEdit{ArrowHandle::start, {-10, 5}, {}});
    ArrowHandleGesture::apply(items, arrow.id, ArrowHandleEdit{ArrowHandle::end, {110, 5}, {}});
    // The empty control in a start or end edit does not straighten the arrow: only the edited end
    // moves, and the control point stays at (50, 80).
    EXPECT_EQ(items.item(arrow.id)->points, (QList<QPointF>{{-10, 5}, {110, 5}, {50, 80}}));
    ArrowHandleGesture::apply(items, arrow.id, ArrowHandleEdit{ArrowHandle::bend, {50, 20}, QPointF(50, 30)});
    // A bend edit stores its control point, (50, 30), and not the handle's position, (50, 20).
    EXPECT_EQ(items.item(arrow.id)->points, (QList<QPointF>{{-10, 5}, {110, 5}, {50, 30}}));
    ArrowHandleGesture::apply(items, arrow.id, ArrowHandleEdit{ArrowHandle::bend, {50, 5}, std::nullopt});
    // A bend edit without a control point removes the third point, leaving a straight arrow
    // between the moved ends.
    EXPECT_EQ(items.item(arrow.id)->points, (QList<QPointF>{{-10, 5}, {110, 5}}));
}

TEST(ArrowHandleGestureTest, EditsApplyToTheMarkupDocumentAndTheLiveStoreAlike)
{
    {
        SCOPED_TRACE("document");
        AnnotationDocument document;
        expectEditsApplied(document);
    }
    {
        SCOPED_TRACE("store");
        AnnotationStore store;
        expectEditsApplied(store);
    }
}

} // namespace
} // namespace vantrel
