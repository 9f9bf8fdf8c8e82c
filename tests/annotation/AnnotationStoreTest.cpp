// The on-screen annotation's store: its documented edge cases, the undo depth of drag scripts
// (presses that change nothing, nested and unbalanced gestures, a gesture left open by a view
// that goes away), a burst of colours as one step, badge numbers up to the 64-bit limit,
// ending text editing, and exact signal counts of what it publishes.
#include "annotation/screen/AnnotationStore.h"

#include "annotation/AnnotationItemFixtures.h"
#include "support/AnnotationStoreHistory.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace vantrel {
namespace {

// Both values serve LimitsAndRefusals in two roles. As a size, nan or inf is stored as one of the
// limits; as a coordinate it makes the store refuse the edit. Since nan equals nothing, not even
// itself, an expected value must be finite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using test::sampleItem;

// The default points matter beyond this helper. The gesture and signal tests count a move to {10,
// 10}, or setting point 1 to {110, 60}, as no change. Other defaults would turn those presses into
// real edits and break the expected depths.
AnnotationItem arrow(QPointF from = {10, 10}, QPointF to = {110, 60})
{
    return sampleItem(AnnotationKind::arrow, {from, to});
}

// The default arrow under a given id.
AnnotationItem arrow(const QUuid& id)
{
    AnnotationItem item = arrow();
    item.id = id;
    return item;
}

// A number badge is a sticker whose number stands in its text, built without the emoji argument.
// Stickers given an emoji as the fourth argument are left out of nextBadgeNumber().
AnnotationItem badge(const QString& number)
{
    return sampleItem(AnnotationKind::sticker, {{40, 40}}, number);
}

using test::redoDepth;
using test::undoDepth;

// Keeps the order of the list, so comparing two results checks both which items are there and
// their order, while ignoring colours, points and other content.
QList<QUuid> ids(const QList<AnnotationItem>& items)
{
    QList<QUuid> out;
    for (const AnnotationItem& item : items)
        out.append(item.id);
    return out;
}

// ---- The documented edge cases ------------------------------------------------------------

TEST(AnnotationStoreTest, EdgeCases)
{
    // Scripts return void because a failing ASSERT leaves its function by a plain return. Inside a
    // script that ends only this case; the loop below goes on with the next one.
    struct Case {
        const char* name;
        std::function<void(AnnotationStore&)> script;
    };
    const Case cases[] = {
        {"61 edits, 61 undos: the 61st undo does nothing and the first edit stays",
         [](AnnotationStore& s) {
             // Each arrow starts at its own x, so the test can tell which one is left. History
             // holds 60 steps: the 61st add pushes out the oldest, the one that led back to the
             // empty store. Sixty undos therefore stop at the arrow that starts at x = 0.
             for (int i = 0; i < 61; ++i)
                 s.add(arrow({double(i), 0}, {double(i) + 50, 0}));
             for (int i = 0; i < 60; ++i) {
                 ASSERT_TRUE(s.canUndo()) << i;
                 s.undo();
             }
             EXPECT_FALSE(s.canUndo());
             // One undo beyond the end must leave both the items and the redo stack alone: the
             // first arrow remains, and redo still holds exactly the 60 steps taken back.
             s.undo();
             ASSERT_EQ(s.items().size(), 1);
             EXPECT_EQ(s.items()[0].points[0], QPointF(0, 0));
             EXPECT_EQ(redoDepth(s), 60);
         }},
        {"an edit after an undo empties redo",
         [](AnnotationStore& s) {
             s.add(arrow());
             s.add(arrow());
             s.undo();
             ASSERT_TRUE(s.canRedo());
             s.add(badge(QStringLiteral("1")));
             EXPECT_FALSE(s.canRedo());
             // With redo emptied by the badge, the redo that follows has to be a no-op, so the
             // list is captured first and compared afterwards.
             const QList<AnnotationItem> now = s.items();
             s.redo();
             EXPECT_EQ(s.items(), now);
         }},
        {"undo then redo restores the same items with the same ids",
         [](AnnotationStore& s) {
             s.add(arrow());
             s.add(sampleItem(AnnotationKind::text, {{5, 5}}, QStringLiteral("Hi")));
             // The colour is the third step, so one undo takes back only that. The ids must still
             // match while the full items differ, which shows that undo restores content without
             // making new items.
             s.setColor(AnnotationColor{0, 0, 1, 1}, s.items()[0].id);
             const QList<AnnotationItem> edited = s.items();
             s.undo();
             EXPECT_EQ(ids(s.items()), ids(edited));
             EXPECT_NE(s.items(), edited);
             s.redo();
             EXPECT_EQ(s.items(), edited);
         }},
        {"a handle drag of many changes is one step",
         [](AnnotationStore& s) {
             s.add(arrow());
             const QUuid id = s.items()[0].id;
             UndoGesture g;
             s.beginGesture(g);
             // The end point travels from {111, 61} to {150, 100} in 40 calls. The depth is 2, one
             // step for the add and one for the drag, and a single undo jumps back to {110, 60}
             // rather than to the previous call's point.
             for (int i = 1; i <= 40; ++i)
                 s.setPoint({110.0 + i, 60.0 + i}, 1, id);
             g.end();
             EXPECT_EQ(undoDepth(s), 2);
             s.undo();
             EXPECT_EQ(s.items()[0].points[1], QPointF(110, 60));
         }},
        {"begin twice, end once: the next setter records no step",
         [](AnnotationStore& s) {
             s.add(arrow());
             const QUuid id = s.items()[0].id;
             UndoGesture outer;
             s.beginGesture(outer);
             s.setPoint({120, 70}, 1, id);
             UndoGesture inner;
             s.beginGesture(inner);
             inner.end();
             // The inner gesture has ended but the outer one is still open, so this style joins
             // the step that the moved point began. Only the dashed style after outer.end() has a
             // step of its own: add, drag, dashed make 3.
             s.setLineStyle(AnnotationLineStyle::dotted, id);
             outer.end();
             s.setLineStyle(AnnotationLineStyle::dashed, id);
             EXPECT_EQ(undoDepth(s), 3);
             s.undo();
             EXPECT_EQ(s.items()[0].lineStyle, AnnotationLineStyle::dotted);
             s.undo();
             // The second undo must take back the point and the dotted style together. Comparing
             // with a fresh arrow under the same id covers the whole item, not just one field.
             EXPECT_EQ(s.items()[0], arrow(s.items()[0].id));
         }},
        {"clear on an empty store records no step",
         [](AnnotationStore& s) {
             s.clear();
             EXPECT_FALSE(s.canUndo());
         }},
        {"clear on a full store can be undone",
         [](AnnotationStore& s) {
             s.add(arrow());
             s.add(badge(QStringLiteral("1")));
             const QList<AnnotationItem> full = s.items();
             s.clear();
             EXPECT_TRUE(s.items().isEmpty());
             s.undo();
             EXPECT_EQ(s.items(), full);
         }},
        {"badges 1, 2, 7 and a sticker with text 9: next is 8",
         [](AnnotationStore& s) {
             // The next number is one above the highest, not the first gap: 1, 2 and 7 give 8, not
             // 3. Had the emoji sticker's 9 counted, the result would be 10.
             for (const char* n : {"1", "2", "7"})
                 s.add(badge(QString::fromLatin1(n)));
             s.add(sampleItem(AnnotationKind::sticker, {{0, 0}}, QStringLiteral("9"), QStringLiteral("👉")));
             EXPECT_EQ(s.nextBadgeNumber(), 8);
         }},
        {"only badges x and empty: next is 1",
         [](AnnotationStore& s) {
             s.add(badge(QStringLiteral("x")));
             s.add(badge(QString()));
             EXPECT_EQ(s.nextBadgeNumber(), 1);
         }},
        {"a badge -3 alone: next is -2",
         [](AnnotationStore& s) {
             // The 1 given for a store without numbers is a fallback, not a lower bound. As soon
             // as one badge parses, its value plus one is the answer, even below zero.
             s.add(badge(QStringLiteral("-3")));
             EXPECT_EQ(s.nextBadgeNumber(), -2);
         }},
        {"finishing a text of spaces and a newline removes it",
         [](AnnotationStore& s) {
             // finishTextEditing returns true when it removed the item. The removal is a step of
             // its own, so the depth is 2: the add and the removal.
             s.add(sampleItem(AnnotationKind::text, {{5, 5}}, QStringLiteral("  \n ")));
             EXPECT_TRUE(s.finishTextEditing(s.items()[0].id));
             EXPECT_TRUE(s.items().isEmpty());
             EXPECT_EQ(undoDepth(s), 2);
         }},
        {"finishing a text Hi or an arrow changes nothing and records no step",
         [](AnnotationStore& s) {
             s.add(sampleItem(AnnotationKind::text, {{5, 5}}, QStringLiteral("Hi")));
             s.add(arrow());
             s.undo();
             s.redo();
             const QList<AnnotationItem> before = s.items();
             // Three ways to get false: a text with visible content, an item that is not a text,
             // and an id that no item has. None may add to the two steps of the adds.
             EXPECT_FALSE(s.finishTextEditing(before[0].id));
             EXPECT_FALSE(s.finishTextEditing(before[1].id));
             EXPECT_FALSE(s.finishTextEditing(QUuid::createUuid()));
             EXPECT_EQ(s.items(), before);
             EXPECT_EQ(undoDepth(s), 2);
         }},
        {"an arrow's bend: none on a straight arrow, a point, then none again",
         [](AnnotationStore& s) {
             s.add(arrow());
             const QUuid id = s.items()[0].id;
             // The bend is kept as a third point after the two ends. Clearing it on a straight
             // arrow does nothing, setting it appends, setting it again replaces point 2, and
             // clearing it cuts the list back to the two ends.
             s.setArrowControlPoint(std::nullopt, id);
             EXPECT_EQ(s.items()[0].points.size(), 2);
             s.setArrowControlPoint(QPointF(60, 0), id);
             EXPECT_EQ(s.items()[0].points, (QList<QPointF>{{10, 10}, {110, 60}, {60, 0}}));
             s.setArrowControlPoint(QPointF(60, 90), id);
             EXPECT_EQ(s.items()[0].points.size(), 3);
             EXPECT_EQ(s.items()[0].points[2], QPointF(60, 90));
             s.setArrowControlPoint(std::nullopt, id);
             EXPECT_EQ(s.items()[0].points, (QList<QPointF>{{10, 10}, {110, 60}}));
         }},
        {"sizes are clamped",
         [](AnnotationStore& s) {
             s.add(sampleItem(AnnotationKind::text, {{5, 5}}, QStringLiteral("Hi")));
             const QUuid id = s.items()[0].id;
             s.setWidth(50, id);
             EXPECT_EQ(s.items()[0].width, 80);
             s.setLineWidth(0, id);
             EXPECT_EQ(s.items()[0].lineWidth, 1);
             s.setFontSize(300, id);
             EXPECT_EQ(s.items()[0].fontSize, 240);
         }},
    };
    // A new store for each script keeps history, redo and badge numbers from leaking between
    // cases. The trace puts the case's name on failures raised inside the script.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationStore store;
        c.script(store);
    }
}

// Every limit of the sizes, the refusals of points that are not finite and of edits that do
// not fit their item.
TEST(AnnotationStoreTest, LimitsAndRefusals)
{
    // Pairs a setter with the field it writes, through member pointers, so one loop can cover
    // width, line width and font size. The value is what is passed in, stored is what the item
    // must hold afterwards.
    struct Size {
        void (AnnotationStore::*set)(double, const QUuid&);
        qreal AnnotationItem::*field;
        double value;
        double stored;
    };
    // Ranges are 80 to 1200 for width, 1 to 64 for line width and 16 to 240 for font size;
    // fractions inside them are kept. Note where nan lands: on the lower limit for width and font
    // size, but on the upper limit, 64, for line width. Reordering the comparisons in a clamp can
    // change that.
    const Size sizes[] = {
        {&AnnotationStore::setWidth, &AnnotationItem::width, 1300, 1200},
        {&AnnotationStore::setWidth, &AnnotationItem::width, -inf, 80},
        {&AnnotationStore::setWidth, &AnnotationItem::width, nan, 80},
        {&AnnotationStore::setWidth, &AnnotationItem::width, 400.5, 400.5},
        {&AnnotationStore::setLineWidth, &AnnotationItem::lineWidth, 65, 64},
        {&AnnotationStore::setLineWidth, &AnnotationItem::lineWidth, nan, 64},
        {&AnnotationStore::setLineWidth, &AnnotationItem::lineWidth, 7.5, 7.5},
        {&AnnotationStore::setFontSize, &AnnotationItem::fontSize, 10, 16},
        {&AnnotationStore::setFontSize, &AnnotationItem::fontSize, inf, 240},
        {&AnnotationStore::setFontSize, &AnnotationItem::fontSize, nan, 16},
    };
    for (const Size& c : sizes) {
        AnnotationStore store;
        store.add(sampleItem(AnnotationKind::text, {{5, 5}}, QStringLiteral("Hi")));
        (store.*c.set)(c.value, store.items()[0].id);
        EXPECT_EQ(store.items()[0].*c.field, c.stored) << c.value;
    }

    AnnotationStore store;
    store.add(arrow());
    store.add(sampleItem(AnnotationKind::rectangle, {{0, 0}, {50, 50}}));
    store.add(sampleItem(AnnotationKind::pen, {}));
    const QList<AnnotationItem> before = store.items();
    const QUuid a = before[0].id, rect = before[1].id, empty = before[2].id;
    UndoGesture g;
    // The open gesture matters to the depth checked below. Inside one, a step is recorded only at
    // the first real change, so refused edits leave the depth at the 3 adds. Outside a gesture
    // some setters, move among them, record before they look for the item.
    store.beginGesture(g);
    store.setPoint({nan, 1}, 0, a);
    store.setPoint({1, inf}, 0, a);
    // The arrow has points 0 and 1, so 2 is just past the end and -1 just before the start.
    // Setting a point never appends one; an arrow gets its third point through
    // setArrowControlPoint.
    store.setPoint({1, 1}, 2, a);
    store.setPoint({1, 1}, -1, a);
    store.setArrowControlPoint(QPointF(nan, 0), a);
    store.setArrowControlPoint(QPointF(5, 5), rect);
    store.move(a, {inf, 0});
    // The pen stroke has no points, so there is no first point from which to work out a shift, and
    // even a finite target has to leave it as it is.
    store.move(empty, {3, 3});
    store.setText(QStringLiteral("x"), QUuid::createUuid());
    g.end();
    EXPECT_EQ(store.items(), before);
    EXPECT_EQ(undoDepth(store), 3) << "refused edits record no step";

    // An arrow of four points has no bend to set or clear.
    AnnotationItem bent = arrow();
    // Two points are added to the default two. Clearing the bend must not cut this arrow down to
    // its ends, so all four have to survive.
    bent.points << QPointF(1, 1) << QPointF(2, 2);
    store.add(bent);
    store.setArrowControlPoint(std::nullopt, bent.id);
    EXPECT_EQ(store.item(bent.id)->points.size(), 4);
}

TEST(AnnotationStoreTest, MoveShiftsEveryPointAndRemoveKeepsOrder)
{
    AnnotationStore store;
    store.add(sampleItem(AnnotationKind::pen, {{0, 0}, {10, 5}, {20, -5}}));
    store.add(arrow());
    store.add(badge(QStringLiteral("1")));
    const QList<QUuid> order = ids(store.items());
    // The target is where the first point ends up, and the others keep their distance from it:
    // {10, 5} becomes {110, 205}. Here the stroke starts at {0, 0}, so target and shift are the
    // same numbers; the gesture tests, whose arrow starts at {10, 10}, tell them apart.
    store.move(order[0], {100, 200});
    EXPECT_EQ(store.items()[0].points, (QList<QPointF>{{100, 200}, {110, 205}, {120, 195}}));
    store.remove(order[1]);
    EXPECT_EQ(ids(store.items()), (QList<QUuid>{order[0], order[2]}));
    EXPECT_EQ(store.item(order[1]), std::nullopt);
    EXPECT_EQ(store.item(order[2])->text, QStringLiteral("1"));
}

// An edit addressed to an id that no item has changes nothing; outside a gesture the setters
// that record first have recorded their step, and emptied redo.
TEST(AnnotationStoreTest, UnknownIdsRecordAsTheSettersDo)
{
    // The edit lambdas capture this id by reference, so it has to be declared before the table and
    // outlive the loop that runs them.
    const QUuid nobody = QUuid::createUuid();
    struct Case {
        const char* name;
        std::function<void(AnnotationStore&)> edit;
        bool recordsStep;
    };
    const Case cases[] = {
        {"remove", [&](AnnotationStore& s) { s.remove(nobody); }, true},
        {"move",
         [&](AnnotationStore& s) {
             s.move(nobody, {1, 1});
         },
         true},
        {"setColor",
         [&](AnnotationStore& s) {
             s.setColor({0, 1, 0, 1}, nobody);
         },
         true},
        {"setFont",
         [&](AnnotationStore& s) { s.setFont(AnnotationFontFamily::georgia, AnnotationFontWeight::bold, nobody); },
         true},
        {"setFontSize", [&](AnnotationStore& s) { s.setFontSize(30, nobody); }, true},
        {"setPoint",
         [&](AnnotationStore& s) {
             s.setPoint({1, 1}, 0, nobody);
         },
         false},
        {"setText", [&](AnnotationStore& s) { s.setText(QStringLiteral("a"), nobody); }, false},
        {"setLineWidth", [&](AnnotationStore& s) { s.setLineWidth(9, nobody); }, false},
    };
    // Two adds and one undo leave one step on undo and one on redo. A setter that records first
    // therefore shows twice, as depth 2 and an empty redo, while one that looks for the item first
    // leaves depth 1 and redo intact.
    for (const Case& c : cases) {
        AnnotationStore store;
        store.add(arrow());
        store.add(arrow());
        store.undo();
        const QList<AnnotationItem> before = store.items();
        c.edit(store);
        EXPECT_EQ(store.items(), before) << c.name;
        EXPECT_EQ(undoDepth(store), c.recordsStep ? 2 : 1) << c.name;
        EXPECT_EQ(store.canRedo(), !c.recordsStep) << c.name;
    }
}

// ---- Gestures -----------------------------------------------------------------------------

// Drag scripts over a store holding one arrow (one step) with one undone badge on redo.
TEST(AnnotationStoreTest, DragScriptsCostOneStepAtTheirFirstRealChange)
{
    // The expected depth includes the step that added the arrow, so 1 means the script recorded
    // nothing. Redo is kept only in that case, because recording a step is what empties it.
    struct Case {
        const char* name;
        std::function<void(AnnotationStore&, const QUuid&)> script;
        int undoDepth;
        bool redoKept;
    };
    const Case cases[] = {
        {"a press that does not move",
         [](AnnotationStore& s, const QUuid& id) {
             UndoGesture g;
             s.beginGesture(g);
             s.move(id, {10, 10});
             s.setPoint({110, 60}, 1, id);
             g.end();
         },
         1, true},
        {"a drag",
         [](AnnotationStore& s, const QUuid& id) {
             UndoGesture g;
             s.beginGesture(g);
             // The first pass, i = 0, moves the arrow to where it already is and records nothing.
             // The step is taken at i = 1, and the remaining moves join it.
             for (int i = 0; i <= 30; ++i)
                 s.move(id, {10.0 + i, 10.0});
             g.end();
         },
         2, false},
        {"a drag that returns to where it began",
         [](AnnotationStore& s, const QUuid& id) {
             UndoGesture g;
             s.beginGesture(g);
             s.move(id, {30, 30});
             // The step was recorded by the first move, and coming back does not withdraw it. The
             // depth stays 2 although undoing it changes nothing to see.
             s.move(id, {10, 10});
             g.end();
         },
         2, false},
        {"a held stepper nested in a drag",
         [](AnnotationStore& s, const QUuid& id) {
             UndoGesture drag;
             s.beginGesture(drag);
             s.move(id, {12, 10});
             UndoGesture stepper;
             s.beginGesture(stepper);
             for (int i = 1; i <= 5; ++i)
                 s.setLineWidth(4 + i, id);
             stepper.end();
             // Ending the stepper must not close the drag around it. Position, line width and
             // colour all fall into the one step begun by the first move, so the depth is 2.
             s.setColor({0, 0, 1, 1}, id);
             drag.end();
         },
         2, false},
        {"two drags",
         [](AnnotationStore& s, const QUuid& id) {
             for (int d = 1; d <= 2; ++d) {
                 UndoGesture g;
                 s.beginGesture(g);
                 // In the second drag this call sets x to 112, where the first drag ended, so it
                 // changes nothing. That drag's step comes from the next call, with 114. Add and
                 // two drags make 3.
                 s.setPoint({110.0 + d, 60}, 1, id);
                 s.setPoint({110.0 + 2 * d, 60}, 1, id);
                 g.end();
             }
         },
         3, false},
        {"ends repeated, unknown and out of order",
         [](AnnotationStore& s, const QUuid& id) {
             UndoGesture first;
             s.beginGesture(first);
             UndoGesture second;
             s.beginGesture(second);
             // The gesture opened first ends first, and then ends again. The final depth of 3
             // shows that the store still closes properly: were a gesture counted as open at the
             // end, the dotted style would join the moved point's step and the depth would be 2.
             first.end();
             first.end();
             UndoGesture().end(); // one that was never opened
             s.setPoint({111, 60}, 1, id);
             second.end();
             second.end();
             s.setLineStyle(AnnotationLineStyle::dotted, id);
         },
         3, false},
        {"a width slider that ends only its own gesture",
         [](AnnotationStore& s, const QUuid& id) {
             UndoGesture drag;
             s.beginGesture(drag);
             s.move(id, {20, 20});
             UndoGesture slider;
             slider.end(); // a release without a press
             s.beginGesture(slider);
             s.setLineWidth(12, id);
             // The slider ends twice here and once before it was opened, and none of this may
             // count against the drag. If it did, the move to {30, 30} would record its own step
             // and the depth would be 4 instead of 3.
             slider.end();
             slider.end();
             s.move(id, {30, 30}); // still the drag's step
             drag.end();
             s.setLineStyle(AnnotationLineStyle::dashed, id);
         },
         3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationStore store;
        store.add(arrow());
        store.add(badge(QStringLiteral("1")));
        store.undo();
        const QList<AnnotationItem> start = store.items();
        const QUuid id = start[0].id;
        c.script(store, id);
        EXPECT_EQ(undoDepth(store), c.undoDepth);
        EXPECT_EQ(store.canRedo(), c.redoKept);
        // Starts at 1 to leave the step that added the arrow. A depth of 3 means two undos; a
        // depth of 1 means none, and then the items must be untouched already.
        for (int i = 1; i < c.undoDepth; ++i)
            store.undo();
        EXPECT_EQ(store.items(), start) << "undoing the script's steps returns to where it began";
    }
}

// A view torn down mid-drag ends its gesture, so later edits have their own steps again.
// (Undo depths are read at the end only: stepping through the history starts a new step
// for an open gesture.)
TEST(AnnotationStoreTest, GestureLeftOpenIsEndedByItsOwner)
{
    {
        AnnotationStore store;
        store.add(arrow());
        const QUuid id = store.items()[0].id;
        {
            // Owned through a pointer in an inner scope, so the gesture is destroyed while the
            // store lives on. Its destructor has to end it: the add, the point, the colour and the
            // style then make 4 steps. Left open, the last two would join the point's step and
            // give 2.
            auto view = std::make_unique<UndoGesture>();
            store.beginGesture(*view);
            store.setPoint({150, 90}, 1, id);
            EXPECT_TRUE(view->isOpen());
            // The release never comes: the view goes away.
        }
        store.setColor({0, 1, 0, 1}, id);
        store.setLineStyle(AnnotationLineStyle::dotted, id);
        EXPECT_EQ(undoDepth(store), 4);
    }
    {
        // Moved into another owner, the gesture stays open until the last owner ends it.
        AnnotationStore store;
        store.add(arrow());
        const QUuid id = store.items()[0].id;
        UndoGesture moved;
        {
            UndoGesture first;
            store.beginGesture(first);
            // Moving hands over the duty to end the gesture. The source reports closed, and its
            // destruction at the end of this scope must not end what the new owner holds, or the
            // point and the colour below would cost two steps instead of one.
            moved = std::move(first);
            EXPECT_FALSE(first.isOpen());
        }
        EXPECT_TRUE(moved.isOpen());
        store.setPoint({160, 90}, 1, id);
        store.setColor({0, 0, 1, 1}, id);
        moved.end();
        store.setLineStyle(AnnotationLineStyle::dashed, id);
        EXPECT_EQ(undoDepth(store), 3);
    }
    {
        // A gesture outliving its store does nothing when it ends.
        UndoGesture orphan;
        {
            AnnotationStore gone;
            // The store goes first here, the reverse of the usual order. The gesture must find
            // out, report itself closed, and not reach for the destroyed store when end() is
            // called.
            gone.beginGesture(orphan);
        }
        EXPECT_FALSE(orphan.isOpen());
        orphan.end();
    }
}

// Undo in the middle of a drag: what the drag changes after it is a new step, not lost.
TEST(AnnotationStoreTest, UndoInsideAGestureStartsANewStep)
{
    AnnotationStore store;
    store.add(arrow());
    const QUuid id = store.items()[0].id;
    UndoGesture g;
    store.beginGesture(g);
    store.setPoint({150, 90}, 1, id);
    store.undo();
    EXPECT_EQ(store.items()[0].points[1], QPointF(110, 60));
    // The undo took back the step this gesture had recorded, so the gesture may not count it as
    // still there. This change records a new one, which also drops the undone {150, 90} from redo.
    // The depth is 2, and undoing returns to {110, 60}.
    store.setPoint({170, 90}, 1, id);
    g.end();
    EXPECT_FALSE(store.canRedo());
    EXPECT_EQ(undoDepth(store), 2);
    store.undo();
    EXPECT_EQ(store.items()[0].points[1], QPointF(110, 60));
}

// ---- Colour runs --------------------------------------------------------------------------

TEST(AnnotationStoreTest, ColourBurstIsOneStep)
{
    {
        AnnotationStore store;
        store.add(arrow());
        const QUuid a = store.items()[0].id;
        // All 101 colours differ, as does the first from the arrow's initial red, yet successive
        // colours for one item form a single run without any gesture. One undo goes straight back
        // to red.
        for (int i = 0; i <= 100; ++i)
            store.setColor({i / 100.0, 0.5, 0, 1}, a);
        EXPECT_EQ(store.items()[0].color, (AnnotationColor{1, 0.5, 0, 1}));
        EXPECT_EQ(undoDepth(store), 2);
        store.undo();
        EXPECT_EQ(store.items()[0].color, (AnnotationColor{1, 0, 0, 1}));
    }

    // Two colours for the same item with something between them.
    struct Between {
        const char* name;
        std::function<void(AnnotationStore&, const QUuid& a, const QUuid& b)> between;
        int steps; // recorded by what lies between and the second colour
    };
    // Zero steps means the second colour joined the first one's run. Two means the edit between
    // recorded a step and the colour another. One means they cost a single step together, as with
    // typing, or with a press that changes no item but still breaks the run.
    const Between cases[] = {
        {"nothing", [](AnnotationStore&, auto&, auto&) {}, 0},
        {"another item's colour",
         [](AnnotationStore& s, auto&, auto& b) {
             s.setColor({0, 0, 1, 1}, b);
         },
         2},
        {"another edit of the same item",
         [](AnnotationStore& s, auto& a, auto&) { s.setLineStyle(AnnotationLineStyle::dotted, a); }, 2},
        {"typing into the same item", [](AnnotationStore& s, auto& a, auto&) { s.setText(QStringLiteral("x"), a); }, 1},
        {"a drag",
         [](AnnotationStore& s, auto& a, auto&) {
             UndoGesture g;
             s.beginGesture(g);
             s.move(a, {0, 0});
             g.end();
         },
         2},
        {"a press that changes nothing",
         [](AnnotationStore& s, auto&, auto&) {
             UndoGesture press;
             // No end() is called: the gesture closes when the lambda returns and its owner is
             // destroyed.
             s.beginGesture(press);
         },
         1},
        {"undo and redo",
         [](AnnotationStore& s, auto&, auto&) {
             // The items end up exactly as they were, but stepping through history finishes the
             // run, so the next colour is a separate step.
             s.undo();
             s.redo();
         },
         1},
        {"the end of the run", [](AnnotationStore& s, auto&, auto&) { s.endColorRun(); }, 1},
    };
    for (const Between& c : cases) {
        AnnotationStore store;
        store.add(arrow());
        store.add(arrow());
        const QUuid a = store.items()[0].id, b = store.items()[1].id;
        store.setColor({0, 1, 0, 1}, a);
        c.between(store, a, b);
        store.setColor({0.5, 0.5, 0.5, 1}, a);
        EXPECT_EQ(store.item(a)->color, (AnnotationColor{0.5, 0.5, 0.5, 1})) << c.name;
        // The fixed 3 stands for the two adds and the first colour; whatever the case adds comes
        // on top.
        EXPECT_EQ(undoDepth(store), 3 + c.steps) << c.name;
    }
}

// ---- Badge numbers ------------------------------------------------------------------------

TEST(AnnotationStoreTest, NextBadgeNumber)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case {
        QStringList badges;
        qint64 next;
    };
    // Signs and leading zeros are accepted, so "+12" beats "007" and gives 13. Spaces, fractions,
    // hex, a bare sign and digits outside ASCII are not numbers. At the 64-bit maximum the result
    // stays there instead of overflowing, and text beyond either limit is ignored:
    // "-9223372036854775809" with "2" gives 3.
    const Case cases[] = {
        {{}, 1},
        {{"3", "+12", "007"}, 13},
        {{"-5", "-9"}, -4},
        {{"+", "-", "", "1.5", " 2", "2 ", "٣", "0x10"}, 1},
        {{"9223372036854775806"}, max},
        {{"9223372036854775807", "4"}, max},
        {{"9223372036854775808"}, 1},
        {{"-9223372036854775808"}, min + 1},
        {{"-9223372036854775809", "2"}, 3},
    };
    for (const Case& c : cases) {
        AnnotationStore store;
        for (const QString& text : c.badges)
            store.add(badge(text));
        // Emoji stickers and texts never count, whatever they say.
        store.add(sampleItem(AnnotationKind::sticker, {{0, 0}}, QStringLiteral("99"), QStringLiteral("⭐")));
        store.add(sampleItem(AnnotationKind::text, {{0, 0}}, QStringLiteral("99")));
        EXPECT_EQ(store.nextBadgeNumber(), c.next) << c.badges.join(u',').toStdString();
    }

    // A badge at the largest number and its successor stay valid numbers; removing the
    // highest frees its number.
    AnnotationStore store;
    store.add(badge(QStringLiteral("1")));
    // Feeds the store's own answer back as text. With 1 and 2 present the next is 3; after the 2
    // is removed it is 2 again, so the number follows from the items present and not from a
    // running counter.
    store.add(badge(QString::number(store.nextBadgeNumber())));
    EXPECT_EQ(store.nextBadgeNumber(), 3);
    store.remove(store.items()[1].id);
    EXPECT_EQ(store.nextBadgeNumber(), 2);
}

// ---- Publishing ---------------------------------------------------------------------------

// A store holding an arrow and a text "Hi", with the text's addition undone and then redone,
// so both stacks have held something; each call is checked for exactly the signals it emits.
TEST(AnnotationStoreTest, PublishesRealChangesOnly)
{
    // The number of times each signal fires, not the final state. A flag that goes on and off
    // again counts as 2, although it ends where it began.
    struct Counts {
        int items, canUndo, canRedo, badge;
    };
    struct Case {
        const char* name;
        std::function<void(AnnotationStore&, const QUuid& arrowID, const QUuid& textID)> edit;
        Counts counts;
    };
    // Every case starts with two undo steps and an empty redo. One undo therefore turns only
    // canRedo on; a second also turns canUndo off, once, and leaves canRedo as it is. Adding badge
    // 4 moves the next number from 1 to 5, hence its one badge signal.
    const Case cases[] = {
        {"add", [](AnnotationStore& s, auto&, auto&) { s.add(arrow()); }, {1, 0, 0, 0}},
        {"add a badge", [](AnnotationStore& s, auto&, auto&) { s.add(badge(QStringLiteral("4"))); }, {1, 0, 0, 1}},
        {"undo", [](AnnotationStore& s, auto&, auto&) { s.undo(); }, {1, 0, 1, 0}},
        {"undo twice",
         [](AnnotationStore& s, auto&, auto&) {
             s.undo();
             s.undo();
         },
         {2, 1, 1, 0}},
        {"undo then redo",
         [](AnnotationStore& s, auto&, auto&) {
             s.undo();
             s.redo();
         },
         {2, 0, 2, 0}},
        {"redo with nothing to redo", [](AnnotationStore& s, auto&, auto&) { s.redo(); }, {0, 0, 0, 0}},
        {"an unchanged colour",
         [](AnnotationStore& s, auto& a, auto&) {
             s.setColor({1, 0, 0, 1}, a);
         },
         {0, 0, 0, 0}},
        {"a new colour",
         [](AnnotationStore& s, auto& a, auto&) {
             s.setColor({0, 0, 0, 1}, a);
         },
         {1, 0, 0, 0}},
        {"a press that changes nothing",
         [](AnnotationStore& s, auto& a, auto&) {
             UndoGesture g;
             s.beginGesture(g);
             s.move(a, {10, 10});
             g.end();
         },
         {0, 0, 0, 0}},
        {"a drag of ten moves",
         [](AnnotationStore& s, auto& a, auto&) {
             UndoGesture g;
             s.beginGesture(g);
             // Joining a gesture saves undo steps, not signals: each of the ten moves is a real
             // change and publishes the items.
             for (int i = 1; i <= 10; ++i)
                 s.move(a, {10.0 + i, 10});
             g.end();
         },
         {10, 0, 0, 0}},
        {"typing",
         [](AnnotationStore& s, auto&, auto& t) {
             s.setText(QStringLiteral("Hi!"), t);
             s.setText(QStringLiteral("Hi!"), t);
         },
         {1, 0, 0, 0}},
        {"finishing a text that is not blank",
         [](AnnotationStore& s, auto&, auto& t) { s.finishTextEditing(t); },
         {0, 0, 0, 0}},
        {"finishing an emptied text",
         [](AnnotationStore& s, auto&, auto& t) {
             // The text is blanked first, then removed as blank. Each changes the items, which
             // makes two signals.
             s.setText(QStringLiteral("\n"), t);
             s.finishTextEditing(t);
         },
         {2, 0, 0, 0}},
        {"clear", [](AnnotationStore& s, auto&, auto&) { s.clear(); }, {1, 0, 0, 0}},
        {"clear twice",
         [](AnnotationStore& s, auto&, auto&) {
             s.clear();
             s.clear();
         },
         {1, 0, 0, 0}},
        {"an undone clear",
         [](AnnotationStore& s, auto&, auto&) {
             s.clear();
             s.undo();
         },
         {2, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        AnnotationStore store;
        store.add(arrow());
        store.add(sampleItem(AnnotationKind::text, {{5, 5}}, QStringLiteral("Hi")));
        store.undo();
        store.redo();
        const QUuid arrowID = store.items()[0].id, textID = store.items()[1].id;
        // The spies are attached only after the setup, so the signals from the adds, the undo and
        // the redo are not counted.
        QSignalSpy items(&store, &AnnotationStore::itemsChanged);
        QSignalSpy canUndo(&store, &AnnotationStore::canUndoChanged);
        QSignalSpy canRedo(&store, &AnnotationStore::canRedoChanged);
        QSignalSpy badges(&store, &AnnotationStore::nextBadgeNumberChanged);
        c.edit(store, arrowID, textID);
        EXPECT_EQ(items.count(), c.counts.items) << c.name;
        EXPECT_EQ(canUndo.count(), c.counts.canUndo) << c.name;
        EXPECT_EQ(canRedo.count(), c.counts.canRedo) << c.name;
        EXPECT_EQ(badges.count(), c.counts.badge) << c.name;
    }

    // From empty: the first step turns canUndo on, once.
    AnnotationStore store;
    QSignalSpy canUndo(&store, &AnnotationStore::canUndoChanged);
    // Clearing an empty store records nothing and so must stay silent. Of the two adds after it
    // only the first changes canUndo; the second finds it already true.
    store.clear();
    EXPECT_EQ(canUndo.count(), 0);
    store.add(arrow());
    store.add(arrow());
    EXPECT_EQ(canUndo.count(), 1);
}

} // namespace
} // namespace vantrel
