/*
 * Drives the annotation canvas through real window mouse events and direct key events, then checks
 * what reached the controller and its store. The fixture joins one controller, one window and one
 * canvas. A gesture enters through the window, the canvas turns it into a draft, a handle drag or
 * a store change, and the tests read back items, selection and undo depth. Most tests are tables
 * of cases that share the fixture, so each case starts with reset() and measures undo depth
 * relative to its own start. The last part renders the canvas into images or logs its paint
 * events, to check pixels and repaint areas.
 */
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/model/AnnotationRendering.h"
#include "annotation/screen/AnnotationCanvasView.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/MovableItemView.h"
#include "ui/theme/EditorTheme.h"

#include "support/AnnotationStoreHistory.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

// Compares with a tolerance of 1e-9 because positions come out of floating-point steps and curve
// formulas. The size is asserted first so that the loop can't index past the end of `expected`. As
// this is a helper function, a failed assert leaves only the helper: the calling test runs on.
void expectPoints(const QList<QPointF>& actual, const QList<QPointF>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << "point " << i;
    }
}

// Builds a drawn shape in the first quick colour. It sets no id, so the caller reads the item's
// own `id` after adding it. The font size 44 and width 260 have no part in the shape's outline;
// they match what NewItemsTakeTheControllersStyle expects of a drawn ellipse.
AnnotationItem vector(AnnotationKind kind, QList<QPointF> points, qreal lineWidth = 5)
{
    AnnotationItem item;
    item.kind = kind;
    item.points = std::move(points);
    item.color = AnnotationPalette::quick().at(0);
    item.lineWidth = lineWidth;
    item.fontSize = 44;
    item.width = 260;
    return item;
}

// One kind serves two looks: with an emoji and no text it is an emoji sticker, with a number as
// text and no emoji it is a badge. Callers leave one of the two empty. `size` goes into the font
// size.
AnnotationItem sticker(QPointF at, const QString& emoji, const QString& text, qreal size)
{
    AnnotationItem item;
    item.kind = AnnotationKind::sticker;
    item.points = {at};
    item.color = AnnotationPalette::quick().at(4);
    item.emoji = emoji;
    item.text = text;
    item.fontSize = size;
    item.width = 260;
    return item;
}

// An empty `content` is allowed and gives a text that shows its placeholder.
AnnotationItem text(QPointF at, const QString& content)
{
    AnnotationItem item;
    item.kind = AnnotationKind::text;
    item.points = {at};
    item.color = AnnotationPalette::quick().at(2);
    item.text = content;
    item.fontSize = 30;
    item.width = 260;
    return item;
}

// The canvas filling a window, driven by pointer events through that window with the modifiers
// of each event (Alt held on a move as on a press).
class AnnotationCanvasViewTest : public ::testing::Test {
protected:
    // The canvas is made before the window is shown, so it appears together with its parent. A
    // canvas made later has to be shown by itself, as ATornDownCanvasLeavesNoGestureDraftOrEditing
    // does. The assert on activation matters because several tests wait for keyboard focus, which
    // an inactive window doesn't give.
    void SetUp() override
    {
        window_.resize(1200, 800);
        canvas_ = std::make_unique<AnnotationCanvasView>(controller_, &window_, clock_);
        controller_.onFocusCanvas = [this] { ++focusCalls_; };
        ASSERT_TRUE(activateAndWait(&window_));
        drainEvents();
    }

    // The canvas goes first, while its window, clock and controller still exist, and the drain
    // then handles what its destruction has queued.
    void TearDown() override
    {
        canvas_.reset();
        drainEvents();
    }

    AnnotationStore& store() { return controller_.store(); }

    // Puts the item straight into the store, past the tools, and drains so that the canvas has its
    // view for a text or sticker before the test goes on. The item is neither selected nor edited
    // by this, and it counts as one undo step.
    QUuid add(const AnnotationItem& item)
    {
        store().add(item);
        drainEvents();
        return item.id;
    }

    // The id must be in the store: value() throws on an empty optional. Tests that expect an item
    // to be gone ask the store directly.
    AnnotationItem stored(const QUuid& id) { return store().item(id).value(); }

    // Counting undoes and redoes the real history, so it has side effects: itemsChanged fires, and
    // item views may be replaced by new ones. Check signal spies before calling it, and fetch view
    // pointers again afterwards. It redoes exactly as many steps as it undid, so a step that was
    // already waiting to be redone stays waiting.
    int undoDepth()
    {
        const int depth = test::undoDepth(store());
        drainEvents();
        return depth;
    }

    // Feeds the event in at the window, so Qt itself picks the widget under the pointer and a
    // press may land on an item view instead of the canvas. `at` is in window coordinates, which
    // equal canvas coordinates because the canvas fills the window. `buttons` is the state after
    // the event: Left for a press, none for a release.
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers)
    {
        QWindow* window = window_.windowHandle();
        // Far apart in time: two presses never make a double click.
        timestamp_ += 1000;
        qt_handleMouseEvent(window, at, window->mapToGlobal(at), buttons, button, type, modifiers, timestamp_);
        QCoreApplication::processEvents();
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = kNone)
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    void moveTo(QPointF at, Qt::KeyboardModifiers modifiers = kNone)
    {
        send(QEvent::MouseMove, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = kNone)
    {
        send(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    // A move with no button held. After a press it also stands for a lost release, since Qt then
    // reports that the button is up.
    void hoverTo(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, kNone); }
    void click(QPointF at)
    {
        press(at);
        release(at);
    }
    // A press, `steps` even moves and a release at `to`, all with `modifiers`.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = kNone, int steps = 4)
    {
        press(from, modifiers);
        // The last move already lands on `to`, so the release adds no distance. From (0, 0) to
        // (40, 0) in 4 steps the moves go to 10, 20, 30 and 40. The factor is applied to a QPointF
        // before the division, so nothing is cut to whole numbers.
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps, modifiers);
        release(to, modifiers);
    }

    // Draining first settles pending layout and view changes. The image starts transparent and the
    // flags leave out the window background, so a pixel that nobody painted keeps alpha 0; the
    // alpha counts below depend on that. One image pixel is one widget unit, so test coordinates
    // can be used on the image directly.
    QImage rendered(QWidget* widget = nullptr)
    {
        drainEvents();
        QWidget* source = widget ? widget : canvas_.get();
        QImage image(source->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        source->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Editing is ended first, while its text item still exists; clearing the store first would
    // pull the item from under its editor. Tool, style, shaped form and dead zone are left as they
    // are. Cases read their undo depth after this call, so they don't depend on the history being
    // empty.
    void reset()
    {
        canvas_->finishTextEditing();
        controller_.setSelectedItemID(std::nullopt);
        store().clear();
        drainEvents();
    }

    // The order of these members matters. They are built from top to bottom, so the temporary
    // defaults stand before the controller is handed the standard ones. They are destroyed from
    // bottom to top, so the canvas goes before its parent window and before the controller and
    // clock it was given.
    TempDefaults defaults_;
    ManualClock clock_;
    AnnotationController controller_{UserDefaults::standard()};
    QWidget window_;
    std::unique_ptr<AnnotationCanvasView> canvas_;
    // How often the canvas asked for focus through onFocusCanvas. reset() leaves it alone, so a
    // case that checks it sets it to 0 itself.
    int focusCalls_ = 0;
    // Event time in milliseconds, which send() moves on by 1000 for each event, well beyond Qt's
    // usual double-click interval of 400.
    int timestamp_ = 100000;
};

// ---- Drags by tool ------------------------------------------------------------------------

struct Step {
    // A script of steps says what drag() can't: a release away from the last move, or Alt let go
    // halfway through.
    enum Kind { press, move, release } kind;
    QPointF at;
    Qt::KeyboardModifiers modifiers = kNone;
};

TEST_F(AnnotationCanvasViewTest, DragsDrawByToolAndCommitMeaningfulDrafts)
{
    // The control point of the curve that Alt draws. The chord is 150 long and its middle is (175,
    // 400); 0.22 × 150 = 33 is how far the curve bows. A quadratic curve reaches only half way to
    // its control point, so the offset is doubled to 66 and the point is (175, 466).
    const QList<QPointF> bowed{{100, 400}, {250, 400}, {175, 400 + 2 * 0.22 * 150}};
    struct Case {
        const char* name;
        AnnotationTool tool;
        std::vector<Step> script;
        std::optional<AnnotationKind> kind; // the new item, none when the drag adds nothing
        QList<QPointF> points;
        bool selected; // the new item is selected at the end
    };
    // A pen stroke begins with its press point twice, and a release adds a point only where it
    // differs from the last move: released at (320, 305) after a move there adds none, released at
    // (330, 300) after (310, 300) adds one. A shape 6 apart is still too small to keep. For arrows
    // the last event decides about Alt, and a badge lands at the release point, not at the last
    // move.
    const Case cases[] = {
        {"rectangle click",
         AnnotationTool::rectangle,
         {{Step::press, {100, 100}}, {Step::release, {100, 100}}},
         {},
         {},
         false},
        {"rectangle of 6 apart",
         AnnotationTool::rectangle,
         {{Step::press, {100, 100}}, {Step::move, {106, 100}}, {Step::release, {106, 100}}},
         {},
         {},
         false},
        {"rectangle",
         AnnotationTool::rectangle,
         {{Step::press, {100, 100}}, {Step::move, {150, 120}}, {Step::move, {200, 160}}, {Step::release, {200, 160}}},
         AnnotationKind::rectangle,
         {{100, 100}, {200, 160}},
         false},
        {"ellipse",
         AnnotationTool::ellipse,
         {{Step::press, {300, 100}}, {Step::move, {380, 150}}, {Step::release, {380, 150}}},
         AnnotationKind::ellipse,
         {{300, 100}, {380, 150}},
         false},
        {"highlighter",
         AnnotationTool::highlighter,
         {{Step::press, {300, 200}}, {Step::move, {500, 210}}, {Step::release, {500, 210}}},
         AnnotationKind::highlighter,
         {{300, 200}, {500, 210}},
         false},
        {"pen click", AnnotationTool::pen, {{Step::press, {300, 300}}, {Step::release, {300, 300}}}, {}, {}, false},
        {"pen stroke",
         AnnotationTool::pen,
         {{Step::press, {300, 300}}, {Step::move, {310, 300}}, {Step::move, {320, 305}}, {Step::release, {320, 305}}},
         AnnotationKind::pen,
         {{300, 300}, {300, 300}, {310, 300}, {320, 305}},
         false},
        {"pen released away from its last move",
         AnnotationTool::pen,
         {{Step::press, {300, 300}}, {Step::move, {310, 300}}, {Step::release, {330, 300}}},
         AnnotationKind::pen,
         {{300, 300}, {300, 300}, {310, 300}, {330, 300}},
         false},
        {"arrow is selected",
         AnnotationTool::arrow,
         {{Step::press, {100, 400}}, {Step::move, {180, 400}}, {Step::move, {250, 400}}, {Step::release, {250, 400}}},
         AnnotationKind::arrow,
         {{100, 400}, {250, 400}},
         true},
        {"arrow with Alt bows",
         AnnotationTool::arrow,
         {{Step::press, {100, 400}, kAlt}, {Step::move, {250, 400}, kAlt}, {Step::release, {250, 400}, kAlt}},
         AnnotationKind::arrow,
         bowed,
         true},
        {"arrow straightens when Alt is let go",
         AnnotationTool::arrow,
         {{Step::press, {100, 400}, kAlt},
          {Step::move, {200, 400}, kAlt},
          {Step::move, {250, 400}},
          {Step::release, {250, 400}}},
         AnnotationKind::arrow,
         {{100, 400}, {250, 400}},
         true},
        {"select on empty space",
         AnnotationTool::select,
         {{Step::press, {700, 700}}, {Step::move, {720, 720}}, {Step::release, {720, 720}}},
         {},
         {},
         false},
        {"badge at the end of a drag",
         AnnotationTool::badge,
         {{Step::press, {600, 600}}, {Step::move, {650, 620}}, {Step::release, {660, 630}}},
         AnnotationKind::sticker,
         {{660, 630}},
         true},
        {"pass-through draws nothing",
         AnnotationTool::passThrough,
         {{Step::press, {100, 100}}, {Step::move, {200, 200}}, {Step::release, {200, 200}}},
         {},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        controller_.setTool(c.tool);
        // Read before the press: counting runs through the whole history, which must not happen in
        // the middle of a gesture.
        const int depth = undoDepth();
        for (const Step& step : c.script) {
            switch (step.kind) {
            case Step::press:
                press(step.at, step.modifiers);
                break;
            case Step::move:
                moveTo(step.at, step.modifiers);
                break;
            case Step::release:
                release(step.at, step.modifiers);
                break;
            }
        }
        // Holds for kept and dropped drags alike: a draft that outlived its gesture would go on
        // being drawn.
        EXPECT_FALSE(controller_.draft());
        EXPECT_FALSE(controller_.handleDrag());
        if (!c.kind) {
            EXPECT_TRUE(store().items().isEmpty());
            EXPECT_EQ(undoDepth(), depth);
            EXPECT_FALSE(controller_.selectedItemID());
            continue;
        }
        ASSERT_EQ(store().items().size(), 1);
        const AnnotationItem item = store().items().constFirst();
        EXPECT_EQ(item.kind, *c.kind);
        expectPoints(item.points, c.points);
        // An empty selection compares unequal to any id, so this one line covers both the selected
        // and the unselected cases.
        EXPECT_EQ(controller_.selectedItemID() == item.id, c.selected);
        EXPECT_EQ(undoDepth(), depth + 1);
    }
}

TEST_F(AnnotationCanvasViewTest, TheDraftGrowsDuringTheDragAndStaysOutOfTheStore)
{
    controller_.setTool(AnnotationTool::pen);
    // Counts the store's publications. The whole stroke may cause just one, at the release; until
    // then the points live in the controller's draft, which keeps half-drawn strokes out of the
    // undo history.
    QSignalSpy published(&store(), &AnnotationStore::itemsChanged);
    press({100, 100});
    ASSERT_TRUE(controller_.draft());
    expectPoints(controller_.draft()->points, {{100, 100}, {100, 100}});
    moveTo({110, 104});
    moveTo({120, 110});
    expectPoints(controller_.draft()->points, {{100, 100}, {100, 100}, {110, 104}, {120, 110}});
    EXPECT_EQ(published.count(), 0);
    release({120, 110});
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(controller_.draft());
}

TEST_F(AnnotationCanvasViewTest, NewItemsTakeTheControllersStyle)
{
    // The style is set once, before the loop, because reset() doesn't touch it. Each value differs
    // from what an item would have without it, so a style that isn't passed on shows up as a wrong
    // field.
    controller_.setColor(AnnotationPalette::quick().at(3));
    controller_.setStrokeWidth(9);
    controller_.setLineStyle(AnnotationLineStyle::dashed);
    controller_.setFontFamily(AnnotationFontFamily::georgia);
    controller_.setFontWeight(AnnotationFontWeight::bold);
    controller_.setSelectedEmoji(QStringLiteral("🔥"));
    struct Case {
        AnnotationTool tool;
        AnnotationKind kind;
        qreal lineWidth;
        AnnotationLineStyle lineStyle;
        QString text;
        QString emoji;
        qreal fontSize;
        AnnotationFontFamily family;
        AnnotationFontWeight weight;
    };
    // Each kind takes only the part of the style it uses. The ellipse takes width and dashes but
    // keeps the default typeface; the text takes the typeface but stays solid; badge and sticker
    // have line width 0 and take the colour. The sizes 44, 30, 40 and 64 go with the kind and are
    // not set above.
    const Case cases[] = {
        {AnnotationTool::ellipse,
         AnnotationKind::ellipse,
         9,
         AnnotationLineStyle::dashed,
         {},
         {},
         44,
         AnnotationFontFamily::system,
         AnnotationFontWeight::semibold},
        {AnnotationTool::text,
         AnnotationKind::text,
         9,
         AnnotationLineStyle::solid,
         {},
         {},
         30,
         AnnotationFontFamily::georgia,
         AnnotationFontWeight::bold},
        {AnnotationTool::badge,
         AnnotationKind::sticker,
         0,
         AnnotationLineStyle::solid,
         QStringLiteral("1"),
         {},
         40,
         AnnotationFontFamily::system,
         AnnotationFontWeight::semibold},
        {AnnotationTool::sticker,
         AnnotationKind::sticker,
         0,
         AnnotationLineStyle::solid,
         {},
         QStringLiteral("🔥"),
         64,
         AnnotationFontFamily::system,
         AnnotationFontWeight::semibold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.tool).toStdString());
        reset();
        controller_.setTool(c.tool);
        // Badges, stickers and texts are placed by a drag as well as by a click. The text case is
        // left with its editor open, and the next reset() would have to close it first.
        drag({400, 300}, {480, 360});
        ASSERT_EQ(store().items().size(), 1);
        const AnnotationItem item = store().items().constFirst();
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.color, AnnotationPalette::quick().at(3));
        EXPECT_EQ(item.lineWidth, c.lineWidth);
        EXPECT_EQ(item.lineStyle, c.lineStyle);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.emoji, c.emoji);
        EXPECT_EQ(item.fontSize, c.fontSize);
        EXPECT_EQ(item.width, 260);
        EXPECT_EQ(item.textAlignment, TextAlignment::leading);
        EXPECT_EQ(item.fontFamily, c.family);
        EXPECT_EQ(item.fontWeight, c.weight);
        EXPECT_FALSE(item.anchorID);
    }
}

TEST_F(AnnotationCanvasViewTest, ADragWhoseReleaseIsLostEndsAtItsLastPosition)
{
    struct Case {
        const char* name;
        bool pressAgain; // else a move without the button
    };
    const Case cases[] = {{"a move without the button", false}, {"the next press", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The press at (150, 100) hits the middle of the top edge. The move to (170, 130) shifts
        // the rectangle by (20, 30), from (100, 100) to (120, 130).
        const QUuid id = add(vector(AnnotationKind::rectangle, {{100, 100}, {200, 200}}));
        controller_.setTool(AnnotationTool::select);
        const int depth = undoDepth();
        press({150, 100});
        moveTo({170, 130});
        // The release never arrives.
        if (c.pressAgain)
            press({600, 600});
        else
            hoverTo({600, 600});
        // The event at (600, 600) only shows that the button had come up. It must not be taken as
        // a further move, which would have carried the rectangle along by (450, 500).
        expectPoints(stored(id).points, {{120, 130}, {220, 230}});
        release({600, 600});
        // The move was one step and its gesture is closed: the next colour is a step of its own.
        EXPECT_EQ(undoDepth(), depth + 1);
        // A colour change made while a move's undo group was still open would be merged into that
        // group, and the depth would stay at one more than before.
        store().setColor(AnnotationPalette::quick().at(5), id);
        EXPECT_EQ(undoDepth(), depth + 2);
    }
}

// ---- Arrow handles ------------------------------------------------------------------------

TEST_F(AnnotationCanvasViewTest, HandleDragsMoveEndsAndBendWithSnapping)
{
    // The handles of this arrow sit at its two ends and in the middle of its curve, here (300,
    // 300). The table takes its press points from these places.
    const QList<QPointF> straight{{200, 300}, {400, 300}};
    // Only 8 long, so its snap distance is shorter than the long arrow's: a bend of 2 still snaps
    // straight and 3 doesn't, where the arrow of 200 snaps up to 6.
    const QList<QPointF> shortArrow{{200, 300}, {208, 300}};
    // `by` is the pointer's way, not the handle's new place. `steps` is the number of undo steps
    // the drag may add, and 0 means that it changed nothing in the end.
    struct Case {
        const char* name;
        QList<QPointF> arrow;
        AnnotationTool tool;
        Qt::KeyboardModifiers modifiers;
        QPointF pressAt;
        QPointF by;
        QList<QPointF> after; // the arrow's points afterwards
        QList<QPointF> drawn; // a new arrow's points; empty when none is drawn
        int steps;
    };
    // A handle moves by the pointer's way and keeps the offset of the grab: pressed at (407, 308),
    // about 10.6 from the end, and dragged by 10, the end goes to (410, 300), not under the
    // pointer. The bend handle rides on the curve, so its control point moves twice as far: 40
    // down gives (300, 380). Bent back by 37, the handle is 3 from the chord and the third point
    // is dropped. At 12 from the end the handle is out of reach, and the tool decides what
    // happens.
    const Case cases[] = {
        {"end handle", straight, AnnotationTool::select, kNone, {400, 300}, {30, 40}, {{200, 300}, {430, 340}}, {}, 1},
        {"end handle within reach of 11",
         straight,
         AnnotationTool::arrow,
         kNone,
         {407, 308},
         {10, 0},
         {{200, 300}, {410, 300}},
         {},
         1},
        {"start handle",
         straight,
         AnnotationTool::select,
         kNone,
         {198, 301},
         {-20, 10},
         {{180, 310}, {400, 300}},
         {},
         1},
        {"bend handle bows",
         straight,
         AnnotationTool::select,
         kNone,
         {300, 300},
         {0, 40},
         {{200, 300}, {400, 300}, {300, 380}},
         {},
         1},
        {"bend at the threshold stays straight",
         straight,
         AnnotationTool::select,
         kNone,
         {300, 300},
         {0, 6},
         straight,
         {},
         0},
        {"bend past the threshold",
         straight,
         AnnotationTool::select,
         kNone,
         {300, 300},
         {0, 7},
         {{200, 300}, {400, 300}, {300, 314}},
         {},
         1},
        {"bend back near the chord snaps straight",
         {{200, 300}, {400, 300}, {300, 380}},
         AnnotationTool::select,
         kNone,
         {300, 340},
         {0, -37},
         straight,
         {},
         1},
        {"short arrow snaps within 2",
         shortArrow,
         AnnotationTool::select,
         kNone,
         {204, 300},
         {0, 2},
         shortArrow,
         {},
         0},
        {"short arrow bends past 2",
         shortArrow,
         AnnotationTool::select,
         kNone,
         {204, 300},
         {0, 3},
         {{200, 300}, {208, 300}, {204, 306}},
         {},
         1},
        {"Alt with the select tool still drags the handle",
         straight,
         AnnotationTool::select,
         kAlt,
         {400, 300},
         {0, 50},
         {{200, 300}, {400, 350}},
         {},
         1},
        {"Alt with the arrow tool draws a curved arrow",
         straight,
         AnnotationTool::arrow,
         kAlt,
         {400, 300},
         {0, 150},
         straight,
         {{400, 300}, {400, 450}, {400 - 2 * 0.22 * 150, 375}},
         1},
        {"beyond reach the select tool moves the arrow",
         straight,
         AnnotationTool::select,
         kNone,
         {400, 312},
         {10, 10},
         {{210, 310}, {410, 310}},
         {},
         1},
        {"beyond reach the arrow tool draws",
         straight,
         AnnotationTool::arrow,
         kNone,
         {400, 312},
         {0, 100},
         straight,
         {{400, 312}, {400, 412}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        AnnotationItem arrow = vector(AnnotationKind::arrow, c.arrow);
        const QUuid id = add(arrow);
        controller_.setTool(c.tool);
        // Handles belong to the selected arrow. Without this line the presses would pick or draw
        // instead of grabbing a handle.
        controller_.setSelectedItemID(id);
        const int depth = undoDepth();

        drag(c.pressAt, c.pressAt + c.by, c.modifiers);

        expectPoints(stored(id).points, c.after);
        EXPECT_FALSE(controller_.handleDrag());
        // A bend that snaps back to straight ends with the points it began with and must leave no
        // step, although the pointer did move.
        EXPECT_EQ(undoDepth(), depth + c.steps);
        // With nothing new drawn, the old arrow must still be selected. A newly drawn arrow takes
        // the selection over, as it does after any drag with the arrow tool.
        if (c.drawn.isEmpty()) {
            EXPECT_EQ(store().items().size(), 1);
            EXPECT_EQ(controller_.selectedItemID(), id);
            continue;
        }
        ASSERT_EQ(store().items().size(), 2);
        const AnnotationItem drawn = store().items().constLast();
        expectPoints(drawn.points, c.drawn);
        EXPECT_EQ(controller_.selectedItemID(), drawn.id);
    }
}

TEST_F(AnnotationCanvasViewTest, AHandlePressedWithoutMovingRecordsNothing)
{
    const QUuid id = add(vector(AnnotationKind::arrow, {{200, 300}, {400, 300}}));
    // A step to redo, which the click must leave.
    add(vector(AnnotationKind::rectangle, {{600, 100}, {700, 200}}));
    // A new step would wipe out what can be redone, so canRedo() further down shows that the click
    // wrote nothing, even if it wrote the same points again.
    store().undo();
    drainEvents();
    controller_.setTool(AnnotationTool::select);
    controller_.setSelectedItemID(id);
    const int depth = undoDepth();
    // Set up after the depth was counted, because counting publishes changes as well. For the same
    // reason the spy is read before the next count.
    QSignalSpy published(&store(), &AnnotationStore::itemsChanged);

    press({400, 300});
    ASSERT_TRUE(controller_.handleDrag());
    // The press alone starts the handle drag. Its position is the handle's own place, and the
    // handle counts as highlighted while it is held.
    EXPECT_EQ(*controller_.handleDrag(), (ArrowHandleDrag{id, ArrowHandle::end, {400, 300}}));
    EXPECT_EQ(controller_.highlightedHandle(), ArrowHandle::end);
    release({400, 300});

    EXPECT_FALSE(controller_.handleDrag());
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(store().canRedo());
    EXPECT_EQ(undoDepth(), depth);

    // The next real drag is a step of its own.
    drag({400, 300}, {420, 300});
    expectPoints(stored(id).points, {{200, 300}, {420, 300}});
    EXPECT_EQ(undoDepth(), depth + 1);
}

// ---- The select tool ----------------------------------------------------------------------

TEST_F(AnnotationCanvasViewTest, SelectPicksWithinTheLineWidthOrTwelveAndMovesAsOneStep)
{
    // The pick distance is the larger of the line width and 12. A line of 20 is picked 20 away but
    // not 21 away; a line of 2 is picked 12 away but not 13 away. The presses land right of the
    // box that spans x from 500 to 600, at half its height.
    struct Case {
        qreal lineWidth;
        qreal outside; // how far right of the points' box the press lands
        bool picked;
    };
    const Case cases[] = {
        {20, 20, true},
        {20, 21, false},
        {2, 12, true},
        {2, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.lineWidth << ", " << c.outside << " outside");
        reset();
        const QList<QPointF> points{{500, 300}, {600, 300}, {600, 400}};
        const QUuid id = add(vector(AnnotationKind::pen, points, c.lineWidth));
        controller_.setTool(AnnotationTool::select);
        const int depth = undoDepth();

        // The way is (10, 10) in every case, so a picked stroke moves from (500, 300) to (510,
        // 310), and a missed one must keep its points and add no step.
        drag({600 + c.outside, 350}, {610 + c.outside, 360});

        if (c.picked) {
            expectPoints(stored(id).points, {{510, 310}, {610, 310}, {610, 410}});
            EXPECT_EQ(controller_.selectedItemID(), id);
            EXPECT_EQ(undoDepth(), depth + 1);
        } else {
            expectPoints(stored(id).points, points);
            EXPECT_FALSE(controller_.selectedItemID());
            EXPECT_EQ(undoDepth(), depth);
        }
    }
}

TEST_F(AnnotationCanvasViewTest, SelectPicksTheTopmostAndAPressWithoutMoveRecordsNothing)
{
    const QUuid lower = add(vector(AnnotationKind::rectangle, {{100, 100}, {300, 300}}));
    const QUuid upper = add(vector(AnnotationKind::ellipse, {{200, 200}, {400, 400}}));
    controller_.setTool(AnnotationTool::select);
    const int depth = undoDepth();
    QSignalSpy published(&store(), &AnnotationStore::itemsChanged);

    // The point lies inside both shapes' boxes, and the ellipse was added later, so it is on top
    // and wins. A plain click selects but neither publishes nor records.
    click({250, 250});
    EXPECT_EQ(controller_.selectedItemID(), upper);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(undoDepth(), depth);

    // This press is 50 from the rectangle's edges and outside the ellipse's box, so a shape is
    // picked by its box and not just on its outline. The lower item moves by (10, 20) and the
    // upper one stays.
    drag({150, 150}, {160, 170});
    EXPECT_EQ(controller_.selectedItemID(), lower);
    expectPoints(stored(lower).points, {{110, 120}, {310, 320}});
    expectPoints(stored(upper).points, {{200, 200}, {400, 400}});
    EXPECT_EQ(undoDepth(), depth + 1);
}

TEST_F(AnnotationCanvasViewTest, TextsAndStickersAreNeverPickedByTheSelectTool)
{
    // A small badge over an arrow: the press lands in the badge's box but beside its disc, in
    // its view's margin, so it reaches the canvas, which passes over the badge to the arrow.
    const QUuid arrow = add(vector(AnnotationKind::arrow, {{650, 510}, {760, 510}}));
    const QUuid badge = add(sticker({700, 500}, QString(), QStringLiteral("1"), 16));
    AnnotationItem small = text({700, 200}, QStringLiteral("Label"));
    small.fontSize = 8; // a line lower than the box of 12 around its point
    const QUuid label = add(small);
    controller_.setTool(AnnotationTool::select);

    // The press at (711, 510) is 11 and 10 from the badge's point, within a box of 12 around it,
    // so picking by that box would have found the badge. The arrow runs along y = 510 and moves by
    // (30, 20) instead.
    drag({711, 510}, {741, 530});

    EXPECT_EQ(controller_.selectedItemID(), arrow);
    expectPoints(stored(arrow).points, {{680, 530}, {790, 530}});
    expectPoints(stored(badge).points, {{700, 500}});

    // Under the text's line, inside the box of 12 around its point: nothing is picked.
    MovableItemView* view = canvas_->itemView(label);
    ASSERT_TRUE(view);
    const QPointF below(700, 210);
    // Makes sure that the press really misses the text's own content; otherwise the item view
    // would take it and the test would say nothing about the canvas.
    ASSERT_FALSE(view->contentRect().contains(view->mapFromParent(below)));
    drag(below, below + QPointF(0, 30));
    EXPECT_FALSE(controller_.selectedItemID());
    expectPoints(stored(label).points, {{700, 200}});
}

// ---- Placing texts, badges and stickers ---------------------------------------------------

TEST_F(AnnotationCanvasViewTest, BadgesCountUpAndAFreedTopNumberIsReused)
{
    // The expected five steps are three badges placed, one deleted and one placed again. Selection
    // changes in between add none.
    controller_.setTool(AnnotationTool::badge);
    const int depth = undoDepth();
    QStringList numbers;
    for (const QPointF at : {QPointF(100, 100), QPointF(200, 100), QPointF(300, 100)}) {
        click(at);
        ASSERT_TRUE(controller_.selectedItemID());
        EXPECT_EQ(store().items().constLast().id, *controller_.selectedItemID());
        numbers << store().items().constLast().text;
    }
    EXPECT_EQ(numbers, QStringList({"1", "2", "3"}));
    // The tool stays, so badges can be placed one after another; the text tool goes back to select
    // after one text.
    EXPECT_EQ(controller_.tool(), AnnotationTool::badge);

    // Each new badge is selected, so this deletes number 3, the highest. The next badge counts on
    // from the highest one left, 2, and becomes 3 again.
    QTest::keyClick(canvas_.get(), Qt::Key_Delete);
    EXPECT_EQ(store().items().size(), 2);
    EXPECT_FALSE(controller_.selectedItemID());

    click({400, 100});
    EXPECT_EQ(store().items().constLast().text, "3");
    EXPECT_EQ(undoDepth(), depth + 5);
}

TEST_F(AnnotationCanvasViewTest, PlacedTextIsEditedAndEndsByEscapeAPressOrDeactivation)
{
    enum class End { escape, canvasPress, deactivation };
    struct Case {
        const char* name;
        End end;
        QString typed;
        bool kept;
        bool selectedAfter;
    };
    // A blank text is dropped however the editing ends. A typed one is kept, and only deactivation
    // leaves it selected, since Escape and a press on the canvas also clear the selection.
    const Case cases[] = {
        {"Escape, blank", End::escape, {}, false, false},
        {"Escape, typed", End::escape, QStringLiteral("Hi"), true, false},
        {"a press on the canvas, blank", End::canvasPress, {}, false, false},
        {"a press on the canvas, typed", End::canvasPress, QStringLiteral("Hi"), true, false},
        {"deactivation, blank", End::deactivation, {}, false, false},
        {"deactivation, typed", End::deactivation, QStringLiteral("Hi"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        focusCalls_ = 0;
        controller_.setTool(AnnotationTool::text);
        const int depth = undoDepth();

        // One click places the text, selects it, opens its editor and switches to the select tool.
        // The press that ends the editing later therefore doesn't place a second text.
        click({500, 400});

        ASSERT_EQ(store().items().size(), 1);
        const AnnotationItem placed = store().items().constFirst();
        EXPECT_EQ(placed.kind, AnnotationKind::text);
        expectPoints(placed.points, {{500, 400}});
        EXPECT_EQ(controller_.selectedItemID(), placed.id);
        EXPECT_EQ(canvas_->editingTextID(), placed.id);
        EXPECT_EQ(controller_.tool(), AnnotationTool::select);
        EXPECT_EQ(focusCalls_, 1);
        MovableItemView* view = canvas_->itemView(placed.id);
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->editor());
        // Focus arrives by way of the window system, so it is awaited for up to 20 seconds; the
        // wait ends as soon as the editor has it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->editor()->hasFocus(); }, 20000));
        if (!c.typed.isEmpty())
            QTest::keyClicks(view->editor(), c.typed);

        switch (c.end) {
        case End::escape:
            QTest::keyClick(view->editor(), Qt::Key_Escape);
            break;
        case End::canvasPress:
            click({100, 700});
            break;
        case End::deactivation:
            // Sends the application's signal by hand. The window stays active, which keeps the
            // later cases independent of the window manager.
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
            break;
        }
        drainEvents();

        EXPECT_FALSE(canvas_->editingTextID());
        EXPECT_EQ(store().item(placed.id).has_value(), c.kept);
        EXPECT_EQ(controller_.selectedItemID() == placed.id, c.selectedAfter);
        // Typing records no step; a blank text leaves in one.
        EXPECT_EQ(undoDepth(), depth + (c.kept ? 1 : 2));
        if (c.kept) {
            EXPECT_EQ(stored(placed.id).text, c.typed);
        }
    }
}

// ---- The toolbar's dead zone --------------------------------------------------------------

TEST_F(AnnotationCanvasViewTest, DragsStartingInTheDeadZoneNeverDraw)
{
    // The zone covers x from 200 to 1012 and y from 600 to 696. It is set once and stays through
    // each reset().
    controller_.setToolbarDeadZone(QRectF(200, 600, 812, 96));
    struct Case {
        AnnotationTool tool;
        QPointF from;
        bool draws;
    };
    // Where a drag starts decides. All of them end at (800, 100), outside the zone, yet those from
    // inside draw nothing, while the start at x = 199, one unit left of the zone, draws.
    const Case cases[] = {
        {AnnotationTool::pen, {210, 610}, false},      {AnnotationTool::rectangle, {1000, 690}, false},
        {AnnotationTool::arrow, {600, 650}, false},    {AnnotationTool::badge, {600, 650}, false},
        {AnnotationTool::rectangle, {199, 610}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.tool).toStdString() << " from " << c.from.x() << ","
                                        << c.from.y());
        reset();
        controller_.setTool(c.tool);
        QSignalSpy drafts(&controller_, &AnnotationController::draftChanged);
        drag(c.from, {800, 100});
        EXPECT_EQ(store().items().size(), c.draws ? 1 : 0);
        // It isn't enough that no item is stored: no draft may have shown up even briefly, so the
        // signal is counted and not just the final state.
        if (!c.draws) {
            EXPECT_EQ(drafts.count(), 0);
        }
        EXPECT_FALSE(controller_.draft());
    }
}

// ---- Hover --------------------------------------------------------------------------------

TEST_F(AnnotationCanvasViewTest, HoveringAHandlePublishesItAndOwnsTheOpenHand)
{
    const QUuid id = add(vector(AnnotationKind::arrow, {{200, 300}, {400, 300}}));
    controller_.setTool(AnnotationTool::select);

    // Nothing is handled without a selected arrow: the cursor is left alone.
    hoverTo({400, 300});
    EXPECT_FALSE(controller_.hoveredHandle());
    EXPECT_FALSE(canvas_->ownsCursor());
    // Qt sets this attribute once a widget has a cursor of its own. Without it the canvas takes
    // the cursor of the widget beneath.
    EXPECT_FALSE(canvas_->testAttribute(Qt::WA_SetCursor));

    controller_.setSelectedItemID(id);
    struct Case {
        QPointF at;
        std::optional<ArrowHandle> handle;
    };
    // The reach is 11, the same as for a press: (200, 311) is exactly 11 from the start and
    // counts, (412, 300) is 12 from the end and doesn't. (300, 305) is near the bend handle in the
    // middle, while (300, 350) is near none.
    const Case cases[] = {
        {{403, 302}, ArrowHandle::end}, {{200, 311}, ArrowHandle::start}, {{300, 305}, ArrowHandle::bend},
        {{300, 350}, std::nullopt},     {{412, 300}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        hoverTo(c.at);
        EXPECT_EQ(controller_.hoveredHandle(), c.handle);
        EXPECT_EQ(canvas_->ownsCursor(), c.handle.has_value());
        EXPECT_EQ(canvas_->cursor().shape(), c.handle ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }

    // A new tool, a new selection and leaving the canvas each let go of the hand.
    const std::function<void()> releases[] = {
        [&] { controller_.setTool(AnnotationTool::arrow); },
        [&] { controller_.setSelectedItemID(std::nullopt); },
        [&] {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(canvas_.get(), &leave);
        },
    };
    // `release` hides the fixture's method of that name inside this loop; here it runs one of the
    // three ways to let go.
    for (const auto& release : releases) {
        controller_.setTool(AnnotationTool::select);
        controller_.setSelectedItemID(id);
        // Starts away from the handle, so that each round enters it afresh after the hover state
        // of the round before.
        hoverTo({300, 350});
        hoverTo({400, 300});
        ASSERT_EQ(controller_.hoveredHandle(), ArrowHandle::end);
        release();
        // Checked with no event processing in between: the handle and the cursor have to be let go
        // within the call itself.
        EXPECT_FALSE(controller_.hoveredHandle());
        EXPECT_FALSE(canvas_->ownsCursor());
        EXPECT_EQ(canvas_->cursor().shape(), Qt::ArrowCursor);
    }
}

// ---- Keys ---------------------------------------------------------------------------------

TEST_F(AnnotationCanvasViewTest, KeysDeleteEscapeUndoAndRedo)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool selected;    // an arrow is selected first
        bool editorFocus; // a text being edited has the focus
        int itemsAfter;   // of the arrow and, with an editor, the text
        bool selectedAfter;
    };
    // Undo takes the arrow away but leaves its id selected, hence no items and still a selection
    // in the last row. With an editor in focus, a Delete that reaches the canvas must leave both
    // items alone, as the key was meant for the letters.
    const Case cases[] = {
        {"Delete", Qt::Key_Delete, kNone, true, false, 0, false},
        {"Backspace", Qt::Key_Backspace, kNone, true, false, 0, false},
        {"Delete without a selection", Qt::Key_Delete, kNone, false, false, 1, false},
        {"Delete reaching the canvas while an editor has the focus", Qt::Key_Delete, kNone, true, true, 2, true},
        {"Escape clears the selection", Qt::Key_Escape, kNone, true, false, 1, false},
        {"Ctrl+Z undoes the arrow", Qt::Key_Z, Qt::ControlModifier, true, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        controller_.setTool(AnnotationTool::arrow);
        // A freshly drawn arrow is selected at once, so the cases with a selection need no further
        // step.
        drag({100, 100}, {300, 100});
        ASSERT_EQ(store().items().size(), 1);
        if (!c.selected)
            controller_.setSelectedItemID(std::nullopt);
        if (c.editorFocus) {
            controller_.setTool(AnnotationTool::text);
            click({600, 400});
            MovableItemView* view = canvas_->itemView(store().items().constLast().id);
            ASSERT_TRUE(view && view->editor());
            QTest::keyClicks(view->editor(), QStringLiteral("Hi"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->editor()->hasFocus(); }, 20000));
        } else {
            canvas_->setFocus();
        }
        const std::optional<QUuid> selection = controller_.selectedItemID();

        // The key goes straight to the canvas whichever widget has the focus, so the editor case
        // tests the canvas's own guard and not Qt's key routing.
        QTest::keyClick(canvas_.get(), Qt::Key(c.key), c.modifiers);

        EXPECT_EQ(store().items().size(), c.itemsAfter);
        // Two empty selections compare equal, so has_value() is needed to tell "still selected"
        // from "nothing was selected before or after".
        EXPECT_EQ(controller_.selectedItemID() == selection && selection.has_value(), c.selectedAfter);
    }

    // Ctrl+Shift+Z redoes.
    reset();
    controller_.setTool(AnnotationTool::rectangle);
    drag({100, 100}, {300, 200});
    canvas_->setFocus();
    QTest::keyClick(canvas_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(store().items().isEmpty());
    QTest::keyClick(canvas_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(store().items().size(), 1);
}

// ---- Item views ---------------------------------------------------------------------------

TEST_F(AnnotationCanvasViewTest, OneItemViewPerTextAndStickerStackedInStoreOrder)
{
    const QUuid label = add(text({200, 200}, QStringLiteral("One")));
    // An arrow is painted by the canvas itself. It lies between the text and the stickers in the
    // store and must not get a view.
    add(vector(AnnotationKind::arrow, {{100, 500}, {300, 500}}));
    const QUuid emoji = add(sticker({400, 200}, QStringLiteral("🔥"), {}, 64));
    const QUuid badge = add(sticker({600, 200}, {}, QStringLiteral("1"), 40));

    const auto ids = [&] {
        QList<QUuid> result;
        for (MovableItemView* view : canvas_->itemViews())
            result.append(view->itemID());
        return result;
    };
    // For sibling widgets the order of children() is the stacking order, with the last on top, so
    // rising indexes mean the views are stacked as the store lists them. `last` starts at -1, so a
    // view that isn't a child of the canvas, with index -1, fails too.
    const auto stackedInOrder = [&] {
        qsizetype last = -1;
        for (MovableItemView* view : canvas_->itemViews()) {
            const qsizetype at = canvas_->children().indexOf(view);
            if (at <= last)
                return false;
            last = at;
        }
        return true;
    };
    EXPECT_EQ(ids(), QList<QUuid>({label, emoji, badge}));
    EXPECT_TRUE(stackedInOrder());

    // Removed, the text's view goes; brought back by undo, its new view goes under the others.
    store().remove(label);
    drainEvents();
    EXPECT_EQ(ids(), QList<QUuid>({emoji, badge}));
    store().undo();
    drainEvents();
    EXPECT_EQ(ids(), QList<QUuid>({label, emoji, badge}));
    EXPECT_NE(canvas_->itemView(label), nullptr);
    EXPECT_TRUE(stackedInOrder());

    // Taken away and brought back before the old view is gone: one view shows it.
    controller_.setSelectedItemID(label);
    store().remove(label);
    // No events are drained between the removal and the undo. The old view is still waiting to be
    // deleted when the new one is made, and it has to be hidden already or the text would show
    // twice.
    store().undo();
    const auto shownFor = [&](const QUuid& id) {
        int shown = 0;
        for (MovableItemView* view : canvas_->findChildren<MovableItemView*>())
            shown += view->itemID() == id && view->isVisible();
        return shown;
    };
    EXPECT_EQ(shownFor(label), 1);
    EXPECT_EQ(canvas_->findChildren<AnnotationItemBar*>().size(), 2); // the new one and the old, hidden
    int barsShown = 0;
    for (AnnotationItemBar* bar : canvas_->findChildren<AnnotationItemBar*>())
        barsShown += bar->isVisible();
    EXPECT_EQ(barsShown, 1);
    // The drain deletes the old view and its bar for good, which is why one bar is left here where
    // there were two.
    drainEvents();
    EXPECT_EQ(shownFor(label), 1);
    EXPECT_EQ(canvas_->findChildren<AnnotationItemBar*>().size(), 1);

    // A double click edits the text through the canvas's editing id, in the active canvas panel.
    MovableItemView* view = canvas_->itemView(label);
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->contentRect().center().toPoint());
    EXPECT_EQ(canvas_->editingTextID(), label);
    EXPECT_TRUE(view->editor());
    // Counted from the start of this test: nothing before the double click asked for focus.
    EXPECT_EQ(focusCalls_, 1);

    // A typeface picked in a text's format bar becomes the controller's for the next texts.
    emit canvas_->itemView(label)->typefacePicked(AnnotationFontFamily::georgia, AnnotationFontWeight::heavy);
    EXPECT_EQ(controller_.fontFamily(), AnnotationFontFamily::georgia);
    EXPECT_EQ(controller_.fontWeight(), AnnotationFontWeight::heavy);
}

TEST_F(AnnotationCanvasViewTest, ATornDownCanvasLeavesNoGestureDraftOrEditing)
{
    enum class Mid { selectMove, handleDrag, penDraft, blankText };
    for (const Mid mid : {Mid::selectMove, Mid::handleDrag, Mid::penDraft, Mid::blankText}) {
        SCOPED_TRACE(int(mid));
        // The first round uses the canvas from SetUp; each later one finds it destroyed by the
        // round before. A child added to a visible window stays hidden until it is shown.
        if (!canvas_) {
            canvas_ = std::make_unique<AnnotationCanvasView>(controller_, &window_, clock_);
            canvas_->show();
        }
        reset();
        const QUuid id = add(vector(AnnotationKind::arrow, {{200, 300}, {400, 300}}));
        controller_.setSelectedItemID(id);
        const int depth = undoDepth();
        switch (mid) {
        case Mid::selectMove:
            controller_.setTool(AnnotationTool::select);
            press({300, 310});
            moveTo({320, 330});
            break;
        case Mid::handleDrag:
            controller_.setTool(AnnotationTool::select);
            press({400, 300});
            moveTo({420, 330});
            ASSERT_TRUE(controller_.handleDrag());
            break;
        case Mid::penDraft:
            controller_.setTool(AnnotationTool::pen);
            press({500, 500});
            moveTo({520, 530});
            ASSERT_TRUE(controller_.draft());
            break;
        case Mid::blankText:
            controller_.setTool(AnnotationTool::text);
            click({600, 600});
            ASSERT_TRUE(canvas_->editingTextID());
            break;
        }
        // Destroys the canvas with the button still down or the editor still open. Closing what is
        // under way is left to its destructor, because no release will reach it.
        canvas_.reset();
        drainEvents();
        // Goes to the bare window and lets Qt see the button up again, so that the next round's
        // press starts clean. The controller must not react to it.
        send(QEvent::MouseButtonRelease, {520, 530}, Qt::NoButton, Qt::LeftButton, kNone);

        EXPECT_FALSE(controller_.draft());
        EXPECT_FALSE(controller_.handleDrag());
        EXPECT_EQ(store().items().size(), 1); // the blank text is gone
        // A move is one step, a blank text two (placed, then dropped); no gesture is left
        // open: the next colour is a step of its own.
        const int afterTeardown = undoDepth();
        // The pen draft counts 0 because a stroke that was never released is thrown away and not
        // stored.
        EXPECT_EQ(afterTeardown, depth + (mid == Mid::blankText ? 2 : mid == Mid::penDraft ? 0 : 1));
        store().setColor(AnnotationPalette::quick().at(5), id);
        EXPECT_EQ(undoDepth(), afterTeardown + 1);
    }
}

// ---- Drawing ------------------------------------------------------------------------------

int partialAlphaCount(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a != 0 && a != 255)
                ++count;
        }
    }
    return count;
}

// Both loops include their last value because QRect's bottom() and right() lie inside the
// rectangle. The area must lie within the image, as pixel() is not valid outside it.
int opaqueCount(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255;
    return count;
}

TEST_F(AnnotationCanvasViewTest, AnArrowAndAHighlighterAtTheirPlaceInBothForms)
{
    const QColor red = AnnotationPalette::quick().at(0).toQColor();
    add(vector(AnnotationKind::arrow, {{100, 200}, {400, 200}}, 6));
    add(vector(AnnotationKind::highlighter, {{100, 500}, {400, 500}}, 5)); // 20 wide
    // The same canvas draws both forms in turn, so anything it keeps from the composited form must
    // be redone when the form changes.
    for (const bool shaped : {false, true}) {
        SCOPED_TRACE(shaped ? "shaped" : "composited");
        controller_.setShapedForm(shaped);
        const QImage image = rendered();

        // Points on the shaft have the exact colour in both forms. The clear points lie 10 below
        // the centre line of a shaft 6 wide, and 50 beyond either end.
        EXPECT_EQ(image.pixelColor(250, 200).rgba(), red.rgba());
        EXPECT_EQ(image.pixelColor(110, 200).rgba(), red.rgba());
        EXPECT_EQ(qAlpha(image.pixel(250, 210)), 0);
        EXPECT_EQ(qAlpha(image.pixel(450, 200)), 0);
        EXPECT_EQ(qAlpha(image.pixel(50, 200)), 0);
        const QRect arrowArea(80, 170, 340, 60);
        // The highlighter spans y from 490 to 510. The band takes rows 492 to 507, clear of the
        // soft edges, which gives 200 × 16 = 3200 pixels.
        const QRect band(150, 492, 200, 16);
        if (!shaped) {
            EXPECT_GT(partialAlphaCount(image.copy(arrowArea)), 0); // antialiased edges
            // A single pass at opacity 0.32 gives an alpha of about 82 of 255, so no pixel of the
            // band may be opaque in this form.
            EXPECT_NEAR(qAlpha(image.pixel(250, 500)), 0.32 * 255, 2);
            EXPECT_EQ(opaqueCount(image, band), 0);
            continue;
        }
        EXPECT_EQ(partialAlphaCount(image), 0);
        // The highlighter is a stipple of its opacity: about a third of its pixels, opaque.
        const double kept = double(opaqueCount(image, band)) / (band.width() * band.height());
        // The tolerance lets between a quarter and 39 % of the band be set, about 800 to 1248 of
        // its 3200 pixels, so the test isn't tied to one exact pattern.
        EXPECT_NEAR(kept, 0.32, 0.07);
    }
}

TEST_F(AnnotationCanvasViewTest, TheShapedFormDrawsOnlyOpaqueOrClearPixels)
{
    // Three points make this a curved arrow. The scene has each kind of item, because each is
    // drawn by code of its own that could leave a soft edge.
    add(vector(AnnotationKind::arrow, {{100, 100}, {300, 160}, {200, 40}}, 5));
    add(vector(AnnotationKind::pen, {{100, 300}, {140, 320}, {180, 290}, {220, 330}}, 7));
    add(vector(AnnotationKind::rectangle, {{350, 80}, {480, 180}}, 3));
    add(vector(AnnotationKind::ellipse, {{520, 80}, {660, 170}}, 4));
    add(vector(AnnotationKind::highlighter, {{100, 420}, {500, 440}}, 5));
    add(sticker({800, 120}, QStringLiteral("🔥"), {}, 64));
    add(sticker({900, 120}, {}, QStringLiteral("7"), 40));
    add(text({800, 300}, QString())); // shows its dimmed placeholder
    const QUuid label = add(text({800, 600}, QStringLiteral("Live text")));

    controller_.setShapedForm(true);
    controller_.setTool(AnnotationTool::select);
    // A text being edited, with its border, handles, plate and format bar.
    MovableItemView* view = canvas_->itemView(label);
    ASSERT_TRUE(view);
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->contentRect().center().toPoint());
    drainEvents();
    ASSERT_EQ(canvas_->editingTextID(), label);
    ASSERT_TRUE(view->editor());
    ASSERT_TRUE(view->formatBar());
    // A pen draft under way.
    AnnotationItem draft = vector(AnnotationKind::pen, {{600, 400}, {600, 400}, {640, 430}, {700, 420}}, 6);
    // Set directly on the controller, without a press, so the open text editor isn't closed by a
    // click on the canvas.
    controller_.setDraft(draft);

    const QImage image = rendered();
    EXPECT_EQ(partialAlphaCount(image), 0);
    // An empty image would have no partly transparent pixel either; this makes sure that the scene
    // was really drawn.
    EXPECT_GT(opaqueCount(image, image.rect()), 20000);
    // The edited text sits on the opaque plate.
    const QRect content = view->contentRect().translated(view->pos()).toAlignedRect();
    // One unit inside the corner there is plate but no lettering. The view's rectangle is in its
    // own coordinates and is moved by the view's position to match the canvas image.
    EXPECT_EQ(image.pixelColor(content.topLeft() + QPoint(1, 1)).rgba(), EditorTheme::background().rgba());
    // The format bar is drawn, opaque.
    const QRect bar = view->formatBar()->geometry();
    EXPECT_EQ(qAlpha(image.pixel(bar.center())), 255);

    // The same scene composited is antialiased and translucent.
    controller_.setShapedForm(false);
    EXPECT_GT(partialAlphaCount(rendered()), 0);
}

// ---- Repaints and the layer of committed items --------------------------------------------

class PaintLog final : public QObject {
public:
    QRegion painted;

protected:
    // Adds up the areas of all paint events until the test empties the region, and returns false
    // so that the canvas still gets each event and paints.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(AnnotationCanvasViewTest, ChangesRepaintOnlyTheirBounds)
{
    // A long stroke under way, and an item elsewhere.
    const QUuid other = add(vector(AnnotationKind::rectangle, {{800, 100}, {900, 200}}, 4));
    controller_.setTool(AnnotationTool::pen);
    press({100, 100});
    // A wave of 120 points, 480 wide, so that repainting the whole stroke would stand out clearly
    // against the small box of one new segment.
    for (int i = 1; i <= 120; ++i)
        moveTo({100.0 + 4 * i, 100 + 100 * std::sin(i / 10.0) + 200});
    // repaint() paints at once and uses up waiting updates. The log is installed after it, so it
    // starts with nothing left over from the stroke.
    canvas_->repaint(); // nothing left to paint
    PaintLog log;
    canvas_->installEventFilter(&log);

    const QPointF last = controller_.draft()->points.constLast();
    // Taking the keys repaints nothing.
    canvas_->clearFocus();
    canvas_->setFocus();
    moveTo(last + QPointF(6, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.painted.isEmpty(); }, 20000));
    // Half of 5, 2 for antialiasing, rounded out.
    const QRect segment =
        QRectF(last, last + QPointF(6, 3)).normalized().adjusted(-5.5, -5.5, 5.5, 5.5).toAlignedRect();
    // The painted area may be smaller than the box but may not reach out of it. The short hop of
    // (6, 3) allows a box of at most about 18 × 15.
    EXPECT_TRUE(segment.contains(log.painted.boundingRect()))
        << "painted " << log.painted.boundingRect().x() << "," << log.painted.boundingRect().y() << " "
        << log.painted.boundingRect().width() << "x" << log.painted.boundingRect().height();
    release(last + QPointF(6, 3));

    // Moving one item repaints where it was and where it is.
    controller_.setTool(AnnotationTool::select);
    canvas_->repaint();
    log.painted = QRegion();
    // One single move, so there are just two places to repaint: the box from (800, 100) and the
    // one from (820, 110). Together they reach (920, 210), and the check allows 6 more on each
    // side for the line's width.
    drag({850, 100}, {870, 110}, kNone, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.painted.isEmpty(); }, 20000));
    const QRect moved = QRect(QPoint(800, 100), QPoint(920, 210)).adjusted(-6, -6, 6, 6);
    EXPECT_TRUE(moved.contains(log.painted.boundingRect()));
    EXPECT_EQ(controller_.selectedItemID(), other);
    canvas_->removeEventFilter(&log);
}

TEST_F(AnnotationCanvasViewTest, PartialRedrawsLeaveTheSamePixelsAsAFullDraw)
{
    // A second canvas over the same controller draws everything afresh.
    QWidget fresh;
    // The reference canvas has to come out as large as the live one, because the images are
    // compared over the live one's size.
    fresh.resize(window_.size());
    const auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        const QImage live = rendered();
        // Made anew in each comparison, so it can't hold anything painted earlier. It uses the
        // same controller and is destroyed on return, which is why compare() is called between
        // gestures and not during one.
        AnnotationCanvasView reference(controller_, &fresh, clock_);
        const QImage full = rendered(&reference);
        int differing = 0;
        for (int y = 0; y < live.height(); ++y)
            for (int x = 0; x < live.width(); ++x)
                differing += live.pixel(x, y) != full.pixel(x, y);
        // Not a single pixel may differ. In the shaped form this also means that a stipple must
        // not depend on which part was redrawn.
        EXPECT_EQ(differing, 0);
    };
    for (const bool shaped : {false, true}) {
        SCOPED_TRACE(shaped ? "shaped" : "composited");
        reset();
        controller_.setShapedForm(shaped);
        controller_.setTool(AnnotationTool::pen);
        press({100, 300});
        for (int i = 1; i <= 150; ++i)
            moveTo({100.0 + 5 * i, 300 + 120 * std::sin(i / 8.0)});
        // The same place as the last move: 100 + 5 × 150 = 850. The highlighter and the rectangle
        // that follow both cross the stroke, so later redraws have to restore several items in
        // their order.
        release({850, 300 + 120 * std::sin(150 / 8.0)});
        controller_.setTool(AnnotationTool::highlighter);
        drag({150, 250}, {600, 260});
        controller_.setTool(AnnotationTool::rectangle);
        drag({300, 200}, {420, 420});
        compare("drawn");

        // The rectangle moved across the stroke: only its area is redrawn, stroke included.
        controller_.setTool(AnnotationTool::select);
        // Grabs the rectangle by its left edge; it was drawn last and lies on top. It moves by
        // (80, 30), which uncovers parts of the stroke and the highlighter.
        drag({300, 300}, {380, 330});
        compare("moved");
        store().undo();
        compare("undone");
        // The rectangle is still selected after its move was undone, so this removes it and what
        // lay beneath must come back complete.
        QTest::keyClick(canvas_.get(), Qt::Key_Delete);
        compare("deleted");
    }
}

} // namespace
