/*
 * Drives text and sticker overlays with mouse and key events sent to a window, then checks the
 * document, the editing state and the widgets' geometry. The fixture holds a document, an editing
 * state, a manual clock and the overlays that share them. A test usually puts an item into the
 * document, builds the overlay for its id, sends input and reads the result back from the
 * document. Selection and the text being edited live in the editing state, so a test can change
 * them either by input or directly. History is checked in two ways: a counter raised by the
 * document's commit callback, and a step count taken by undoing everything and redoing it.
 */
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationPopover.h"
#include "annotation/markup/PickerParts.h"
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/markup/MovableSticker.h"
#include "annotation/markup/MovableText.h"
#include "annotation/model/AnnotationDocument.h"
#include "app/widgets/RepeatingIconButton.h"

#include "support/ManualClock.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Selects the item and the widget together: text is edited by a MovableText, while emoji and badge
// are both sticker items in a MovableSticker and differ in whether the item carries an emoji or a
// text.
enum class Kind { text, emoji, badge };

// The result also becomes part of parameterised test names, where googletest accepts letters,
// digits and underscores, so a new kind needs a plain word here. The "?" is reached only by a
// value outside the enum.
const char* name(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return "text";
    case Kind::emoji:
        return "emoji";
    case Kind::badge:
        return "badge";
    }
    return "?";
}

// The index has to lie inside the quick palette. New items take index 0, and the bar's "blue"
// control is matched against index 4.
AnnotationColor quickColor(int index)
{
    return AnnotationPalette::quick().at(index);
}

// A stand-in for the edit canvas: a window holding the overlays, a line edit to take the focus
// away, and the window's own undo on Ctrl+Z as the markup window has it.
class MovableOverlaysTest : public ::testing::Test {
protected:
    // Lays the canvas over the top 650 pixels and the line edit below it, at 660, so the two don't
    // overlap. Both widgets and the action are children of the window, which deletes them.
    void SetUp() override
    {
        window_.resize(900, 700);
        canvas_ = new QWidget(&window_);
        canvas_->setGeometry(0, 0, 900, 650);
        other_ = new QLineEdit(&window_);
        other_->setGeometry(0, 660, 200, 30);
        auto* undo = new QAction(&window_);
        undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QObject::connect(undo, &QAction::triggered, &document_, [this] { document_.undo(); });
        // A shortcut works only once its action belongs to a widget; on the window it reacts
        // whichever child has the focus, unless that child claims the key for itself.
        window_.addAction(undo);
        document_.setOnCommit([this] { ++commits_; });
        // Key presses and focus changes need an active window. A fatal failure here makes
        // googletest skip the test body, so no test runs against an inactive window.
        ASSERT_TRUE(activateAndWait(&window_));
    }

    // The overlays go while the document, the editing state, the clock and the canvas they were
    // built with still exist; events left in the queue are handled before those members are
    // destroyed too.
    void TearDown() override
    {
        overlays_.clear();
        drainEvents();
    }

    // Ctrl+Shift+Z redoes, and the history keys reach the window as they do over the markup
    // canvas, not the line edit's own undo.
    void takeHistoryKeysOnTheCanvas()
    {
        auto* redo = new QAction(&window_);
        redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QObject::connect(redo, &QAction::triggered, &document_, [this] { document_.redo(); });
        window_.addAction(redo);
        // A focused QLineEdit accepts undo and redo as its own editing keys before the window's
        // actions see them. With the focus on the canvas, which has no undo, the same keys reach
        // the actions.
        canvas_->setFocusPolicy(Qt::StrongFocus);
        canvas_->setFocus();
    }

    // Adds an item of the given kind at one point and returns its id. A size of 0 means the kind's
    // default: 24 for text, 64 for an emoji, 40 for a badge. The badge is a sticker with an empty
    // emoji and the text "1".
    QUuid add(Kind kind, QPointF at, qreal size = 0)
    {
        AnnotationItem item;
        item.points = {at};
        item.color = quickColor(0);
        if (kind == Kind::text) {
            item.kind = AnnotationKind::text;
            item.text = QStringLiteral("Hello");
            item.fontSize = size > 0 ? size : 24;
        } else {
            item.kind = AnnotationKind::sticker;
            item.emoji = kind == Kind::emoji ? QStringLiteral("🔥") : QString();
            item.text = kind == Kind::badge ? QStringLiteral("1") : QString();
            item.fontSize = size > 0 ? size : (kind == Kind::emoji ? 64 : 40);
        }
        document_.add(item);
        // Commits are counted from here, so the add isn't among them. It does stay in the history,
        // which is why the step counts in the tests start at 1 and not at 0.
        commits_ = 0;
        return item.id;
    }

    // The item must already be in the document. The returned pointer is borrowed: overlays_ owns
    // the widget, and the pointer stays valid while more overlays are added, because the vector
    // moves the unique_ptrs and not the widgets. It ends when overlays_ is cleared or the entry
    // erased.
    MovableOverlay* overlay(Kind kind, const QUuid& id, CanvasMapping mapping = {})
    {
        std::unique_ptr<MovableOverlay> made;
        if (kind == Kind::text)
            made = std::make_unique<MovableText>(document_, id, state_, canvas_, clock_);
        else
            made = std::make_unique<MovableSticker>(document_, id, state_, canvas_, clock_);
        // The mapping is in place before events run, so whatever was queued while the widget was
        // built is handled with the zoom and origin the test asked for.
        made->setMapping(mapping);
        overlays_.push_back(std::move(made));
        QCoreApplication::processEvents();
        return overlays_.back().get();
    }

    // Dereferences the lookup unchecked, so the item has to exist and hold at least one point.
    // Tests in which the item may be gone use their own lambda instead.
    QPointF position(const QUuid& id) const { return document_.item(id)->points.first(); }
    int undoDepth()
    {
        // The steps in the history, counted by undoing them all and redoing them: only at the end of
        // a test, as it takes the items away for a moment.
        const int commits = commits_;
        int depth = 0;
        auto& document = document_;
        while (document.canUndo()) {
            document.undo();
            ++depth;
        }
        // Redoes exactly as many steps as were undone, so the document ends where it was, and a
        // redo that was possible before the count is still possible after it.
        for (int i = 0; i < depth; ++i)
            document.redo();
        commits_ = commits; // not the test's own commits
        return depth;
    }

    // A drag through the window, in window positions fixed at the start: the overlay follows
    // the item while it moves.
    void drag(QWidget* target, QPoint from, QPoint by, int steps = 6)
    {
        QWindow* window = window_.windowHandle();
        // Worked out once, because an overlay that follows the pointer would shift every position
        // given in its own coordinates.
        const QPoint start = target->mapTo(&window_, from);
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        QCoreApplication::processEvents();
        for (int i = 1; i <= steps; ++i) {
            // Scales the offset before dividing, so the last move lands exactly on the release
            // point. For (40, -24) in 6 steps the first move is (7, -4), rounded from 6.67, and
            // the sixth is (40, -24).
            QTest::mouseMove(window, start + by * i / steps);
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + by);
        QCoreApplication::processEvents();
    }

    // The key goes to the window and not to a chosen widget, so the focused widget and the
    // window's shortcuts compete for it as they do for a user's key press.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window_.windowHandle(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }

    // Clicks once, then sends the double click. The point is kept in the target's coordinates but
    // mapped to the window again for the second part, so a target that moved after the first click
    // is still hit.
    void doubleClick(QWidget* target)
    {
        const QPoint at = target->rect().center();
        clickIn(target, at);
        QTest::mouseDClick(window_.windowHandle(), Qt::LeftButton, {}, target->mapTo(&window_, at));
        QCoreApplication::processEvents();
    }

    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse. The temporary defaults come before state_, which is given UserDefaults::standard()
    // when it is built, and the overlays come last, after everything they refer to.
    TempDefaults defaults_;
    ManualClock clock_;
    QWidget window_;
    QWidget* canvas_ = nullptr;
    QLineEdit* other_ = nullptr;
    AnnotationDocument document_;
    AnnotationEditingState state_{UserDefaults::standard()};
    // Raised by the document's commit callback, set to 0 by add, and put back by undoDepth after
    // its own undos and redos.
    int commits_ = 0;
    std::vector<std::unique_ptr<MovableOverlay>> overlays_;
};

// Follows one overlay through a zoomed mapping, a mapping that can't be used and a direct move. At
// zoom 2 with origin (20, 10) the item at (300, 80) has its centre at (560, 140) in the canvas.
TEST_F(MovableOverlaysTest, TheOverlaySitsOnItsItemThroughZoomAndOrigin)
{
    const QUuid id = add(Kind::badge, QPointF(300, 80));
    MovableOverlay* view = overlay(Kind::badge, id, {2, QPointF(20, 10)});
    EXPECT_NEAR(view->geometry().center().x(), (300 - 20) * 2, 1.5);
    EXPECT_NEAR(view->geometry().center().y(), (80 - 10) * 2, 1.5);
    EXPECT_NEAR(view->width(), 40 * 2 + 10, 2); // the badge's square at zoom 2, the ring's room around it
    // A zoom that is not a number has to act as zoom 1, or the geometry could not be computed:
    // with a zero origin the centre is back at the item's own x of 300.
    view->setMapping({std::numeric_limits<qreal>::quiet_NaN(), QPointF()});
    EXPECT_NEAR(view->geometry().center().x(), 300, 1.5);

    // The bar stays over its overlay when the canvas moves the overlay itself.
    state_.setSelectedID(id);
    ASSERT_TRUE(view->itemBar());
    const QPoint barAt = view->itemBar()->pos();
    // No events are processed between the move and the check, so the bar has to follow within the
    // move itself, by the same (30, 12).
    view->move(view->pos() + QPoint(30, 12));
    EXPECT_EQ(view->itemBar()->pos(), barAt + QPoint(30, 12));
}

// Near the top and the sides the bar stays where it can be reached: below the item when there is
// no room above, within the sides; inside a scroll area it floats in the viewport, over the
// canvas's edges, and follows the canvas when it scrolls.
TEST_F(MovableOverlaysTest, TheBarStaysReachableAtTheEdges)
{
    // So close to the corner that a bar above the text would lie outside the canvas at the top,
    // and one centred on it would stick out at the left.
    const QUuid top = add(Kind::text, QPointF(4, 6));
    MovableOverlay* view = overlay(Kind::text, top, {1, QPointF()});
    state_.setSelectedID(top);
    AnnotationItemBar* bar = view->itemBar();
    ASSERT_TRUE(bar);
    EXPECT_GE(bar->x(), 0);
    EXPECT_GT(bar->y(), view->geometry().center().y());

    QScrollArea area(&window_);
    area.setGeometry(0, 0, 800, 400);
    auto* content = new QWidget;
    // Larger than the 800 by 400 area in both directions, so there is room to scroll. setWidget
    // hands the widget over to the scroll area.
    content->resize(1200, 900);
    area.setWidget(content);
    area.show();
    const QUuid badge = add(Kind::badge, QPointF(400, 150));
    // Lives on the stack and not in overlays_. It is declared after the scroll area so that it is
    // destroyed before the content widget it was built on.
    MovableSticker inArea(document_, badge, state_, content, clock_);
    inArea.setMapping({1, QPointF()});
    state_.setSelectedID(badge);
    ASSERT_TRUE(inArea.itemBar());
    EXPECT_EQ(inArea.itemBar()->parentWidget(), area.viewport());
    QCoreApplication::processEvents();
    // The bar and the content share the viewport as parent, so the difference of their positions
    // is the bar's place on the canvas. Scrolling by 100 moves the content to x = -100, and the
    // difference must stay the same.
    const QPoint before = inArea.itemBar()->pos() - content->pos();
    area.horizontalScrollBar()->setValue(100);
    ASSERT_EQ(content->x(), -100);
    QCoreApplication::processEvents();
    EXPECT_EQ(inArea.itemBar()->pos() - content->pos(), before);
}

// One drag to try: zoom is screen pixels per canvas unit, and origin is the canvas point that sits
// at the widget's top left corner.
struct DragCase {
    Kind kind;
    qreal zoom;
    QPointF origin;
};

// Adds the parameter through WithParamInterface and not TestWithParam, because the fixture already
// derives from ::testing::Test and a second such base would be ambiguous.
class OverlayDragTest : public MovableOverlaysTest, public ::testing::WithParamInterface<DragCase> {};

// The same screen drag gives different canvas distances. At zoom 4, (40, -24) pixels are (10, -6)
// units, so the item ends at (210, 144); at zoom 0.5 they are (80, -48) units and it ends at (280,
// 102).
TEST_P(OverlayDragTest, ADragMovesByTheScreenDistanceOverTheZoomAsOneStepAndOneCommit)
{
    const DragCase c = GetParam();
    const QUuid id = add(c.kind, QPointF(200, 150));
    MovableOverlay* view = overlay(c.kind, id, {c.zoom, c.origin});

    drag(view, view->rect().center(), QPoint(40, -24));

    // The full distance counts, including the first few pixels in which the press could still have
    // been a click.
    EXPECT_NEAR(position(id).x(), 200 + 40 / c.zoom, 1e-6);
    EXPECT_NEAR(position(id).y(), 150 - 24 / c.zoom, 1e-6);
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(state_.selectedID(), id);
    EXPECT_FALSE(view->isMoving());
    // The widget must agree with the document after the drop. At zoom 4 and origin (150, 120) an
    // item at x = 210 has its centre at 240.
    EXPECT_NEAR(view->geometry().center().x(), (position(id).x() - c.origin.x()) * c.zoom, 1.5);
    EXPECT_EQ(undoDepth(), 2); // the add and the drag

    document_.undo();
    EXPECT_EQ(position(id), QPointF(200, 150));
}

INSTANTIATE_TEST_SUITE_P(KindsAndZooms, OverlayDragTest,
                         ::testing::Values(DragCase{Kind::text, 1, {}}, DragCase{Kind::text, 4, {150, 120}},
                                           DragCase{Kind::emoji, 1, {}}, DragCase{Kind::badge, 4, {150, 120}},
                                           DragCase{Kind::badge, 0.5, {}}),
                         [](const auto& info) {
                             // The zoom is multiplied by ten and cut to an integer because a dot
                             // isn't allowed in a test name: 0.5 becomes badge_zoom5 and 4 becomes
                             // text_zoom40. Two cases of one kind need zooms that still differ
                             // after this.
                             return std::string(name(info.param.kind)) + "_zoom"
                                    + std::to_string(int(info.param.zoom * 10));
                         });

// Ctrl+Z (and Ctrl+Shift+Z after it) while a text or a sticker is still being dragged: what
// the drag moves after the keys is a step of its own, so it can be undone, and nothing
// half-finished is left to redo.
TEST_F(MovableOverlaysTest, UndoAndRedoDuringADragLeaveWholeSteps)
{
    takeHistoryKeysOnTheCanvas();
    struct Case {
        Kind kind;
        bool redoToo; // Ctrl+Shift+Z right after the Ctrl+Z
    };
    const Case cases[] = {
        {Kind::text, false}, {Kind::emoji, false}, {Kind::badge, false}, {Kind::text, true}, {Kind::emoji, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.kind) << (c.redoToo ? ", undo and redo" : ", undo"));
        // The last case's overlay is removed first, so that it can't lie over the new one at the
        // same place and take the press.
        overlays_.clear();
        drainEvents();
        const QPointF start(200, 150);
        const QUuid id = add(c.kind, start);
        MovableOverlay* view = overlay(c.kind, id);
        const auto place = [&] {
            const std::optional<AnnotationItem> item = document_.item(id);
            // A place that no case expects stands for a missing item, so an item lost in mid-drag
            // shows up as a failed comparison and not as a read from an empty optional.
            return item ? item->points.first() : QPointF(-1, -1);
        };
        QWindow* window = window_.windowHandle();
        const QPoint at = view->mapTo(&window_, view->rect().center());
        const auto moveTo = [&](int dx) {
            QTest::mouseMove(window, at + QPoint(dx, 0));
            QCoreApplication::processEvents();
        };

        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        moveTo(10);
        moveTo(30);
        ASSERT_TRUE(view->isMoving());
        // The button is still down here. The undo takes the item back to where the drag began
        // although the drag isn't finished, and the redo brings back the +30 reached so far.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(place(), start);
        if (c.redoToo) {
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(place(), start + QPointF(30, 0));
        }
        // Later moves are still measured from the press, so the pointer at +60 puts the item at
        // start + 60, with or without the redo. They open a second step: undo alone leaves add and
        // 0 to 60, undo with redo leaves add, 0 to 30 and 30 to 60.
        moveTo(45);
        moveTo(60);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(60, 0));
        QCoreApplication::processEvents();

        EXPECT_EQ(place(), start + QPointF(60, 0));
        EXPECT_FALSE(document_.canRedo()) << "redo would bring back a place from the middle of the drag";
        document_.undo();
        if (c.redoToo) {
            EXPECT_EQ(place(), start + QPointF(30, 0));
            document_.undo();
        }
        EXPECT_EQ(place(), start);
        // One step further back than the drag's start. If the moves after the keys had been merged
        // into the add or split further, the item would be gone too early or still be there.
        document_.undo();
        EXPECT_FALSE(document_.item(id)) << "the add is the step before the drag";
        document_.clear();
    }
}

// The limit between click and drag is measured in canvas units and not in pixels, so it takes more
// pixels to start a drag when zoomed in.
TEST_F(MovableOverlaysTest, AMoveBelowTwoCanvasUnitsIsAClick)
{
    const QUuid id = add(Kind::text, QPointF(200, 150));
    MovableOverlay* view = overlay(Kind::text, id, {4, QPointF(150, 120)});
    drag(view, view->rect().center(), QPoint(6, 0)); // 1.5 units at zoom 4
    EXPECT_EQ(position(id), QPointF(200, 150));
    // Such a small move must leave no trace: the add is still the one step, nothing was committed,
    // and the item was merely selected.
    EXPECT_EQ(undoDepth(), 1);
    EXPECT_EQ(commits_, 0);
    EXPECT_EQ(state_.selectedID(), id);
    ASSERT_TRUE(view->itemBar());
    EXPECT_TRUE(view->itemBar()->isVisible());
    // The overlay's centre is at (200, 120) in the canvas, (200 - 150) * 4 and (150 - 120) * 4,
    // which leaves room for the bar above it.
    EXPECT_LT(view->itemBar()->geometry().top(), view->geometry().top());
}

TEST_F(MovableOverlaysTest, TypingStoresEachKeystrokeWithoutAStepAndReturnEndsTheEdit)
{
    const QUuid id = add(Kind::text, QPointF(300, 200));
    // The cast is unchecked; it holds because overlay builds a MovableText whenever the kind is
    // text.
    auto* view = static_cast<MovableText*>(overlay(Kind::text, id));
    doubleClick(view);
    ASSERT_TRUE(view->isEditing());
    ASSERT_TRUE(view->field());
    EXPECT_EQ(state_.selectedID(), id);
    // The focus may arrive after the double click has been handled, so the test waits for it; keys
    // sent earlier could go to another widget.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->field()->hasFocus(); }));
    EXPECT_EQ(view->field()->width(), 220);

    // Three key presses, three commits: "!", a line break from Shift+Return, and "a". Typing goes
    // on after "Hello", so the cursor starts at the end of the text.
    key(Qt::Key_Exclam);
    key(Qt::Key_Return, Qt::ShiftModifier);
    key(Qt::Key_A);
    EXPECT_EQ(document_.item(id)->text, QStringLiteral("Hello!\na"));
    EXPECT_EQ(commits_, 3);

    key(Qt::Key_Return);
    EXPECT_FALSE(state_.editingTextID());
    EXPECT_EQ(state_.selectedID(), id);
    // The editing state is cleared at once, but the field itself may still be there until the
    // queued events have run.
    drainEvents();
    EXPECT_FALSE(view->field());
    EXPECT_EQ(document_.item(id)->text, QStringLiteral("Hello!\na"));
    EXPECT_EQ(undoDepth(), 1); // only the add: typing records no step
}

// Runs through the ways an edit can end. Whichever is used, a text left empty must vanish from the
// document together with the selection and the editing state.
TEST_F(MovableOverlaysTest, EndingTheEditOfAnEmptiedTextRemovesIt)
{
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    // The lambdas run later, inside the loop, so overlays_.back() is the overlay of the current
    // round. An ASSERT in a lambda leaves just the lambda, and the checks after it still run.
    const std::vector<Ending> endings{
        {"Return", [this] { key(Qt::Key_Return); }},
        {"Escape", [this] { key(Qt::Key_Escape); }},
        {"focus moves away", [this] { other_->setFocus(Qt::MouseFocusReason); }},
        {"the window is deactivated",
         [this] {
             QWidget elsewhere;
             elsewhere.resize(100, 100);
             ASSERT_TRUE(activateAndWait(&elsewhere));
         }},
        {"delete on the bar", [this] { overlays_.back()->itemBar()->deleteButton()->click(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const QUuid id = add(Kind::text, QPointF(300, 200));
        auto* view = static_cast<MovableText*>(overlay(Kind::text, id));
        doubleClick(view);
        ASSERT_TRUE(view->field());
        view->field()->selectAll();
        key(Qt::Key_Backspace);
        // While the edit is open the empty item has to stay, since the user may be about to type
        // something new. It goes when the edit ends.
        EXPECT_EQ(document_.item(id)->text, QString());
        ending.end();
        EXPECT_FALSE(document_.item(id));
        EXPECT_FALSE(state_.selectedID());
        EXPECT_FALSE(state_.editingTextID());
        drainEvents();
        // Nothing erases the overlay in this test, so it outlives its item and has to hide itself.
        EXPECT_FALSE(view->isVisible());
        // One of the endings activates another window; the next round's double click and keys need
        // this one active again.
        ASSERT_TRUE(activateAndWait(&window_));
    }
}

TEST_F(MovableOverlaysTest, TheFieldIsSizedInPixelsByTheZoom)
{
    for (qreal zoom : {1.0, 3.0}) {
        SCOPED_TRACE(zoom);
        const QUuid id = add(Kind::text, QPointF(100, 100), 24);
        // The state is set before the overlay exists, so the overlay has to open its field from
        // the state it finds and not from a change signal. At zoom 3 the field is 660 pixels wide
        // with a 72 pixel font, and the overlay's centre is at x = 150.
        state_.setSelectedID(id);
        state_.setEditingTextID(id);
        auto* view = static_cast<MovableText*>(overlay(Kind::text, id, {zoom, QPointF(50, 50)}));
        ASSERT_TRUE(view->field());
        EXPECT_EQ(view->field()->width(), qRound(220 * zoom));
        EXPECT_EQ(view->field()->font().pixelSize(), qRound(24 * zoom));
        EXPECT_EQ(view->field()->toPlainText(), QStringLiteral("Hello"));
        EXPECT_NEAR(view->geometry().center().x(), 50 * zoom, 1.5);
        // Ends the edit before the next round adds its own text. The text still reads "Hello", so
        // ending the edit doesn't remove it.
        state_.setEditingTextID(std::nullopt);
    }
}

TEST_F(MovableOverlaysTest, TheOwnerMayDeleteTheOverlayAtOnceWhenItsItemGoes)
{
    // As the canvas does: the overlay goes in the same signal that drops its item, while the
    // field's key press or the bar's click that dropped it is still running.
    QObject::connect(&document_, &AnnotationDocument::itemsChanged, &window_, [this] {
        // This destroys the overlay inside its own call into the document. Code in the overlay,
        // its field or its bar must not touch its members after a call that may drop the item.
        std::erase_if(overlays_, [this](const auto& o) { return !document_.item(o->itemID()); });
    });
    const QUuid text = add(Kind::text, QPointF(300, 200));
    auto* view = static_cast<MovableText*>(overlay(Kind::text, text));
    doubleClick(view);
    ASSERT_TRUE(view->field());
    view->field()->selectAll();
    key(Qt::Key_Backspace);
    // Backspace emptied the text but kept the item, so the overlay survived it. Return drops the
    // item and the overlay with it, and view must not be used from here on.
    key(Qt::Key_Return);
    EXPECT_FALSE(document_.item(text));
    EXPECT_TRUE(overlays_.empty());

    const QUuid badge = add(Kind::badge, QPointF(300, 300));
    // Selecting before the overlay is built means that its bar is already there when overlay
    // returns. The button belongs to that bar, so it may be gone once the click has been handled.
    state_.setSelectedID(badge);
    QAbstractButton* remove = overlay(Kind::badge, badge)->itemBar()->deleteButton();
    clickIn(remove, remove->rect().center());
    drainEvents();
    EXPECT_FALSE(document_.item(badge));
    EXPECT_TRUE(overlays_.empty());
}

TEST_F(MovableOverlaysTest, UndoRedoAndWordDeleteWhileEditingActOnTheField)
{
    const QUuid id = add(Kind::text, QPointF(300, 200));
    auto* view = static_cast<MovableText*>(overlay(Kind::text, id));
    doubleClick(view);
    ASSERT_TRUE(view->field());
    key(Qt::Key_Space);
    key(Qt::Key_W);
    key(Qt::Key_O);
    EXPECT_EQ(document_.item(id)->text, QStringLiteral("Hello wo"));

    // Deletes the word "wo" and keeps the space before it.
    key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(document_.item(id)->text, QStringLiteral("Hello "));
    // The window's own Ctrl+Z would undo the add and take the whole item away. The field has to
    // claim the key first, undo its own last change, and pass the restored text on to the
    // document.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document_.item(id)->text, QStringLiteral("Hello wo"));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(document_.item(id)->text, QStringLiteral("Hello "));
    EXPECT_TRUE(view->isEditing());
    EXPECT_EQ(undoDepth(), 1); // the window's undo never ran
}

// The text is empty and its field has the focus, the state in which losing the focus would
// normally end the edit and remove the item. Opening the popover must not count as such a loss.
TEST_F(MovableOverlaysTest, TheTypefacePopoverOnAFreshTextKeepsTheEdit)
{
    AnnotationItem fresh;
    fresh.kind = AnnotationKind::text;
    fresh.points = {QPointF(300, 560)}; // low enough for the popover to fit above on the screen
    fresh.fontSize = 24;
    document_.add(fresh);
    state_.setSelectedID(fresh.id);
    state_.setEditingTextID(fresh.id);
    auto* view = static_cast<MovableText*>(overlay(Kind::text, fresh.id));
    ASSERT_TRUE(view->field());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->field()->hasFocus(); }));
    AnnotationItemBar* bar = view->itemBar();
    ASSERT_TRUE(bar && bar->typefaceButton());

    clickIn(bar->typefaceButton(), bar->typefaceButton()->rect().center());
    ASSERT_TRUE(bar->isFontPickerShown());
    ASSERT_TRUE(bar->fontPicker());
    // Both sides are in screen coordinates, as the popover is a window of its own while the bar is
    // a child widget and has to be mapped.
    EXPECT_LT(bar->fontPopover()->geometry().bottom(), bar->mapToGlobal(QPoint(0, 0)).y()); // above the bar
    EXPECT_TRUE(view->isEditing());
    EXPECT_TRUE(document_.item(fresh.id));

    bar->fontPicker()->row(AnnotationFontFamily::georgia)->click();
    EXPECT_EQ(document_.item(fresh.id)->fontFamily, AnnotationFontFamily::georgia);
    EXPECT_EQ(document_.item(fresh.id)->fontWeight, fresh.fontWeight);
    ASSERT_TRUE(bar->isFontPickerShown()); // a pick leaves it open, showing the new family
    EXPECT_EQ(bar->fontPicker()->family(), AnnotationFontFamily::georgia);

    // A click on "Aa" again closes it; the edit goes on.
    QTest::mouseClick(bar->fontPopover()->windowHandle(), Qt::LeftButton, {},
                      bar->fontPopover()->mapFromGlobal(bar->typefaceButton()->mapToGlobal(QPoint(10, 10))));
    QCoreApplication::processEvents();
    // The click falls outside the popover but on the button that opens it, so closing it must not
    // be followed by opening it again.
    EXPECT_FALSE(bar->isFontPickerShown());
    EXPECT_TRUE(view->isEditing());
    EXPECT_TRUE(document_.item(fresh.id));
    EXPECT_EQ(undoDepth(), 2); // the add and the typeface
}

TEST_F(MovableOverlaysTest, APopoverClosedByAClickElsewhereClearsItsFlag)
{
    const QUuid id = add(Kind::text, QPointF(300, 300));
    MovableOverlay* view = overlay(Kind::text, id);
    clickIn(view, view->rect().center());
    AnnotationItemBar* bar = view->itemBar();
    ASSERT_TRUE(bar);
    clickIn(bar->typefaceButton(), bar->typefaceButton()->rect().center());
    ASSERT_TRUE(bar->isFontPickerShown());
    QWidget* popover = bar->fontPopover();
    // The point is in the popover's own coordinates, so it lies up and to the left of its corner.
    // The popover closes without the bar's button being clicked, and the bar must notice that by
    // itself.
    QTest::mouseClick(popover->windowHandle(), Qt::LeftButton, {}, QPoint(-200, -200));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isFontPickerShown());
}

TEST_F(MovableOverlaysTest, ClicksAndDragsOnOtherItemsEndTheEdit)
{
    const QUuid edited = add(Kind::text, QPointF(150, 150));
    const QUuid other = add(Kind::text, QPointF(500, 150));
    const QUuid sticker = add(Kind::emoji, QPointF(300, 400));
    // All three overlays exist at once and share one editing state, so input on one has to reach
    // the others through that state.
    auto* editedView = static_cast<MovableText*>(overlay(Kind::text, edited));
    MovableOverlay* otherView = overlay(Kind::text, other);
    MovableOverlay* stickerView = overlay(Kind::emoji, sticker);

    // A click on the text being edited keeps the edit; a double click there does nothing more.
    doubleClick(editedView);
    ASSERT_TRUE(editedView->isEditing());
    // Close to the overlay's corner, while the double click that opened the field was at its
    // centre.
    clickIn(editedView, QPoint(2, 2));
    EXPECT_TRUE(editedView->isEditing());

    // A drag of the edited text moves nothing.
    drag(editedView, QPoint(2, 2), QPoint(60, 0));
    EXPECT_EQ(position(edited), QPointF(150, 150));
    EXPECT_TRUE(editedView->isEditing());

    // A double click on another text edits that one instead.
    doubleClick(otherView);
    EXPECT_EQ(state_.editingTextID(), other);
    EXPECT_EQ(state_.selectedID(), other);

    // Dragging the sticker ends it and selects the sticker.
    drag(stickerView, stickerView->rect().center(), QPoint(0, 30));
    EXPECT_FALSE(state_.editingTextID());
    EXPECT_EQ(state_.selectedID(), sticker);
    EXPECT_EQ(position(sticker), QPointF(300, 430));
}

TEST_F(MovableOverlaysTest, AClickOnAStickerDropsAnEmptiedTextBeingEdited)
{
    const QUuid text = add(Kind::text, QPointF(150, 150));
    const QUuid sticker = add(Kind::badge, QPointF(400, 300));
    // Spaces and a line break count as empty, so ending the edit has to remove this text as well.
    document_.setText(QStringLiteral("  \n"), text);
    state_.setSelectedID(text);
    state_.setEditingTextID(text);
    overlay(Kind::text, text);
    MovableOverlay* stickerView = overlay(Kind::badge, sticker);
    clickIn(stickerView, stickerView->rect().center());
    EXPECT_FALSE(document_.item(text));
    EXPECT_FALSE(state_.editingTextID());
    // Removing the text clears its selection, and the click selects the sticker. The sticker's
    // selection has to be the one left standing.
    EXPECT_EQ(state_.selectedID(), sticker);
}

// One press of a bar control. expect checks the item afterwards and stays empty for "delete",
// where there is no item to check; steps is how many history steps the press adds to the one from
// the add.
struct BarCase {
    Kind kind;
    const char* control;
    std::function<void(AnnotationItem&)> expect;
    int steps;
};

class ItemBarControlTest : public MovableOverlaysTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ItemBarControlTest, AControlChangesTheItemInOneStep)
{
    const BarCase c = GetParam();
    const QUuid id = add(c.kind, QPointF(300, 300), 30);
    MovableOverlay* view = overlay(c.kind, id);
    clickIn(view, view->rect().center());
    AnnotationItemBar* bar = view->itemBar();
    ASSERT_TRUE(bar);
    const std::string control = c.control;
    // The cast gives the conditional chain a common pointer type. value(4) yields null when there
    // are too few dots, which the assertion below catches, and any name other than the first three
    // selects the delete button.
    QAbstractButton* button = control == "plus"    ? static_cast<QAbstractButton*>(bar->largerButton())
                              : control == "minus" ? bar->smallerButton()
                              : control == "blue"  ? bar->colorDots().value(4)
                                                   : bar->deleteButton();
    ASSERT_TRUE(button);
    clickIn(button, button->rect().center());
    drainEvents();

    std::optional<AnnotationItem> item = document_.item(id);
    // After a deletion the bar may already be destroyed, so this branch asks the view for its bar
    // and leaves the old pointer alone.
    if (control == "delete") {
        EXPECT_FALSE(item);
        EXPECT_FALSE(state_.selectedID());
        EXPECT_FALSE(view->itemBar());
    } else {
        ASSERT_TRUE(item);
        c.expect(*item);
        // The bar keeps a copy of the values it displays, which has to follow the document after a
        // change made through the bar.
        EXPECT_EQ(bar->values().fontSize, item->fontSize);
    }
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(undoDepth(), 1 + c.steps);
}

// Items start at size 30, where one click changes the size by 3: to 33 for "plus" and to 27 for
// "minus". The emoji has no "blue" case because its bar has no colour dots.
INSTANTIATE_TEST_SUITE_P(
    KindsAndControls, ItemBarControlTest,
    ::testing::Values(BarCase{Kind::text, "plus", [](AnnotationItem& i) { EXPECT_EQ(i.fontSize, 33); }, 1},
                      BarCase{Kind::emoji, "minus", [](AnnotationItem& i) { EXPECT_EQ(i.fontSize, 27); }, 1},
                      BarCase{Kind::badge, "plus", [](AnnotationItem& i) { EXPECT_EQ(i.fontSize, 33); }, 1},
                      BarCase{Kind::text, "blue", [](AnnotationItem& i) { EXPECT_EQ(i.color, quickColor(4)); }, 1},
                      BarCase{Kind::badge, "blue", [](AnnotationItem& i) { EXPECT_EQ(i.color, quickColor(4)); }, 1},
                      BarCase{Kind::text, "delete", {}, 1}, BarCase{Kind::emoji, "delete", {}, 1},
                      BarCase{Kind::badge, "delete", {}, 1}),
    [](const auto& info) { return std::string(name(info.param.kind)) + "_" + info.param.control; });

TEST_F(MovableOverlaysTest, EachKindGetsItsControls)
{
    struct Case {
        Kind kind;
        bool typeface;
        bool dots;
    };
    for (const Case& c :
         {Case{Kind::text, true, true}, Case{Kind::badge, false, true}, Case{Kind::emoji, false, false}}) {
        SCOPED_TRACE(name(c.kind));
        const QUuid id = add(c.kind, QPointF(300, 300));
        state_.setSelectedID(id);
        MovableOverlay* view = overlay(c.kind, id);
        AnnotationItemBar* bar = view->itemBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bool(bar->typefaceButton()), c.typeface);
        EXPECT_EQ(bar->colorDots().size(), c.dots ? AnnotationPalette::quick().size() : 0);
        const int dividers = 1 + int(c.typeface) + int(c.dots);
        // Three fixed controls, the dividers, the typeface button, the dots and the delete button.
        // With n dots that is 8 + n for text (3 dividers), 6 + n for a badge (2 dividers) and 5
        // for an emoji (1 divider).
        const qsizetype controls = 3 + dividers + int(c.typeface) + bar->colorDots().size() + 1;
        EXPECT_EQ(bar->controls().size(), controls);
        EXPECT_EQ(bar->controls().constLast(), bar->deleteButton());
        if (c.dots) { // the item's colour (red) is marked
            EXPECT_TRUE(bar->colorDots().constFirst()->isChecked());
        }
        // A control that took the focus on a click would pull it from the text field, and that
        // ends the edit.
        for (QWidget* control : bar->controls())
            EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
        state_.setSelectedID(std::nullopt);
        drainEvents();
        EXPECT_FALSE(view->itemBar());
    }
}

// Holds a size button down until it reaches the limit: 240 from below for text, 16 from above for
// the emoji. However many times the size changed on the way, the hold makes one commit and one
// history step.
TEST_F(MovableOverlaysTest, HoldingASizeButtonStepsToTheLimitAndStopsAsOneStep)
{
    struct Case {
        Kind kind;
        qreal from;
        bool larger;
        qreal to;
    };
    for (const Case& c : {Case{Kind::text, 150, true, 240}, Case{Kind::emoji, 64, false, 16}}) {
        SCOPED_TRACE(name(c.kind));
        document_.clear();
        const QUuid id = add(c.kind, QPointF(300, 300), c.from);
        document_.clear(); // a fresh history: the add is undone by clear's own step
        document_.undo();
        commits_ = 0;
        state_.setSelectedID(id);
        MovableOverlay* view = overlay(c.kind, id);
        RepeatingIconButton* button = c.larger ? view->itemBar()->largerButton() : view->itemBar()->smallerButton();
        pressAt(button, button->rect().center());
        // The clock moves only when the test advances it. The bound of 40 turns makes a hold that
        // doesn't stop fail the next check instead of looping forever.
        for (int i = 0; i < 40 && button->isHolding(); ++i)
            clock_.advance(0.5);
        EXPECT_FALSE(button->isHolding()); // the step that could not change the size ended the hold
        EXPECT_EQ(document_.item(id)->fontSize, c.to);
        EXPECT_EQ(commits_, 1);
        releaseAt(button, button->rect().center());
        // The commit was made when the hold ended at the limit, so letting go of the button must
        // not add a second one.
        EXPECT_EQ(commits_, 1);
        EXPECT_FALSE(button->isEnabled());
        document_.undo();
        EXPECT_EQ(document_.item(id)->fontSize, c.from); // the whole press was one step
        overlays_.clear();
        drainEvents();
    }
}

// Ctrl+Z (and Ctrl+Shift+Z after it) while a size button is still held: what the hold steps
// after the keys is a step of its own, so it can be undone, and nothing half-finished is left
// to redo.
TEST_F(MovableOverlaysTest, UndoAndRedoWhileASizeButtonIsHeldLeaveWholeSteps)
{
    takeHistoryKeysOnTheCanvas();
    struct Case {
        const char* name;
        Kind kind;
        bool larger;
        bool redoToo; // Ctrl+Shift+Z right after the Ctrl+Z
    };
    const Case cases[] = {
        {"text, larger, undo", Kind::text, true, false},
        {"text, larger, undo and redo", Kind::text, true, true},
        {"badge, smaller, undo", Kind::badge, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overlays_.clear();
        drainEvents();
        const QUuid id = add(c.kind, QPointF(300, 300), 60);
        state_.setSelectedID(id);
        MovableOverlay* view = overlay(c.kind, id);
        RepeatingIconButton* button = c.larger ? view->itemBar()->largerButton() : view->itemBar()->smallerButton();
        const auto size = [&] {
            const std::optional<AnnotationItem> item = document_.item(id);
            return item ? item->fontSize : -1;
        };
        // Holds on until the size has stepped once more.
        const auto holdForAStep = [&] {
            // Compares with the size at the call, so a change made by the press itself isn't taken
            // for a step of the hold. At most 20 turns are tried before the assertion reports that
            // the size stood still.
            const qreal from = size();
            for (int i = 0; i < 20 && size() == from; ++i)
                clock_.advance(0.1);
            ASSERT_NE(size(), from);
        };

        pressAt(button, button->rect().center());
        holdForAStep();
        const qreal beforeKeys = size();
        // The button stays down through the keys. Undo returns to 60 in the middle of the hold,
        // and redo restores the size reached before it.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(size(), 60);
        if (c.redoToo) {
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(size(), beforeKeys);
        }
        // The keys must not stop the hold: the size has to step again, and the button must still
        // count as held before it is let go.
        holdForAStep();
        ASSERT_TRUE(button->isHolding());
        releaseAt(button, button->rect().center());
        const qreal released = size();

        EXPECT_FALSE(document_.canRedo()) << "redo would bring back a size from the middle of the hold";
        document_.undo();
        // With the redo there are two steps after the add, 60 to beforeKeys and beforeKeys to
        // released, so it takes one more undo to get back to 60.
        if (c.redoToo) {
            EXPECT_EQ(size(), beforeKeys);
            document_.undo();
        }
        EXPECT_EQ(size(), 60);
        document_.undo();
        EXPECT_FALSE(document_.item(id)) << "the add is the step before the hold";
        // Going forward through the whole history has to end at the size the button was released
        // at, which proves that the last step recorded the final value.
        while (document_.canRedo())
            document_.redo();
        EXPECT_EQ(size(), released);
        document_.clear();
    }
}

TEST_F(MovableOverlaysTest, TheSelectionRingShowsOnlyWhileSelected)
{
    // A black background keeps the edge pixels dark, so that the light selection ring stands out
    // in the grabbed image.
    QPalette dark = canvas_->palette();
    dark.setColor(QPalette::Window, Qt::black);
    canvas_->setPalette(dark);
    for (Kind kind : {Kind::text, Kind::emoji, Kind::badge}) {
        SCOPED_TRACE(name(kind));
        const QUuid id = add(kind, QPointF(300, 300));
        MovableOverlay* view = overlay(kind, id);
        // Counts light pixels in the middle row, looking at the outer 6 columns on the left and on
        // the right, so the result is at most 12.
        const auto whiteEdge = [&] {
            const QImage image = view->grab().toImage();
            int white = 0;
            for (int x = 0; x < image.width(); ++x) // the middle row crosses the ring on both sides
                for (int y : {image.height() / 2})
                    if (const QColor c = image.pixelColor(x, y);
                        c.lightness() > 100 && (x < 6 || x >= image.width() - 6))
                        ++white;
            return white;
        };
        // The unselected overlay gives the baseline. Comparing with it, and not with a fixed
        // number, allows for light pixels that the item itself may have at its edge.
        const int idle = whiteEdge();
        state_.setSelectedID(id);
        EXPECT_GT(whiteEdge(), idle);
        EXPECT_TRUE(view->itemBar());
        state_.setSelectedID(std::nullopt);
    }
}

// Builds the bar directly from values, with no document or overlay. At 16 and 240 the button that
// would leave the range is disabled. A size of 10, already below the range, is displayed as it is
// and can only grow, and the label rounds 30.5 to 31 and 30.4 to 30.
TEST(AnnotationItemBarTest, SizeButtonsFollowTheSizeGiven)
{
    struct Case {
        qreal size;
        bool smaller;
        bool larger;
        const char* label;
    };
    for (const Case& c : {Case{16, false, true, "16"}, Case{240, true, false, "240"}, Case{10, false, true, "10"},
                          Case{30.5, true, true, "31"}, Case{30.4, true, true, "30"}}) {
        SCOPED_TRACE(c.size);
        AnnotationItemBar bar({c.size, std::nullopt, std::nullopt, std::nullopt}, {});
        EXPECT_EQ(bar.smallerButton()->isEnabled(), c.smaller);
        EXPECT_EQ(bar.largerButton()->isEnabled(), c.larger);
        EXPECT_EQ(bar.sizeLabel()->text(), QString::fromLatin1(c.label));
    }
    // A font without onFont gives no typeface button; onColor without a colour marks no dot.
    AnnotationItemBar::Actions actions;
    actions.onColor = [](const AnnotationColor&) {};
    AnnotationItemBar bar({30, std::nullopt, AnnotationItemBar::Typeface{}, std::nullopt}, actions);
    EXPECT_FALSE(bar.typefaceButton());
    // Whether there are dots depends on the onColor action; the missing colour just leaves them
    // unchecked.
    EXPECT_EQ(bar.colorDots().size(), AnnotationPalette::quick().size());
    for (QAbstractButton* dot : bar.colorDots())
        EXPECT_FALSE(dot->isChecked());
}

// An empty text that isn't being edited stays in the document and still has to be visible, so the
// placeholder is looked for in the pixels the overlay draws.
TEST_F(MovableOverlaysTest, AnEmptyTextShowsTheDimmedPlaceholder)
{
    AnnotationItem empty;
    empty.kind = AnnotationKind::text;
    empty.points = {QPointF(200, 200)};
    empty.fontSize = 32;
    empty.color = AnnotationColor::fromQColor(QColor(0, 0, 255));
    document_.add(empty);
    MovableOverlay* view = overlay(Kind::text, empty.id);
    const QImage grab = view->grab().toImage();
    int blueish = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            // Adds 1 for each pixel whose blue exceeds its red by more than 60. White, grey and
            // black give a difference of 0, while pure blue blended half and half with white still
            // gives about 128, so dimmed letters are counted and a neutral background isn't.
            blueish += c.blue() - c.red() > 60;
        }
    EXPECT_GT(blueish, 20);
    EXPECT_GT(view->width(), 40); // "Text…" at 32 units
}

} // namespace
