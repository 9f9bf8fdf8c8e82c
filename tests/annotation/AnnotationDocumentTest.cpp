// The annotation document: which calls record an undo step, commit, publish or are ignored
// (exact signal and commit counts), the undo history, the limits of widths and sizes, badge
// numbers, the drag of an item between shots, hidden items of a missing shot, loading, and a
// seeded run of random edits checked against the stored form after every step.
#include "annotation/model/AnnotationDocument.h"

#include "annotation/AnnotationItemFixtures.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace vantrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using test::sampleItem;

// The badge is a sticker whose text is the number. The default position is the same for every
// badge, so a test that adds several stacks them on one point; badge numbers are read from the
// text, not from the place.
AnnotationItem numberedBadge(const QString& number, QPointF at = {10, 10})
{
    return sampleItem(AnnotationKind::sticker, {at}, number);
}

// Fills both halves of the anchors together, so each listed id has a rectangle and the order
// follows the list. Rectangles are in canvas coordinates.
AnnotationAnchors shots(std::initializer_list<std::pair<QUuid, QRectF>> list)
{
    AnnotationAnchors a;
    for (const auto& [id, rect] : list) {
        a.order.append(id);
        a.rects.insert(id, rect);
    }
    return a;
}

// Counts every change signal of the document's properties and every commit.
class Observer {
public:
    // Finds the notify signals through the meta-object, so a property added to the document is
    // watched without an edit here. Starting at propertyOffset leaves out what QObject itself
    // declares. The commit callback holds this, so the observer must live as long as the document
    // can still commit. Changes made before construction are not counted, which is why tests
    // create it after their setup.
    explicit Observer(AnnotationDocument& doc) : doc_(doc)
    {
        const QMetaObject* meta = doc.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            if (p.hasNotifySignal())
                spies_.emplace(p.name(), std::make_unique<QSignalSpy>(&doc, p.notifySignal()));
        }
        doc.setOnCommit([this] { ++commits_; });
    }

    int commits() const { return commits_; }
    // The properties that notified, each checked to have notified at most once.
    std::set<std::string> published() const
    {
        std::set<std::string> names;
        for (const auto& [name, spy] : spies_) {
            // Two signals for one property since the last reset fail here, so call published()
            // after a single document call. A drag with a move and an end would notify the item
            // lists twice; tests of such runs look at commits() alone or create the observer late.
            EXPECT_LE(spy->count(), 1) << name;
            if (spy->count() > 0)
                names.insert(name);
        }
        return names;
    }
    // Clears the counts but leaves the spies connected, so the next call can be judged by itself.
    void reset()
    {
        for (auto& [name, spy] : spies_)
            spy->clear();
        commits_ = 0;
    }
    size_t propertyCount() const { return spies_.size(); }

private:
    AnnotationDocument& doc_;
    // Keyed by property name, not by signal, so the expected sets in the tests can be written as
    // plain names.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
    int commits_ = 0;
};

// A document in markup form (no shots) freshly loaded, so both stacks are empty:
// an arrow, a rectangle, a text "hello", a blank text, a badge "3" and one blur rectangle.
struct Fixture {
    AnnotationDocument doc;
    QUuid arrow, rectangle, text, blankText, badge, redaction;

    // Fills the document by load and not by add, because each add would record an undo step and
    // the tests rely on canUndo() starting as false. No shots are set, so everything here is
    // unanchored and its stored coordinates are canvas coordinates.
    Fixture()
    {
        AnnotationSnapshot s;
        for (const AnnotationItem& item : {sampleItem(AnnotationKind::arrow, {{10, 10}, {100, 10}}),
                                           sampleItem(AnnotationKind::rectangle, {{20, 20}, {80, 60}}),
                                           sampleItem(AnnotationKind::text, {{50, 50}}, QStringLiteral("hello")),
                                           sampleItem(AnnotationKind::text, {{60, 60}}, QStringLiteral(" \n\t ")),
                                           numberedBadge(QStringLiteral("3"))})
            s.items.append(AnnotationItemData::from(item));
        s.redactions.append(RedactionData{QUuid::createUuid(), QRectF(5, 5, 30, 30), std::nullopt});
        doc.load(s);
        // Ids are read back after loading because load gives items new ones; those of the sampled
        // items would match nothing. The indices follow the order of the list above, so a new item
        // belongs at its end.
        arrow = doc.storedItems()[0].id;
        rectangle = doc.storedItems()[1].id;
        text = doc.storedItems()[2].id;
        blankText = doc.storedItems()[3].id;
        badge = doc.storedItems()[4].id;
        redaction = doc.storedRedactions()[0].id;
    }
};

using Op = std::function<void(Fixture&)>;

// One call and what it must cause. recordsStep is compared with canUndo() after the call, which
// works because the fixture starts with an empty undo stack. published must match exactly: a
// missing name fails as much as an extra one.
struct OpCase {
    const char* name;
    Op op;
    bool recordsStep;
    int commits;
    std::set<std::string> published;
};

const std::set<std::string> none;
// Stored and resolved lists change together while there are no shots. With shots they can part:
// new anchors change the resolved list alone.
const std::set<std::string> itemLists{"storedItems", "items"};
const std::set<std::string> redactionLists{"storedRedactions", "redactions"};

// Union of two sets, taking the left one by value so that the shared constants stay unchanged.
std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b)
{
    a.insert(b.cbegin(), b.cend());
    return a;
}

TEST(AnnotationDocumentTest, ANewDocumentIsEmpty)
{
    AnnotationDocument doc;
    EXPECT_FALSE(doc.hasContent());
    EXPECT_EQ(doc.unanchoredCount(), 0);
    EXPECT_EQ(doc.nextBadgeNumber(), 1);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.canRedo());
    EXPECT_EQ(doc.cropRect(), std::nullopt);
    EXPECT_EQ(doc.anchors(), AnnotationAnchors::none());
    // The ten are storedItems, items, storedRedactions, redactions, cropRect, canUndo, canRedo,
    // hasContent, unanchoredCount and nextBadgeNumber. A new property with a notify signal fails
    // here until the count, and the expected sets it touches, are brought up to date.
    EXPECT_EQ(Observer(doc).propertyCount(), 10u);
}

TEST(AnnotationDocumentTest, EachCallRecordsCommitsAndPublishesExactlyWhatItChanges)
{
    // No fixture item has a point or corner here, so a valid move or point edit to p is a real
    // change and must publish.
    const QPointF p(200, 200);
    // Three patterns run through the table. Discrete changes record a step and commit. Continuous
    // edits such as move or setLineWidth publish but neither record nor commit. setText lies
    // between: it commits on each call, even for equal text, but records no step. Input that is
    // refused, such as a non-finite number or a blur rectangle 1.9 wide, leaves no trace at all.
    const OpCase cases[] = {
        // Discrete changes.
        {"add an arrow",
         [&](Fixture& f) {
             // hasContent is absent because the fixture already has content, and nextBadgeNumber
             // because an arrow is no sticker: it stays at 4, one above the fixture's badge 3.
             // unanchoredCount rises since there is no shot to hold the arrow.
             f.doc.add(sampleItem(AnnotationKind::arrow, {p, {300, 200}}));
         },
         true, 1, itemLists + std::set<std::string>{"canUndo", "unanchoredCount"}},
        {"add a badge", [](Fixture& f) { f.doc.add(numberedBadge(QStringLiteral("9"))); }, true, 1,
         itemLists + std::set<std::string>{"canUndo", "unanchoredCount", "nextBadgeNumber"}},
        {"add with a NaN point",
         [&](Fixture& f) {
             // The bad point sits between two good ones, so checking the first or last point would
             // not be enough to refuse the item.
             f.doc.add(sampleItem(AnnotationKind::pen, {p, {nan, 3}, p}));
         },
         false, 0, none},
        {"add with an infinite point",
         [&](Fixture& f) {
             f.doc.add(sampleItem(AnnotationKind::rectangle, {p, {4, -inf}}));
         },
         false, 0, none},
        {"add with a NaN control point",
         [&](Fixture& f) {
             f.doc.add(sampleItem(AnnotationKind::arrow, {p, {300, 200}, {nan, nan}}));
         },
         false, 0, none},
        {"add with a NaN line width",
         [&](Fixture& f) {
             AnnotationItem item = sampleItem(AnnotationKind::arrow, {p, {300, 200}});
             // Non-finite sizes refuse the whole item in add, whereas setLineWidth and setFontSize
             // limit them to a range end; the limits test below covers that other path.
             item.lineWidth = nan;
             f.doc.add(item);
         },
         false, 0, none},
        {"add with an infinite font size",
         [&](Fixture& f) {
             AnnotationItem item = numberedBadge(QStringLiteral("1"));
             item.fontSize = inf;
             f.doc.add(item);
         },
         false, 0, none},
        {"add with an infinite text width",
         [&](Fixture& f) {
             AnnotationItem item = sampleItem(AnnotationKind::text, {p}, QStringLiteral("x"));
             item.width = inf;
             f.doc.add(item);
         },
         false, 0, none},
        {"addRedaction", [](Fixture& f) { f.doc.addRedaction(QRectF(10, 10, 20, 20)); }, true, 1,
         redactionLists + std::set<std::string>{"canUndo", "unanchoredCount"}},
        {"addRedaction with a width of -10", [](Fixture& f) { f.doc.addRedaction(QRectF(10, 10, -10, 5)); }, true, 1,
         redactionLists + std::set<std::string>{"canUndo", "unanchoredCount"}},
        {"addRedaction of 1.9 by 50", [](Fixture& f) { f.doc.addRedaction(QRectF(10, 10, 1.9, 50)); }, false, 0, none},
        {"addRedaction with a NaN origin", [](Fixture& f) { f.doc.addRedaction(QRectF(nan, 10, 20, 20)); }, false, 0,
         none},
        {"addRedaction with an infinite height", [](Fixture& f) { f.doc.addRedaction(QRectF(0, 10, 20, inf)); }, false,
         0, none},
        {"remove an item", [](Fixture& f) { f.doc.remove(f.arrow); }, true, 1,
         itemLists + std::set<std::string>{"canUndo", "unanchoredCount"}},
        {"remove the only badge", [](Fixture& f) { f.doc.remove(f.badge); }, true, 1,
         itemLists + std::set<std::string>{"canUndo", "unanchoredCount", "nextBadgeNumber"}},
        {"remove a blur rectangle", [](Fixture& f) { f.doc.remove(f.redaction); }, true, 1,
         redactionLists + std::set<std::string>{"canUndo", "unanchoredCount"}},
        {"remove an unknown id", [](Fixture& f) { f.doc.remove(QUuid::createUuid()); }, false, 0, none},
        {"setColor",
         [](Fixture& f) {
             f.doc.setColor(AnnotationColor{0, 0, 1, 1}, f.arrow);
         },
         true, 1, itemLists + std::set<std::string>{"canUndo"}},
        {"setColor of an unknown id",
         [](Fixture& f) {
             // The colour, font and line style setters record their step and commit without first
             // looking for the id. canUndo is then the one thing that notifies, since the lists
             // come out equal. remove and finishTextEditing differ: with an unknown id they do
             // nothing.
             f.doc.setColor(AnnotationColor{0, 0, 1, 1}, QUuid::createUuid());
         },
         true,
         1,
         {"canUndo"}},
        {"setColor to the same colour",
         [](Fixture& f) {
             // This is the colour the sample arrow already has. The step is still recorded and
             // committed, but equal lists are not published again.
             f.doc.setColor(AnnotationColor{1, 0, 0, 1}, f.arrow);
         },
         true,
         1,
         {"canUndo"}},
        {"setFont", [](Fixture& f) { f.doc.setFont(AnnotationFontFamily::mono, AnnotationFontWeight::bold, f.text); },
         true, 1, itemLists + std::set<std::string>{"canUndo"}},
        {"setFont of an unknown id",
         [](Fixture& f) { f.doc.setFont(AnnotationFontFamily::mono, AnnotationFontWeight::bold, QUuid::createUuid()); },
         true,
         1,
         {"canUndo"}},
        {"setLineStyle", [](Fixture& f) { f.doc.setLineStyle(AnnotationLineStyle::dotted, f.rectangle); }, true, 1,
         itemLists + std::set<std::string>{"canUndo"}},
        {"setLineStyle of an unknown id",
         [](Fixture& f) { f.doc.setLineStyle(AnnotationLineStyle::dotted, QUuid::createUuid()); },
         true,
         1,
         {"canUndo"}},
        {"setCrop", [](Fixture& f) { f.doc.setCrop(QRectF(0, 0, 100, 100)); }, true, 1, {"cropRect", "canUndo"}},
        {"setCrop of 7.5 by 100", [](Fixture& f) { f.doc.setCrop(QRectF(0, 0, 7.5, 100)); }, false, 0, none},
        {"setCrop of nothing without a crop", [](Fixture& f) { f.doc.setCrop(std::nullopt); }, false, 0, none},
        {"setCrop with a NaN width", [](Fixture& f) { f.doc.setCrop(QRectF(0, 0, nan, 100)); }, false, 0, none},
        {"setCrop with an infinite origin", [](Fixture& f) { f.doc.setCrop(QRectF(-inf, 0, 100, 100)); }, false, 0,
         none},
        {"clear", [](Fixture& f) { f.doc.clear(); }, true, 1,
         itemLists + redactionLists
             + std::set<std::string>{"canUndo", "hasContent", "unanchoredCount", "nextBadgeNumber"}},
        {"finishTextEditing of a blank text", [](Fixture& f) { EXPECT_TRUE(f.doc.finishTextEditing(f.blankText)); },
         true, 1, itemLists + std::set<std::string>{"canUndo", "unanchoredCount"}},
        {"finishTextEditing of a text", [](Fixture& f) { EXPECT_FALSE(f.doc.finishTextEditing(f.text)); }, false, 0,
         none},
        {"finishTextEditing of a badge", [](Fixture& f) { EXPECT_FALSE(f.doc.finishTextEditing(f.badge)); }, false, 0,
         none},
        {"finishTextEditing of an unknown id",
         [](Fixture& f) { EXPECT_FALSE(f.doc.finishTextEditing(QUuid::createUuid())); }, false, 0, none},
        // History with empty stacks.
        {"undo with nothing to undo", [](Fixture& f) { f.doc.undo(); }, false, 0, none},
        {"redo with nothing to redo", [](Fixture& f) { f.doc.redo(); }, false, 0, none},
        // Continuous edits.
        {"beginContinuousEdit",
         [](Fixture& f) {
             // The step is recorded at the start, before anything moves, so that it holds the
             // state from before the edit. There is no commit yet; that comes with
             // endContinuousEdit, which this case leaves out.
             UndoGesture edit;
             f.doc.beginContinuousEdit(edit);
         },
         true, 0, {"canUndo"}},
        {"move an item", [&](Fixture& f) { f.doc.move(f.arrow, p); }, false, 0, itemLists},
        {"move an item onto its place",
         [](Fixture& f) {
             // move places the item's first point at the given position, and (10, 10) is where the
             // arrow starts, so nothing changes.
             f.doc.move(f.arrow, {10, 10});
         },
         false, 0, none},
        {"move a blur rectangle", [&](Fixture& f) { f.doc.move(f.redaction, p); }, false, 0, redactionLists},
        {"move to NaN",
         [](Fixture& f) {
             // One bad coordinate is enough to refuse the move; the finite y is not applied by
             // itself.
             f.doc.move(f.arrow, {nan, 0});
         },
         false, 0, none},
        {"move a blur rectangle to infinity",
         [](Fixture& f) {
             f.doc.move(f.redaction, {0, inf});
         },
         false, 0, none},
        {"move an unknown id", [&](Fixture& f) { f.doc.move(QUuid::createUuid(), p); }, false, 0, none},
        {"setPoint", [&](Fixture& f) { f.doc.setPoint(p, 1, f.arrow); }, false, 0, itemLists},
        {"setPoint at index 2 of two", [&](Fixture& f) { f.doc.setPoint(p, 2, f.arrow); }, false, 0, none},
        {"setPoint at index -1", [&](Fixture& f) { f.doc.setPoint(p, -1, f.arrow); }, false, 0, none},
        {"setPoint to NaN", [](Fixture& f) { f.doc.setPoint({nan, nan}, 1, f.arrow); }, false, 0, none},
        {"setPoint to infinity", [](Fixture& f) { f.doc.setPoint({inf, 1}, 0, f.rectangle); }, false, 0, none},
        {"setArrowControlPoint on a straight arrow", [&](Fixture& f) { f.doc.setArrowControlPoint(p, f.arrow); }, false,
         0, itemLists},
        {"setArrowControlPoint of nothing on a straight arrow",
         [](Fixture& f) { f.doc.setArrowControlPoint(std::nullopt, f.arrow); }, false, 0, none},
        {"setArrowControlPoint on a rectangle", [&](Fixture& f) { f.doc.setArrowControlPoint(p, f.rectangle); }, false,
         0, none},
        {"setArrowControlPoint to NaN", [](Fixture& f) { f.doc.setArrowControlPoint(QPointF(nan, 5), f.arrow); }, false,
         0, none},
        {"setArrowControlPoint to infinity", [](Fixture& f) { f.doc.setArrowControlPoint(QPointF(5, -inf), f.arrow); },
         false, 0, none},
        {"setLineWidth", [](Fixture& f) { f.doc.setLineWidth(10, f.arrow); }, false, 0, itemLists},
        {"setLineWidth to its width", [](Fixture& f) { f.doc.setLineWidth(4, f.arrow); }, false, 0, none},
        {"setFontSize", [](Fixture& f) { f.doc.setFontSize(30, f.text); }, false, 0, itemLists},
        {"setFontSize of an unknown id", [](Fixture& f) { f.doc.setFontSize(30, QUuid::createUuid()); }, false, 0,
         none},
        {"setText", [](Fixture& f) { f.doc.setText(QStringLiteral("bye"), f.text); }, false, 1, itemLists},
        {"setText to its text", [](Fixture& f) { f.doc.setText(QStringLiteral("hello"), f.text); }, false, 1, none},
        {"setText of a badge", [](Fixture& f) { f.doc.setText(QStringLiteral("12"), f.badge); }, false, 1,
         itemLists + std::set<std::string>{"nextBadgeNumber"}},
        {"setText of an unknown id", [](Fixture& f) { f.doc.setText(QStringLiteral("x"), QUuid::createUuid()); }, false,
         0, none},
        {"endContinuousEdit with nothing moved",
         [](Fixture& f) {
             // This edit was never begun. Ending it still commits once, but it records no step,
             // and no item needs a new anchor, so nothing is published.
             UndoGesture edit;
             f.doc.endContinuousEdit(edit);
         },
         false, 1, none},
        // Anchors and storage.
        {"setAnchors equal to the current", [](Fixture& f) { f.doc.setAnchors(AnnotationAnchors()); }, false, 0, none},
        {"setAnchors when nothing is anchored",
         [](Fixture& f) { f.doc.setAnchors(shots({{QUuid::createUuid(), QRectF(0, 0, 500, 500)}})); }, false, 0, none},
        {"load the stored state again", [](Fixture& f) { f.doc.load(f.doc.snapshot()); }, false, 0, itemLists},
    };
    for (const OpCase& c : cases) {
        // A fresh fixture per case keeps the undo stack empty and the ids valid, so the cases do
        // not depend on their order.
        Fixture f;
        const AnnotationSnapshot before = f.doc.snapshot();
        Observer observer(f.doc);
        c.op(f);
        EXPECT_EQ(f.doc.canUndo(), c.recordsStep) << c.name;
        EXPECT_EQ(observer.commits(), c.commits) << c.name;
        EXPECT_EQ(observer.published(), c.published) << c.name;
        // When no stored list and no crop was announced, the saved form must be unchanged too.
        // This catches a call that alters the document without telling its listeners.
        if (!c.published.contains("storedItems") && !c.published.contains("storedRedactions")
            && !c.published.contains("cropRect")) {
            EXPECT_EQ(f.doc.snapshot(), before) << c.name;
        }
    }
}

TEST(AnnotationDocumentTest, UndoAndRedoSwapStatesAndCommit)
{
    Fixture f;
    // Typing records no step; removing does.
    f.doc.setText(QStringLiteral("40"), f.badge);
    // The step saved here is the state after typing, so it holds the badge as 40 and not as 3.
    f.doc.remove(f.badge);
    const AnnotationSnapshot removed = f.doc.snapshot();
    // Undo moves the single step from one stack to the other, so canUndo and canRedo both flip.
    // The badge comes back, which changes the unanchored count and the next number; hasContent
    // stays true throughout because of the other items.
    const std::set<std::string> swapped = itemLists
                                          + std::set<std::string>{"canUndo", "canRedo", "unanchoredCount",
                                                                  "nextBadgeNumber"};
    Observer observer(f.doc);

    f.doc.undo();
    EXPECT_EQ(observer.commits(), 1);
    EXPECT_EQ(observer.published(), swapped);
    // 40 + 1, which shows that typed text survives an undo of the later removal. Had undo gone
    // back to the state before typing, this would be 4.
    EXPECT_EQ(f.doc.nextBadgeNumber(), 41);
    EXPECT_FALSE(f.doc.canUndo());

    observer.reset();
    f.doc.redo();
    EXPECT_EQ(observer.commits(), 1);
    EXPECT_EQ(observer.published(), swapped);
    // Redo must restore the removed state in full, compared in the form that would be saved.
    EXPECT_EQ(f.doc.snapshot(), removed);
    EXPECT_FALSE(f.doc.canRedo());
}

TEST(AnnotationDocumentTest, SixtyOneChangesKeepSixtyStepsOfUndo)
{
    AnnotationDocument doc;
    for (int i = 1; i <= 61; ++i)
        doc.add(numberedBadge(QString::number(i)));
    int undone = 0;
    while (doc.canUndo()) {
        doc.undo();
        ++undone;
    }
    // Each add saves the state before it: empty, one badge, and so on up to sixty badges, which
    // makes 61 states. The limit of 60 drops the oldest, the empty one.
    EXPECT_EQ(undone, 60);
    // Back at the state after the first change, not the empty document.
    ASSERT_EQ(doc.storedItems().size(), 1);
    EXPECT_EQ(doc.storedItems()[0].text, QStringLiteral("1"));
    int redone = 0;
    while (doc.canRedo()) {
        doc.redo();
        ++redone;
    }
    // The redo stack must hold as many steps as undo can hand over, or the way back to all 61
    // badges would be cut short.
    EXPECT_EQ(redone, 60);
    EXPECT_EQ(doc.storedItems().size(), 61);
}

TEST(AnnotationDocumentTest, AnyChangeAfterUndoEmptiesTheRedoStack)
{
    // Each of these records an undo step, and recording is what empties the redo stack. The setter
    // with an unknown id belongs here although it alters no item.
    const std::pair<const char*, Op> changes[] = {
        {"discrete change", [](Fixture& f) { f.doc.addRedaction(QRectF(0, 0, 10, 10)); }},
        {"beginContinuousEdit",
         [](Fixture& f) {
             UndoGesture edit;
             f.doc.beginContinuousEdit(edit);
         }},
        {"setColor of an unknown id", [](Fixture& f) { f.doc.setColor({}, QUuid::createUuid()); }},
    };
    for (const auto& [name, change] : changes) {
        Fixture f;
        f.doc.remove(f.arrow);
        f.doc.undo();
        // Asserted first, since the check after the change would pass for nothing if there were no
        // step to redo.
        ASSERT_TRUE(f.doc.canRedo());
        change(f);
        EXPECT_FALSE(f.doc.canRedo()) << name;
    }
    // Continuous edits and anchors leave the redo stack alone.
    Fixture f;
    f.doc.remove(f.arrow);
    f.doc.undo();
    f.doc.move(f.text, {1, 1});
    f.doc.setLineWidth(9, f.rectangle);
    f.doc.setText(QStringLiteral("typed"), f.text);
    // This gesture hides the empty set of the same name for the rest of the test. It was never
    // begun, so ending it commits without recording a step.
    UndoGesture none;
    f.doc.endContinuousEdit(none);
    // Nothing in the fixture is anchored, so the new shot changes no list, and it must not count
    // as an edit either.
    f.doc.setAnchors(shots({{QUuid::createUuid(), QRectF(0, 0, 10, 10)}}));
    EXPECT_TRUE(f.doc.canRedo());
}

TEST(AnnotationDocumentTest, AContinuousEditIsOneUndoStep)
{
    Fixture f;
    const AnnotationSnapshot before = f.doc.snapshot();
    UndoGesture edit;
    f.doc.beginContinuousEdit(edit);
    for (int i = 0; i < 5; ++i)
        f.doc.move(f.arrow, QPointF(20 + i, 30 + i));
    f.doc.setLineWidth(12, f.arrow);
    f.doc.endContinuousEdit(edit);
    // The last pass has i = 4, giving (20 + 4, 30 + 4).
    EXPECT_EQ(f.doc.item(f.arrow)->points.first(), QPointF(24, 34));
    // One undo must take back all five moves and the change of width, because only
    // beginContinuousEdit saved a state.
    f.doc.undo();
    EXPECT_EQ(f.doc.snapshot(), before);
    EXPECT_FALSE(f.doc.canUndo());
}

// value is what the setter receives. stored is the limited result in canvas units; for an anchored
// item the test divides it by the shot's scale to get the number really kept.
struct LimitCase {
    const char* name;
    bool fontSize;
    double value;
    double stored;
};

TEST(AnnotationDocumentTest, LineWidthAndFontSizeAreLimitedAndStoredRelativeToTheShot)
{
    // Line widths are kept within 1 to 64 and font sizes within 16 to 240. NaN goes to opposite
    // ends: to 64 for a width, to 16 for a font size. Swapping the order of the comparisons in a
    // limit could change that without touching any ordinary value.
    const LimitCase cases[] = {
        {"width 100", false, 100, 64},  {"width 0", false, 0, 1},       {"width NaN", false, nan, 64},
        {"width -inf", false, -inf, 1}, {"width 7.5", false, 7.5, 7.5}, {"size 8", true, 8, 16},
        {"size 500", true, 500, 240},   {"size NaN", true, nan, 16},    {"size 33", true, 33, 33},
    };
    const QUuid shot = QUuid::createUuid();
    for (const LimitCase& c : cases) {
        for (const bool anchored : {false, true}) {
            AnnotationDocument doc;
            // A shot of 400 by 100 has the scale 200.
            if (anchored)
                doc.setAnchors(shots({{shot, QRectF(0, 0, 400, 100)}}));
            doc.add(sampleItem(AnnotationKind::text, {{10, 10}}, QStringLiteral("t")));
            const QUuid id = doc.storedItems()[0].id;
            // The divisor below depends on this: the text at (10, 10) lies inside the shot when
            // there is one and has no anchor otherwise.
            ASSERT_EQ(doc.storedItems()[0].anchorID.has_value(), anchored);
            if (c.fontSize)
                doc.setFontSize(c.value, id);
            else
                doc.setLineWidth(c.value, id);
            // Limits apply to the canvas value, before the division. Width 100 becomes 64 and is
            // stored as 64 / 200 = 0.32 on the shot; item() multiplies it back to 64. Limiting the
            // stored number instead would raise 0.32 to 1.
            const double divisor = anchored ? 200 : 1;
            const AnnotationItem& stored = doc.storedItems()[0];
            EXPECT_DOUBLE_EQ(c.fontSize ? stored.fontSize : stored.lineWidth, c.stored / divisor)
                << c.name << (anchored ? " anchored" : "");
            const AnnotationItem shown = *doc.item(id);
            EXPECT_DOUBLE_EQ(c.fontSize ? shown.fontSize : shown.lineWidth, c.stored)
                << c.name << (anchored ? " anchored" : "");
        }
    }
}

TEST(AnnotationDocumentTest, ArrowControlPointAddsReplacesAndRemovesTheThirdPoint)
{
    Fixture f;
    f.doc.setArrowControlPoint(QPointF(50, 40), f.arrow);
    EXPECT_EQ(f.doc.item(f.arrow)->points, (QList<QPointF>{{10, 10}, {100, 10}, {50, 40}}));
    f.doc.setArrowControlPoint(QPointF(50, -40), f.arrow);
    // A second control point replaces the first; appending it would leave four points, a form that
    // no longer bends.
    EXPECT_EQ(f.doc.item(f.arrow)->points, (QList<QPointF>{{10, 10}, {100, 10}, {50, -40}}));
    f.doc.setArrowControlPoint(std::nullopt, f.arrow);
    EXPECT_EQ(f.doc.item(f.arrow)->points, (QList<QPointF>{{10, 10}, {100, 10}}));

    // Only arrows of two or three points bend.
    AnnotationDocument doc;
    doc.add(sampleItem(AnnotationKind::arrow, {{0, 0}, {10, 0}, {5, 5}, {6, 6}}));
    const QUuid four = doc.storedItems()[0].id;
    doc.setArrowControlPoint(QPointF(1, 1), four);
    // The call is ignored and all four points stay, so a list of unexpected length is not cut
    // down.
    EXPECT_EQ(doc.storedItems()[0].points.size(), 4);
}

struct BadgeCase {
    const char* name;
    QStringList texts;
    qint64 expected;
};

TEST(AnnotationDocumentTest, NextBadgeNumberReadsWholeNumbersOfStickers)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // The result is the largest number that reads, plus one, and 1 when none reads. The 1 is not a
    // lower bound: a lone -5 gives -4. Text outside the 64-bit range is skipped as if it were a
    // word, so 9223372036854775808 beside 2 gives 3. At the top of the range the result stays put,
    // because adding one would overflow.
    const BadgeCase cases[] = {
        {"no stickers", {}, 1},
        {"1, 3 and x", {"1", "3", "x"}, 4},
        {"plus seven", {"+7"}, 8},
        {"minus five", {"-5"}, -4},
        {"leading zeros", {"007"}, 8},
        {"a blank or a sign alone does not read", {" 5", "5 ", "+", "-", ""}, 1},
        {"other digits do not read", {QString::fromUtf8("\u0663"), QString::fromUtf8("\uff15")}, 1},
        {"the largest 64-bit number stays", {"9223372036854775807"}, max},
        {"one past it does not read", {"9223372036854775808", "2"}, 3},
        {"the smallest 64-bit number", {"-9223372036854775808"}, min + 1},
        {"one below it does not read", {"-9223372036854775809"}, 1},
    };
    for (const BadgeCase& c : cases) {
        AnnotationDocument doc;
        for (const QString& text : c.texts)
            doc.add(numberedBadge(text));
        EXPECT_EQ(doc.nextBadgeNumber(), c.expected) << c.name;
    }

    // Stickers with an emoji count; texts do not.
    AnnotationDocument doc;
    doc.add(sampleItem(AnnotationKind::sticker, {{1, 1}}, QStringLiteral("5"), QStringLiteral("\u2705")));
    doc.add(sampleItem(AnnotationKind::text, {{1, 1}}, QStringLiteral("99")));
    // 5 + 1. Counting the text item as well would give 100.
    EXPECT_EQ(doc.nextBadgeNumber(), 6);
}

TEST(AnnotationDocumentTest, NextBadgeNumberAtTheLargest64BitNumberPublishesNoChange)
{
    AnnotationDocument doc;
    // One below the largest value, so the next number is exactly the largest and adding one is
    // still allowed.
    doc.add(numberedBadge(QStringLiteral("9223372036854775806")));
    EXPECT_EQ(doc.nextBadgeNumber(), std::numeric_limits<qint64>::max());
    Observer observer(doc);
    // The new badge uses up the largest number. The next number would be one higher but cannot be,
    // so its value stays equal, and a property with an equal value must not notify.
    doc.add(numberedBadge(QString::number(doc.nextBadgeNumber())));
    EXPECT_EQ(doc.nextBadgeNumber(), std::numeric_limits<qint64>::max());
    EXPECT_FALSE(observer.published().contains("nextBadgeNumber"));
}

TEST(AnnotationDocumentTest, CropAndClear)
{
    AnnotationDocument doc;
    // Set before the observer exists, so the commit counts below start with the repeated crop.
    doc.setCrop(QRectF(10, 10, 100, 50));
    Observer observer(doc);
    doc.setCrop(QRectF(10, 10, 100, 50));
    EXPECT_EQ(observer.commits(), 0);
    // A crop of negative size counts by its standardised size: this is the same crop.
    doc.setCrop(QRectF(110, 60, -100, -50));
    // From (110, 60) a size of -100 by -50 reaches back to (10, 10), the same area as before, so
    // no step and no commit.
    EXPECT_EQ(observer.commits(), 0);
    // Ten less in height gives the area from (10, 20) to (110, 60), a real change.
    doc.setCrop(QRectF(110, 60, -100, -40));
    EXPECT_EQ(observer.commits(), 1);
    // Clear with only a crop removes it in one step; then there is nothing to clear.
    doc.clear();
    EXPECT_EQ(doc.cropRect(), std::nullopt);
    EXPECT_EQ(observer.commits(), 2);
    doc.clear();
    EXPECT_EQ(observer.commits(), 2);
    doc.undo();
    ASSERT_TRUE(doc.cropRect());
    // The crop is kept as it was given; the standardised form serves for comparing and is not
    // written back. Readers of cropRect() must therefore expect negative sizes.
    EXPECT_EQ(doc.cropRect()->width(), -100);
    doc.setCrop(std::nullopt);
    EXPECT_EQ(doc.cropRect(), std::nullopt);
}

// The stitch tray: shot A on the left, shot B on the right.
struct Tray {
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    AnnotationDocument doc;
    // The shots are set before any item is added, because an item gets its anchor from the shots
    // present at that time. Both are 200 by 100 and touch at x = 200, so canvas x 250 is 0.25 of
    // the way across B.
    Tray() { doc.setAnchors(shots({{a, QRectF(0, 0, 200, 100)}, {b, QRectF(200, 0, 200, 100)}})); }
};

// Anchored points are divided by the shot's size and multiplied back, so they are compared with a
// small tolerance and not exactly.
void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// Undo or redo while a continuous edit is still under way takes back or brings back what the
// edit did so far; what the edit changes after it is a step of its own, and nothing is left to
// redo. Once its holder drops the edit, the changing operations record no step again.
TEST(AnnotationDocumentTest, UndoOrRedoInsideAContinuousEditLeavesWholeSteps)
{
    struct Case {
        const char* name;
        std::function<void(AnnotationDocument&)> keys;
        QList<QPointF> stepsBack; // the arrow's first point after each undo from the end
    };
    // Both cases start at (10, 10) and move to 20 before the keys. After undo alone the edit goes
    // on from (10, 10), which is the one state to return to. After undo and redo it goes on from
    // (20, 10), so two steps remain: back to 20, then back to 10.
    const Case cases[] = {
        {"undo", [](AnnotationDocument& d) { d.undo(); }, {{10, 10}}},
        {"undo and redo",
         [](AnnotationDocument& d) {
             d.undo();
             d.redo();
         },
         {{20, 10}, {10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        UndoGesture edit;
        f.doc.beginContinuousEdit(edit);
        f.doc.move(f.arrow, {20, 10});
        c.keys(f.doc);
        // The first change after the keys saves the state it starts from as a new step. The width
        // and the move to 30 then join that step, which is why the steps back never stop at 25.
        f.doc.move(f.arrow, {25, 10});
        f.doc.setLineWidth(9, f.arrow);
        f.doc.move(f.arrow, {30, 10});
        f.doc.endContinuousEdit(edit);

        // The first case leaves a redo entry behind after its undo; the later move must drop it,
        // or redo would lead to a state that no longer follows from this one.
        EXPECT_FALSE(f.doc.canRedo());
        const AnnotationSnapshot end = f.doc.snapshot();
        for (const QPointF expected : c.stepsBack) {
            f.doc.undo();
            EXPECT_EQ(f.doc.item(f.arrow)->points.first(), expected);
        }
        EXPECT_FALSE(f.doc.canUndo());
        // Redoing everything must end at the very state the edit left, width included.
        while (f.doc.canRedo())
            f.doc.redo();
        EXPECT_EQ(f.doc.snapshot(), end);
    }

    Fixture f;
    {
        // The inner scope destroys the gesture without endContinuousEdit, as when its holder goes
        // away in the middle of a drag. The document must notice this and must not treat later
        // moves as part of the edit.
        UndoGesture dropped;
        f.doc.beginContinuousEdit(dropped);
        f.doc.move(f.arrow, {20, 10});
    }
    f.doc.undo();
    f.doc.move(f.arrow, {40, 10});
    // With no edit under way, the move behaves like any other continuous change: it records
    // nothing and leaves the redo entry from the undo in place.
    EXPECT_FALSE(f.doc.canUndo());
    EXPECT_TRUE(f.doc.canRedo());
}

TEST(AnnotationDocumentTest, AnArrowDraggedOntoAnotherShotBelongsToItAfterTheDrag)
{
    Tray t;
    // Stored on A as (0.25, 0.5) and (0.75, 0.5): 50 / 200 and 150 / 200 across, 50 / 100 down.
    t.doc.add(sampleItem(AnnotationKind::arrow, {{50, 50}, {150, 50}}));
    const QUuid id = t.doc.storedItems()[0].id;
    const AnnotationItem onA = t.doc.storedItems()[0];
    ASSERT_EQ(onA.anchorID, t.a);
    EXPECT_EQ(t.doc.unanchoredCount(), 0);

    Observer observer(t.doc);
    UndoGesture edit;
    t.doc.beginContinuousEdit(edit);
    t.doc.move(id, {250, 50});
    // During the drag it stays on A, its stored points beyond A's right edge.
    EXPECT_EQ(t.doc.storedItems()[0].anchorID, t.a);
    // 250 / 200 and 350 / 200. Stored fractions may pass 1 during a drag; changing the anchor on
    // each move is avoided, and the new shot is chosen once at the end.
    expectNear(t.doc.storedItems()[0].points[0], {1.25, 0.5});
    expectNear(t.doc.storedItems()[0].points[1], {1.75, 0.5});
    EXPECT_EQ(observer.commits(), 0);

    t.doc.endContinuousEdit(edit);
    EXPECT_EQ(observer.commits(), 1);
    const AnnotationItem onB = t.doc.storedItems()[0];
    EXPECT_EQ(onB.anchorID, t.b);
    // Relative to B, whose left edge is at 200: (250 - 200) / 200 = 0.25 and (350 - 200) / 200 =
    // 0.75.
    expectNear(onB.points[0], {0.25, 0.5});
    expectNear(onB.points[1], {0.75, 0.5});
    // Its place on the canvas did not change.
    expectNear(t.doc.items()[0].points[0], {250, 50});
    expectNear(t.doc.items()[0].points[1], {350, 50});
    EXPECT_NEAR(t.doc.items()[0].lineWidth, 4, 1e-12);

    // One undo puts it back on A at its old place.
    observer.reset();
    t.doc.undo();
    // Compares the whole item, so the old anchor, the stored points and the id must all return,
    // not merely the visible place.
    EXPECT_EQ(t.doc.storedItems()[0], onA);
    EXPECT_EQ(observer.commits(), 1);
}

TEST(AnnotationDocumentTest, AnItemDroppedBesideEveryShotBecomesUnanchoredWhereItWasDropped)
{
    Tray t;
    t.doc.add(sampleItem(AnnotationKind::arrow, {{50, 50}, {150, 50}}));
    const QUuid id = t.doc.storedItems()[0].id;
    UndoGesture edit;
    t.doc.beginContinuousEdit(edit);
    // The shots cover x 0 to 400 and y 0 to 100, so this lies outside both. The second point
    // shifts by the same (400, 100), from (150, 50) to (550, 150).
    t.doc.move(id, {450, 150});
    // Created after the move, so that it sees the new anchor alone; the move already published the
    // item lists once.
    Observer observer(t.doc);
    t.doc.endContinuousEdit(edit);
    EXPECT_EQ(t.doc.storedItems()[0].anchorID, std::nullopt);
    // Without an anchor the stored points are the canvas points themselves, no longer fractions.
    EXPECT_EQ(t.doc.storedItems()[0].points, (QList<QPointF>{{450, 150}, {550, 150}}));
    EXPECT_EQ(t.doc.unanchoredCount(), 1);
    // canUndo is missing because beginContinuousEdit had already turned it on before the observer
    // was made.
    EXPECT_EQ(observer.published(), itemLists + std::set<std::string>{"unanchoredCount"});
    t.doc.undo();
    EXPECT_EQ(t.doc.storedItems()[0].anchorID, t.a);
    EXPECT_EQ(t.doc.unanchoredCount(), 0);
}

TEST(AnnotationDocumentTest, ABlurRectangleIsAnchoredByItsCentreAndFollowsItsDrop)
{
    Tray t;
    // Centre (190, 50) lies on A although the rectangle reaches into B.
    t.doc.addRedaction(QRectF(180, 40, 20, 20));
    const RedactionRect stored = t.doc.storedRedactions()[0];
    EXPECT_EQ(stored.anchorID, t.a);
    // x is 180 / 200, width 20 / 200 and height 20 / 100. Each side is divided by the matching
    // side of the shot, unlike line widths, which use a single scale.
    EXPECT_NEAR(stored.rect.x(), 0.9, 1e-12);
    EXPECT_NEAR(stored.rect.width(), 0.1, 1e-12);
    EXPECT_NEAR(stored.rect.height(), 0.2, 1e-12);

    UndoGesture edit;
    t.doc.beginContinuousEdit(edit);
    // The position given is the top left corner. The centre becomes (310, 20), which lies on B.
    t.doc.move(stored.id, {300, 10});
    t.doc.endContinuousEdit(edit);
    EXPECT_EQ(t.doc.storedRedactions()[0].anchorID, t.b);
    EXPECT_EQ(t.doc.storedRedactions()[0].id, stored.id);
    const QRectF shown = t.doc.redactions()[0].rect;
    EXPECT_NEAR(shown.x(), 300, 1e-9);
    EXPECT_NEAR(shown.y(), 10, 1e-9);
    EXPECT_NEAR(shown.width(), 20, 1e-9);

    // Its own shot B, at the shot's size and at twice it.
    EXPECT_EQ(t.doc.redactions(t.b, QSizeF(200, 100)).size(), 1);
    // The corner is halfway across B, (300 - 200) / 200 = 0.5, so in a box 400 wide it sits at
    // 200, and the width of 0.1 becomes 40. This overload returns coordinates inside the shot's
    // own box, not on the canvas.
    const QRectF local = t.doc.redactions(t.b, QSizeF(400, 200))[0].rect;
    EXPECT_NEAR(local.x(), 200, 1e-9);
    EXPECT_NEAR(local.width(), 40, 1e-9);
    EXPECT_TRUE(t.doc.redactions(t.a, QSizeF(200, 100)).isEmpty());
}

TEST(AnnotationDocumentTest, ItemsOfAMissingShotAreHiddenButKept)
{
    Tray t;
    // The arrow on B is added first, so index 0 of the stored list is the one that gets hidden
    // below.
    t.doc.add(sampleItem(AnnotationKind::arrow, {{250, 50}, {350, 50}}));
    t.doc.add(sampleItem(AnnotationKind::arrow, {{50, 50}, {150, 50}}));
    const AnnotationSnapshot before = t.doc.snapshot();

    Observer observer(t.doc);
    t.doc.setAnchors(shots({{t.a, QRectF(0, 0, 200, 100)}}));
    // Only the resolved list changes. The stored list keeps the hidden arrow, and unanchoredCount
    // stays at 0 because the arrow still names B as its anchor.
    EXPECT_EQ(observer.published(), (std::set<std::string>{"items"}));
    EXPECT_EQ(observer.commits(), 0);
    ASSERT_EQ(t.doc.items().size(), 1);
    EXPECT_EQ(t.doc.items()[0].anchorID, t.a);
    EXPECT_EQ(t.doc.storedItems().size(), 2);
    EXPECT_TRUE(t.doc.hasContent());
    // Hidden items remain part of what is saved, so saving while a shot is absent loses nothing.
    EXPECT_EQ(t.doc.snapshot(), before);

    // A hidden item cannot be moved or edited.
    const QUuid hidden = t.doc.storedItems()[0].id;
    // item() finds only what can be resolved. The edits below need canvas coordinates, which a
    // hidden item does not have, so they are ignored.
    EXPECT_EQ(t.doc.item(hidden), std::nullopt);
    t.doc.move(hidden, {0, 0});
    t.doc.setPoint({0, 0}, 0, hidden);
    EXPECT_EQ(t.doc.snapshot(), before);

    // A shot of width 0 has no scale: its items stay hidden.
    t.doc.setAnchors(shots({{t.a, QRectF(0, 0, 200, 100)}, {t.b, QRectF(200, 0, 0, 100)}}));
    EXPECT_EQ(t.doc.items().size(), 1);
    t.doc.setAnchors(shots({{t.a, QRectF(0, 0, 200, 100)}, {t.b, QRectF(200, 0, 200, 100)}}));
    ASSERT_EQ(t.doc.items().size(), 2);
    // Back at its old place without any repair, since the stored fractions were never touched.
    expectNear(t.doc.items()[0].points[0], {250, 50});
}

TEST(AnnotationDocumentTest, ItemsOfOneShotResolveIntoItsOwnBox)
{
    Tray t;
    t.doc.add(sampleItem(AnnotationKind::arrow, {{250, 50}, {350, 50}}));
    t.doc.add(sampleItem(AnnotationKind::arrow, {{50, 50}, {150, 50}}));
    // Lies beyond both shots and stays unanchored, so no shot's own list may contain it.
    t.doc.add(sampleItem(AnnotationKind::arrow, {{450, 50}, {550, 50}}));
    const QList<AnnotationItem> onB = t.doc.items(t.b, QSizeF(100, 50));
    ASSERT_EQ(onB.size(), 1);
    expectNear(onB[0].points[0], {25, 25});
    expectNear(onB[0].points[1], {75, 25});
    // The box is half of B in both directions, so the width of 4 shrinks to 2 along with the
    // points.
    EXPECT_NEAR(onB[0].lineWidth, 2, 1e-12);
    // An empty box gives no scale, so the result is an empty list instead of items squeezed to
    // nothing.
    EXPECT_TRUE(t.doc.items(t.b, QSizeF(0, 50)).isEmpty());
    EXPECT_TRUE(t.doc.items(QUuid::createUuid(), QSizeF(100, 50)).isEmpty());
}

TEST(AnnotationDocumentTest, LoadGivesItemsNewIdsKeepsBlurRectanglesAndTheAnchors)
{
    Tray t;
    t.doc.add(sampleItem(AnnotationKind::arrow, {{250, 50}, {350, 50}}));
    t.doc.addRedaction(QRectF(10, 10, 20, 20));
    const AnnotationSnapshot saved = t.doc.snapshot();
    const QUuid itemID = t.doc.storedItems()[0].id;
    const QUuid redactionID = t.doc.storedRedactions()[0].id;

    // Clearing leaves an undo step, so the empty stacks seen after load are the work of load
    // itself. The anchors are not cleared.
    t.doc.clear();
    Observer observer(t.doc);
    t.doc.load(saved);
    EXPECT_EQ(observer.commits(), 0);
    EXPECT_FALSE(t.doc.canUndo());
    EXPECT_FALSE(t.doc.canRedo());
    EXPECT_NE(t.doc.storedItems()[0].id, itemID);
    EXPECT_EQ(t.doc.storedRedactions()[0].id, redactionID);
    // Equal although the item ids differ, because a snapshot does not carry item ids. Blur
    // rectangles do carry theirs, which is why those survive the load.
    EXPECT_EQ(t.doc.snapshot(), saved);
    EXPECT_EQ(t.doc.anchors().order.size(), 2);
    expectNear(t.doc.items()[0].points[0], {250, 50});

    // Records that name no kind or have no points are skipped; the rest load in order.
    AnnotationSnapshot mixed;
    AnnotationItemData unknown = AnnotationItemData::from(sampleItem(AnnotationKind::pen, {{1, 1}, {2, 2}, {3, 3}}));
    // The kind is matched by exact spelling, capitals included. The record has three valid points,
    // so its name is the only reason to skip it.
    unknown.kind = QStringLiteral("Pen");
    AnnotationItemData noPoints = AnnotationItemData::from(sampleItem(AnnotationKind::text, {}, QStringLiteral("a")));
    mixed.items = {AnnotationItemData::from(numberedBadge(QStringLiteral("1"))), unknown, noPoints,
                   AnnotationItemData::from(numberedBadge(QStringLiteral("2")))};
    t.doc.load(mixed);
    ASSERT_EQ(t.doc.storedItems().size(), 2);
    EXPECT_EQ(t.doc.storedItems()[0].text, QStringLiteral("1"));
    EXPECT_EQ(t.doc.storedItems()[1].text, QStringLiteral("2"));
}

TEST(AnnotationDocumentTest, ASnapshotBuiltWithNonFiniteNumbersLoadsOnlyWhatEncodes)
{
    AnnotationSnapshot s;
    AnnotationItemData bad = AnnotationItemData::from(numberedBadge(QStringLiteral("1")));
    // The record is changed by hand after conversion, since add would refuse such an item before
    // it could reach a snapshot.
    bad.points = {{nan, 1}};
    s.items = {bad, AnnotationItemData::from(numberedBadge(QStringLiteral("2")))};
    s.redactions = {RedactionData{QUuid::createUuid(), QRectF(0, 0, inf, 1), std::nullopt}};
    s.cropRect = QRectF(0, 0, nan, 10);
    AnnotationDocument doc;
    doc.load(s);
    EXPECT_EQ(doc.storedItems().size(), 1);
    EXPECT_TRUE(doc.storedRedactions().isEmpty());
    EXPECT_EQ(doc.cropRect(), std::nullopt);
    // Once the non-finite values are dropped, what was loaded can be written out again.
    EXPECT_TRUE(doc.snapshot().encoded().has_value());
}

// A seeded run of random edits over two shots that move, vanish and come back. After every
// step the published lists are the stored ones resolved with the anchors, the snapshot
// encodes, and undo, redo, undo give back the states before and after the step.
TEST(AnnotationDocumentTest, RandomEditsKeepThePublishedListsResolvedAndUndoExact)
{
    // The fixed seed lets the step number in a failure message be reached again. The standard
    // fixes this generator's output but not that of the distributions, so a different standard
    // library can give a different run.
    std::mt19937 rng(20261214);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // The range reaches past the shots of each layout, so some items are dropped beside them and
    // become unanchored.
    auto point = [&] { return QPointF(uniform(-50, 650), uniform(-50, 350)); };

    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Side by side; moved, resized and overlapping in the other order; A alone; no shots. The last
    // two hide items, while the second tests that the same fractions resolve into other
    // rectangles.
    const AnnotationAnchors layouts[] = {
        shots({{a, QRectF(0, 0, 300, 200)}, {b, QRectF(300, 0, 300, 200)}}),
        shots({{b, QRectF(0, 0, 300, 200)}, {a, QRectF(100, 100, 400, 300)}}),
        shots({{a, QRectF(0, 0, 300, 200)}}),
        AnnotationAnchors(),
    };
    // The count must match pick(7) in the adding case, as the layouts must match pick(4).
    const AnnotationKind kinds[] = {AnnotationKind::arrow,  AnnotationKind::rectangle,   AnnotationKind::ellipse,
                                    AnnotationKind::pen,    AnnotationKind::highlighter, AnnotationKind::text,
                                    AnnotationKind::sticker};

    AnnotationDocument doc;
    doc.setAnchors(layouts[0]);
    int commits = 0;
    doc.setOnCommit([&] { ++commits; });

    // About one call in ten, and each call on an empty document, gives an id that matches nothing,
    // so the paths for unknown ids run too. Otherwise one index runs through both lists end to
    // end: with 3 items and 2 blur rectangles, index 4 is the second rectangle.
    auto anyID = [&]() -> QUuid {
        const qsizetype n = doc.storedItems().size() + doc.storedRedactions().size();
        if (n == 0 || pick(10) == 0)
            return QUuid::createUuid();
        const int i = pick(int(n));
        return i < doc.storedItems().size() ? doc.storedItems()[i].id
                                            : doc.storedRedactions()[i - doc.storedItems().size()].id;
    };
    // The stored lists are compared beside the snapshot because the snapshot leaves out item ids;
    // an undo that changed an id would otherwise pass.
    auto state = [&] { return std::tuple(doc.storedItems(), doc.storedRedactions(), doc.snapshot()); };
    // The run must reach anchored, hidden and unanchored items, or it proves little.
    bool sawAnchored = false, sawHidden = false, sawUnanchored = false;

    for (int step = 0; step < 400; ++step) {
        // Fourteen equally likely cases. Adding takes two of them, so it outweighs removing and
        // the document tends to have something to edit.
        switch (pick(14)) {
        case 0:
        case 1: {
            const AnnotationKind kind = kinds[pick(7)];
            QList<QPointF> points{point()};
            if (kind != AnnotationKind::text && kind != AnnotationKind::sticker)
                points.append(point());
            if (kind == AnnotationKind::pen || (kind == AnnotationKind::arrow && pick(2)))
                points.append(point());
            // The texts run from -5 to 14, so stickers also carry zero and negative numbers.
            doc.add(sampleItem(kind, points, QString::number(pick(20) - 5)));
            break;
        }
        case 2:
            // Sizes from -40 to 80 mix rectangles to be flipped, ones too small to keep and
            // ordinary ones.
            doc.addRedaction(QRectF(point(), QSizeF(uniform(-40, 80), uniform(-40, 80))));
            break;
        case 3:
            doc.remove(anyID());
            break;
        case 4:
            doc.setColor(AnnotationColor{uniform(0, 1), uniform(0, 1), uniform(0, 1), 1}, anyID());
            break;
        case 5:
            doc.setCrop(pick(3) ? std::optional<QRectF>(QRectF(point(), QSizeF(uniform(0, 200), uniform(0, 200))))
                                : std::nullopt);
            break;
        case 6:
            // Clearing happens on one visit in four, or about one step in 56, so that the document
            // has time to fill up.
            if (pick(4) == 0)
                doc.clear();
            break;
        case 7:
            doc.undo();
            break;
        case 8:
            doc.redo();
            break;
        case 9: {
            // A drag: one step, several moves and point edits, re-anchored at the end.
            const QUuid id = anyID();
            UndoGesture edit;
            doc.beginContinuousEdit(edit);
            for (int i = 0; i < 3; ++i) {
                doc.move(id, point());
                // Index 2 is often past the last point, and the id may be unknown, hidden or a
                // blur rectangle; those calls must change nothing.
                doc.setPoint(point(), pick(3), id);
            }
            // The range passes both limits, -10 lying below 1 and 80 above 64, and so does the
            // range of font sizes below.
            doc.setLineWidth(uniform(-10, 80), id);
            doc.setFontSize(uniform(0, 300), id);
            doc.setArrowControlPoint(pick(2) ? std::optional<QPointF>(point()) : std::nullopt, id);
            doc.endContinuousEdit(edit);
            break;
        }
        case 10:
            doc.setText(QString::number(pick(30)), anyID());
            break;
        case 11:
            // New shots record no step, so a later undo brings back stored items under anchors
            // that differ from those they were made with.
            doc.setAnchors(layouts[pick(4)]);
            break;
        case 12:
            doc.finishTextEditing(anyID());
            break;
        case 13:
            // Both calls must be ignored. If NaN got into the stored state, the encoding check
            // below would fail at this step.
            doc.move(anyID(), {nan, inf});
            doc.add(sampleItem(AnnotationKind::arrow, {point(), {nan, 0}}));
            break;
        }

        // The published lists are the stored ones resolved with the anchors.
        QList<AnnotationItem> expectedItems;
        // Resolved again from scratch and compared with the document's own lists, so a list not
        // refreshed after some edit shows up at that very step. The order must match as well, not
        // just the contents.
        for (const AnnotationItem& item : doc.storedItems()) {
            if (const auto r = AnnotationAnchoring::resolve(item, doc.anchors()))
                expectedItems.append(*r);
        }
        QList<RedactionRect> expectedRedactions;
        for (const RedactionRect& r : doc.storedRedactions()) {
            if (const auto c = AnnotationAnchoring::resolve(r, doc.anchors()))
                expectedRedactions.append(*c);
        }
        ASSERT_EQ(doc.items(), expectedItems) << "step " << step;
        ASSERT_EQ(doc.redactions(), expectedRedactions) << "step " << step;
        ASSERT_TRUE(doc.snapshot().encoded().has_value()) << "step " << step;
        // Fewer resolved than stored items means that at least one is hidden at the moment.
        sawHidden |= doc.items().size() < doc.storedItems().size();
        sawUnanchored |= doc.unanchoredCount() > 0;
        sawAnchored |= doc.unanchoredCount() < doc.storedItems().size() + doc.storedRedactions().size();

        // Undo, redo, undo give back the states before and after; then redo restores the run.
        if (doc.canUndo()) {
            // Taken before the undo, since typing and new shots may have altered the document
            // after its last recorded step. Undo must save this present state for redo, not the
            // one from when the step was recorded.
            const auto after = state();
            doc.undo();
            const auto undone = state();
            doc.redo();
            ASSERT_EQ(state(), after) << "step " << step;
            // The second undo shows that redo put back a complete step; the last redo then returns
            // the run to where it was, so the check does not steer the steps that follow.
            doc.undo();
            ASSERT_EQ(state(), undone) << "step " << step;
            doc.redo();
            ASSERT_EQ(state(), after) << "step " << step;
        }
    }
    EXPECT_GT(commits, 0);
    // Guards the test itself: a change to the seed, the ranges or the mix of cases that stops
    // reaching one of these states fails here.
    EXPECT_TRUE(sawAnchored && sawHidden && sawUnanchored);
}

} // namespace
} // namespace vantrel
