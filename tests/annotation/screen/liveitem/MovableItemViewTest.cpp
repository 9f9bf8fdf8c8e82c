/*
 * Drives the on-screen view of an annotation item with mouse and key events sent to a real window,
 * then checks what reached the store, the selection, the editing id and the view's own geometry. A
 * test adds an item to the controller's store, builds a view over it and selects or double-clicks
 * it; the view writes back through the controller and through an editing binding that the fixture
 * holds. A second fixture builds on the first to test the format bar of a selected text. Undo
 * depth is read before and after an action, so a test can tell how many steps that action cost.
 * Events are processed before results are read, as focus changes and widget removal can arrive
 * late.
 */
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/markup/PickerParts.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/MovableItemView.h"
#include "app/widgets/RepeatingIconButton.h"

#include "support/AnnotationStoreHistory.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Handle = MovableItemView::Handle;

// Only text has an annotation kind of its own here: emoji and badge both become stickers, told
// apart by which of their strings is empty.
enum class Kind { text, emoji, badge };

// A stand-in for the live canvas: a window holding the item views, its editing id, and a line
// edit to take the focus away.
class MovableItemViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The canvas ends at y = 750 and the line edit starts at y = 760, so no view inside the
        // canvas can cover the widget that takes the focus. The window has to be active before a
        // test starts, or the waits for keyboard focus would run out.
        window_.resize(1400, 800);
        canvas_ = new QWidget(&window_);
        canvas_->setGeometry(0, 0, 1400, 750);
        other_ = new QLineEdit(&window_);
        other_->setGeometry(0, 760, 200, 30);
        ASSERT_TRUE(activateAndWait(&window_));
    }

    // The views go while the controller, the canvas and the editing id they use still exist, and
    // the events they leave behind are handled before those members are destroyed.
    void TearDown() override
    {
        views_.clear();
        drainEvents();
    }

    AnnotationStore& store() { return controller_.store(); }

    // Adds an item and returns its id, the handle by which tests find it again. A size of 0 picks
    // the default of the kind: 30 for text, 64 for a sticker. Stickers get the width of 260 too,
    // which lets the drag tests show that resizing one leaves its width alone.
    QUuid add(Kind kind, QPointF at = {400, 300}, qreal size = 0, const QString& text = QStringLiteral("Hello"))
    {
        AnnotationItem item;
        item.points = {at};
        item.color = AnnotationPalette::quick().at(0);
        item.width = 260;
        if (kind == Kind::text) {
            item.kind = AnnotationKind::text;
            item.text = text;
            item.fontSize = size > 0 ? size : 30;
        } else {
            item.kind = AnnotationKind::sticker;
            // A badge is a sticker with an empty emoji and its number in the text; an emoji
            // sticker is the reverse.
            item.emoji = kind == Kind::emoji ? QStringLiteral("🔥") : QString();
            item.text = kind == Kind::badge ? QStringLiteral("7") : QString();
            item.fontSize = size > 0 ? size : 64;
        }
        store().add(item);
        return item.id;
    }

    // Builds a view over an item already in the store. The pointer returned does not own the view:
    // it dangles once views_ is cleared.
    MovableItemView* view(const QUuid& id)
    {
        // Every view reads the same editing id, and a write tells them all, because a click on one
        // item can end the editing of another. The id is stored before the views are told, so they
        // read the new value.
        TextEditingSession::IdBinding editing{[this] { return editing_; },
                                              [this](const std::optional<QUuid>& value) {
                                                  editing_ = value;
                                                  for (const auto& v : views_)
                                                      v->editingChanged();
                                              }};
        views_.push_back(std::make_unique<MovableItemView>(controller_, id, editing, canvas_, clock_));
        // With the origin at zero, item coordinates equal canvas coordinates: an item at x = 300
        // is centred on canvas x = 300.
        views_.back()->setMapping({QPointF(0, 0)});
        QCoreApplication::processEvents();
        return views_.back().get();
    }

    // Dereferences the optional, so the item must exist. Tests that expect a removal ask the store
    // for has_value() instead.
    AnnotationItem stored(const QUuid& id) const { return *controller_.store().item(id); }

    // Counting works by undoing, so an item can be gone for a moment while it runs. Where an edit
    // follows, the count is taken first.
    int undoDepth() { return test::undoDepth(store()); }

    // Rounds to a whole pixel in the view before mapping, since mouse events take integer
    // positions.
    QPoint inWindow(MovableItemView* view, QPointF at) { return view->mapTo(&window_, at.toPoint()); }

    // A press at a point of the view, moves by `by` in `steps` and a release, in window
    // positions fixed at the press: the view follows its item while it moves.
    void drag(MovableItemView* view, QPointF from, QPoint by, int steps = 6)
    {
        // Events go to the native window rather than to the view, so Qt itself finds the widget
        // under the pointer. That is what lets these tests notice a press landing on the wrong
        // widget.
        QWindow* window = window_.windowHandle();
        const QPoint start = inWindow(view, from);
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        QCoreApplication::processEvents();
        for (int i = 1; i <= steps; ++i) {
            // The product is formed before the division, so rounding does not add up over the
            // steps: for 40 in six steps the offsets are 7, 13, 20, 27, 33 and 40. The last move
            // is already at the full distance, and the release at the same place brings no further
            // change.
            QTest::mouseMove(window, start + by * i / steps);
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + by);
        QCoreApplication::processEvents();
    }

    void clickAt(MovableItemView* view, QPointF at)
    {
        QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, inWindow(view, at));
        QCoreApplication::processEvents();
    }

    // The position is taken once, so both clicks hit the same pixel even if the first one selects
    // the item and changes the view's layout.
    void doubleClick(MovableItemView* view)
    {
        const QPoint at = inWindow(view, view->contentRect().center());
        QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(window_.windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Declared ahead of controller_, whose initialiser reads the standard defaults: members are
    // built in this order.
    TempDefaults defaults_;
    // Time moves only when a test advances it, so the repeat of a held button does not depend on
    // real delays.
    ManualClock clock_;
    AnnotationController controller_{UserDefaults::standard()};
    QWidget window_;
    QWidget* canvas_ = nullptr;
    QLineEdit* other_ = nullptr;
    // The one editing id shared by the views of a test; empty when no text is being edited.
    std::optional<QUuid> editing_;
    // Declared last and so destroyed first: a view may still write editing_ through its binding
    // while it goes.
    std::vector<std::unique_ptr<MovableItemView>> views_;
};

// Each handle is dragged from its centre, and the item's point, size and width are all checked, so
// a handle that changes more than its own value fails too.
TEST_F(MovableItemViewTest, HandleDragsAreOneUndoStepAndPublishEachChange)
{
    struct Case {
        const char* name;
        Kind kind;
        Handle handle;
        QPoint by;
        QPointF point; // the first point after the drag
        // A size drag adds the mean of both distances: (10 + 30) / 2 = 20 takes 64 to 84. The
        // result is held between 16 and 240.
        qreal fontSize;
        // The text stays centred on its point, so a width drag counts twice: 260 + 2 × 50 = 360.
        // The vertical part is ignored, and the result is held between 80 and 1200.
        qreal width;
        // Moves that leave the value at its limit publish nothing. Dragging the width by 600 gives
        // 460, 660, 860, 1060 and 1200, then 1200 again: five changes from six moves. Dragging it
        // by -500 gives 94, then 80 from there on: two changes.
        int publishes;
    };
    // Six moves of by × i / 6 each (whole pixels).
    const Case cases[] = {
        {"move text", Kind::text, Handle::move, {40, 25}, {440, 325}, 30, 260, 6},
        {"move badge", Kind::badge, Handle::move, {-60, 12}, {340, 312}, 64, 260, 6},
        {"width grows both ways", Kind::text, Handle::width, {50, 7}, {400, 300}, 30, 360, 6},
        {"width stops at 80", Kind::text, Handle::width, {-500, 0}, {400, 300}, 30, 80, 2},
        {"width stops at 1200", Kind::text, Handle::width, {600, 0}, {400, 300}, 30, 1200, 5},
        {"sticker grows by the mean", Kind::emoji, Handle::fontSize, {10, 30}, {400, 300}, 84, 260, 6},
        {"sticker stops at 240", Kind::emoji, Handle::fontSize, {400, 400}, {400, 300}, 240, 260, 3},
        {"sticker stops at 16", Kind::badge, Handle::fontSize, {-200, -200}, {400, 300}, 16, 260, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = add(c.kind);
        MovableItemView* v = view(id);
        controller_.setSelectedItemID(id);
        const AnnotationItem before = stored(id);
        const int depth = undoDepth();
        // The spy starts after the depth is counted, so nothing the count does to the store is
        // added to the tally.
        QSignalSpy published(&store(), &AnnotationStore::itemsChanged);

        drag(v, v->handleRect(c.handle).center(), c.by);

        const AnnotationItem after = stored(id);
        EXPECT_EQ(after.points.first(), c.point);
        EXPECT_EQ(after.fontSize, c.fontSize);
        EXPECT_EQ(after.width, c.width);
        EXPECT_EQ(published.count(), c.publishes);
        EXPECT_FALSE(v->isDragging());
        EXPECT_EQ(undoDepth(), depth + 1);
        // A single undo must bring back the whole item as it was before the press, not just the
        // state before the last move.
        store().undo();
        EXPECT_EQ(stored(id), before);
        store().clear();
        // The next case places its item at the same point, so a view left here would lie over it
        // and could take the press.
        views_.clear();
        drainEvents();
    }
}

TEST_F(MovableItemViewTest, AViewTornDownMidDragClosesItsGesture)
{
    const QUuid id = add(Kind::emoji);
    MovableItemView* v = view(id);
    controller_.setSelectedItemID(id);
    const int depth = undoDepth();
    QWindow* window = window_.windowHandle();
    const QPoint start = inWindow(v, v->handleRect(Handle::move).center());
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // The move makes the press a real drag and changes the item, so there is a gesture open with
    // something to record when the view goes.
    QTest::mouseMove(window, start + QPoint(30, 10));
    QCoreApplication::processEvents();
    ASSERT_TRUE(v->isDragging());

    views_.clear();
    drainEvents();
    // The release arrives with no view left to handle it, so the gesture must have been closed by
    // the teardown itself.
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(30, 10));

    // Later edits are steps of their own again.
    store().setColor(AnnotationPalette::quick().at(3), id);
    store().setLineStyle(AnnotationLineStyle::dashed, id);
    // One step for the interrupted move, one for the colour and one for the line style. Had the
    // gesture stayed open, the later edits would have been merged into it.
    EXPECT_EQ(undoDepth(), depth + 3);
}

TEST_F(MovableItemViewTest, PressOnAHandleWithoutMovingRecordsNothingAndKeepsRedo)
{
    const struct {
        const char* name;
        Kind kind;
        Handle handle;
    } cases[] = {
        {"move", Kind::text, Handle::move},
        {"width", Kind::text, Handle::width},
        {"font size", Kind::emoji, Handle::fontSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = add(c.kind);
        // An edit and its undo leave one step to redo. Recording anything new would discard that
        // step, so it shows whether a mere press touched the history.
        store().setColor(AnnotationPalette::quick().at(2), id);
        store().undo();
        ASSERT_TRUE(store().canRedo());
        MovableItemView* v = view(id);
        controller_.setSelectedItemID(id);
        const int depth = undoDepth();
        QSignalSpy published(&store(), &AnnotationStore::itemsChanged);

        // Press and release at the same point: the handle is hit, but the distance is zero.
        clickAt(v, v->handleRect(c.handle).center());

        EXPECT_EQ(published.count(), 0);
        EXPECT_EQ(undoDepth(), depth);
        EXPECT_TRUE(store().canRedo());
        store().clear();
        views_.clear();
        drainEvents();
    }
}

// Follows a text and a sticker through idle, selected and editing, as the two kinds show different
// parts in the same state.
TEST_F(MovableItemViewTest, StatesShowTheirHandlesBorderAndFormatBar)
{
    const QUuid text = add(Kind::text, {300, 300});
    const QUuid sticker = add(Kind::emoji, {700, 300});
    MovableItemView* textView = view(text);
    MovableItemView* stickerView = view(sticker);

    // Idle: nothing but the item.
    for (MovableItemView* v : {textView, stickerView}) {
        EXPECT_FALSE(v->showsSelectionBorder());
        EXPECT_TRUE(v->handleRect(Handle::move).isEmpty());
        EXPECT_EQ(v->formatBar(), nullptr);
    }
    // The text box is exactly its width, centred on the first point.
    EXPECT_EQ(textView->contentRect().width(), 260);
    // contentRect() is in the view's own coordinates; adding the view's position gives the canvas
    // coordinates in which the item's point is stored.
    EXPECT_EQ(textView->contentRect().translated(textView->pos()).center().x(), 300);

    clickAt(textView, textView->contentRect().center());
    EXPECT_EQ(controller_.selectedItemID(), text);
    // A selected text has handles and a bar but no border: the border comes with editing. A
    // selected sticker has it at once.
    EXPECT_FALSE(textView->showsSelectionBorder());
    const QRectF content = textView->contentRect();
    // The handles are centred on the content's edge: move at the top left, remove at the top
    // right, width halfway down the right side. Half of each therefore lies outside the content.
    EXPECT_EQ(textView->handleRect(Handle::move).center(), content.topLeft());
    EXPECT_EQ(textView->handleRect(Handle::remove).center(), content.topRight());
    EXPECT_EQ(textView->handleRect(Handle::width).center(), QPointF(content.right(), content.center().y()));
    // An empty rectangle means the handle is not offered. A text gets its size from the format bar
    // instead.
    EXPECT_TRUE(textView->handleRect(Handle::fontSize).isEmpty());
    AnnotationItemBar* bar = textView->formatBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    const QRectF inCanvas = content.translated(textView->pos());
    // The bar's top is 52 above the text's top: for a text starting at y = 280 it would be at 228.
    // The centre below gets a tolerance of one pixel, as whole-pixel geometry cannot always hit
    // it.
    EXPECT_EQ(bar->y(), qRound(inCanvas.top() - 52));
    EXPECT_NEAR(bar->geometry().center().x(), inCanvas.center().x(), 1);

    doubleClick(textView);
    EXPECT_EQ(editing_, text);
    EXPECT_TRUE(textView->showsSelectionBorder());
    ASSERT_NE(textView->editor(), nullptr);
    // Keyboard focus may come some time after the editor appears, hence a wait instead of a direct
    // check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return textView->editor()->hasFocus(); }, 10000));

    // A click on the sticker ends the editing and selects it: border, move, delete and size
    // handles, no bar; its double click does no more than a click.
    clickAt(stickerView, stickerView->contentRect().center());
    drainEvents();
    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_EQ(controller_.selectedItemID(), sticker);
    EXPECT_EQ(textView->formatBar(), nullptr);
    EXPECT_TRUE(stickerView->showsSelectionBorder());
    EXPECT_FALSE(stickerView->handleRect(Handle::fontSize).isEmpty());
    EXPECT_TRUE(stickerView->handleRect(Handle::width).isEmpty());
    EXPECT_EQ(stickerView->formatBar(), nullptr);
    doubleClick(stickerView);
    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_EQ(stickerView->editor(), nullptr);
}

// The text starts empty, so the stored result comes from the keys alone.
TEST_F(MovableItemViewTest, TypingInPlaceWritesTheTextWithoutUndoStepsAndReturnBreaksTheLine)
{
    const QUuid id = add(Kind::text, {400, 300}, 30, QString());
    MovableItemView* v = view(id);
    const int depth = undoDepth();
    doubleClick(v);
    InPlaceTextField* editor = v->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, 10000));
    // Kept as the height to beat: after Return the editor must have grown beyond it.
    const qreal oneLine = editor->height();
    EXPECT_GE(oneLine, 45); // one line, at least 1.5 × the font size

    QTest::keyClicks(editor, QStringLiteral("Hi"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("there"));
    QCoreApplication::processEvents();

    EXPECT_EQ(stored(id).text, QStringLiteral("Hi\nthere"));
    EXPECT_EQ(editing_, id); // Return never ends the editing
    // The widget takes whole pixels, so its height is the rounded frame height, while the content
    // rectangle below keeps the exact value.
    EXPECT_EQ(editor->height(), qRound(MovableItemView::editorFrameHeight(v->editorHeight(), 30)));
    EXPECT_GT(editor->height(), oneLine);
    EXPECT_EQ(v->contentRect().height(), MovableItemView::editorFrameHeight(v->editorHeight(), 30));

    // Escape ends the editing and clears the selection.
    QTest::keyClick(editor, Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_EQ(controller_.selectedItemID(), std::nullopt);
    EXPECT_EQ(v->editor(), nullptr);
    EXPECT_EQ(stored(id).text, QStringLiteral("Hi\nthere"));
    EXPECT_EQ(undoDepth(), depth); // typing recorded no step
}

// The height is the larger of the measured text plus 10 and 1.5 times the font size. Measured 20
// at size 16 gives max(30, 24) = 30; measured 10 gives max(20, 24) = 24, so there the minimum
// decides.
TEST_F(MovableItemViewTest, EditorHeightIsTheMeasuredTextPlusItsInsetsAndNeverBelowOneAndAHalfSizes)
{
    const struct {
        qreal measured;
        qreal fontSize;
        qreal height;
    } cases[] = {{0, 30, 45}, {70, 30, 80}, {20, 16, 30}, {10, 16, 24}, {0, 240, 360}};
    for (const auto& c : cases)
        EXPECT_EQ(MovableItemView::editorFrameHeight(c.measured, c.fontSize), c.height)
            << c.measured << " " << c.fontSize;
}

TEST_F(MovableItemViewTest, LosingTheFocusEndsTheEditingAndDropsAnEmptyText)
{
    const QUuid id = add(Kind::text, {400, 300}, 30, QString());
    MovableItemView* v = view(id);
    const int depth = undoDepth(); // counted before editing: undoing the add would end it
    doubleClick(v);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->editor() && v->editor()->hasFocus(); }, 10000));

    // Focus is moved directly, without a click on the canvas, so the loss of focus alone has to
    // end the editing.
    other_->setFocus(Qt::MouseFocusReason);
    drainEvents();
    ASSERT_TRUE(other_->hasFocus());

    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_FALSE(store().item(id).has_value());
    EXPECT_EQ(controller_.selectedItemID(), std::nullopt);
    // The view object is still held by views_ after its item has gone, so it has to hide itself.
    EXPECT_FALSE(v->isVisible());
    // The one new step is the removal of the empty item.
    EXPECT_EQ(undoDepth(), depth + 1);
}

// Clearing the views stands for a canvas that closes during an edit. The editing id lives outside
// the view, so the view has to reset it and remove the empty item on its way out.
TEST_F(MovableItemViewTest, TeardownEndsTheEditingSoAnEmptyTextDoesNotComeBack)
{
    const QUuid id = add(Kind::text, {400, 300}, 30, QString());
    MovableItemView* v = view(id);
    doubleClick(v);
    ASSERT_EQ(editing_, id);

    views_.clear();
    drainEvents();

    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_FALSE(store().item(id).has_value());
    EXPECT_EQ(controller_.selectedItemID(), std::nullopt);
}

TEST_F(MovableItemViewTest, MovingAnEmptyTextBeingEditedEndsTheEditingAndMovesNothing)
{
    const QUuid id = add(Kind::text, {400, 300}, 30, QString());
    MovableItemView* v = view(id);
    const int depth = undoDepth(); // counted before editing: undoing the add would end it
    doubleClick(v);

    // The press on the handle ends the editing, which removes the empty item. The six moves and
    // the release then have nothing to act on and must not bring it back or record a move.
    drag(v, v->handleRect(Handle::move).center(), {30, 30});

    EXPECT_FALSE(store().item(id).has_value());
    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_EQ(undoDepth(), depth + 1); // the removal only
}

// A click inside the text being edited belongs to its editor; a click on another item ends the
// editing and moves the selection there.
TEST_F(MovableItemViewTest, ClicksKeepOrEndTheEditing)
{
    const QUuid text = add(Kind::text, {300, 300});
    const QUuid badge = add(Kind::badge, {700, 300});
    MovableItemView* textView = view(text);
    MovableItemView* badgeView = view(badge);
    doubleClick(textView);
    ASSERT_EQ(editing_, text);

    clickAt(textView, textView->contentRect().center());
    EXPECT_EQ(editing_, text);

    clickAt(badgeView, badgeView->contentRect().center());
    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_EQ(controller_.selectedItemID(), badge);
    // The text is not empty, so it outlives the end of its editing.
    EXPECT_TRUE(store().item(text).has_value());
}

TEST_F(MovableItemViewTest, DeletingTheEditedTextLeavesNoEditingNorSelection)
{
    const QUuid id = add(Kind::text);
    MovableItemView* v = view(id);
    const int depth = undoDepth(); // counted before editing: undoing the add would end it
    doubleClick(v);

    // The remove handle is pressed while the editor is open, so removal and end of editing happen
    // together. They must cost one step between them.
    clickAt(v, v->handleRect(Handle::remove).center());
    drainEvents();

    EXPECT_FALSE(store().item(id).has_value());
    EXPECT_EQ(editing_, std::nullopt);
    EXPECT_EQ(controller_.selectedItemID(), std::nullopt);
    EXPECT_EQ(undoDepth(), depth + 1);
}

// The view is larger than its item, so presses on its empty margin have to pass through to the
// canvas beneath.
TEST_F(MovableItemViewTest, PressesBesideTheItemReachTheCanvas)
{
    const QUuid id = add(Kind::emoji);
    MovableItemView* v = view(id);
    int canvasPresses = 0;
    struct Counter : QObject {
        int* presses;
        explicit Counter(int* p) : presses(p) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*presses;
            // False lets the event go on to the canvas: the filter counts presses without changing
            // what they do.
            return false;
        }
    } counter(&canvasPresses);
    canvas_->installEventFilter(&counter);

    // This point is inside the view but beside the emoji: the canvas gets the press and nothing is
    // selected.
    clickAt(v, QPointF(2, 2));
    EXPECT_EQ(canvasPresses, 1);
    EXPECT_EQ(controller_.selectedItemID(), std::nullopt);
    clickAt(v, v->contentRect().center());
    // The count stays at 1: a press on the item itself is taken by the view and does not reach the
    // canvas as well.
    EXPECT_EQ(canvasPresses, 1);
    EXPECT_EQ(controller_.selectedItemID(), id);
    canvas_->removeEventFilter(&counter);
}

TEST_F(MovableItemViewTest, ABadgeShowsItsNumberInACircleOfItsColour)
{
    // At size 60 the disc has a radius of 30, so the sample 22 below the centre is 8 inside the
    // edge.
    const QUuid id = add(Kind::badge, {400, 300}, 60);
    MovableItemView* v = view(id);
    const QImage image = v->grab().toImage();
    const QPointF centre = v->contentRect().center();
    // Between the white number and the white ring, the disc's colour.
    const QColor fill = image.pixelColor((centre + QPointF(0, 22)).toPoint());
    EXPECT_EQ(fill.rgb(), stored(id).color.toQColor().rgb());
    EXPECT_EQ(v->contentRect().size(), QSizeF(60, 60));
}

TEST_F(MovableItemViewTest, AnEmptyTextShowsItsPlaceholderAtHalfOpacity)
{
    const QUuid id = add(Kind::text, {400, 300}, 30, QString());
    MovableItemView* v = view(id);
    const QImage image = v->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    int maxAlpha = 0;
    // Finds how many pixels carry any ink and how opaque the strongest is.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            drawn += alpha > 0;
            maxAlpha = std::max(maxAlpha, alpha);
        }
    // Guards the next check, which a blank image would also pass.
    EXPECT_GT(drawn, 50);
    // Half of 255 is 127.5, so full ink at half opacity comes to about 128; 129 leaves room for
    // rounding.
    EXPECT_LE(maxAlpha, 129);
    EXPECT_EQ(MovableItemView::placeholderText(), QStringLiteral("Type text…"));
}

TEST_F(MovableItemViewTest, LinesAreAlignedByTheTextAlignment)
{
    const struct {
        TextAlignment alignment;
        // Gives the position that both lines must share: the left end, the middle or the right end
        // of their ink.
        qreal (*edge)(int left, int right);
    } cases[] = {
        {TextAlignment::leading, [](int left, int) { return qreal(left); }},
        {TextAlignment::center, [](int left, int right) { return (left + right) / 2.0; }},
        {TextAlignment::trailing, [](int, int right) { return qreal(right); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        // One narrow and one wide line: with equal widths every alignment would look the same.
        const QUuid id = add(Kind::text, {400, 300}, 30, QStringLiteral("ii\nMMMMMM"));
        store().setAlignment(c.alignment, id);
        MovableItemView* v = view(id);
        // The item is not selected, so the image holds the text without handles that would count
        // as ink.
        const QImage image = v->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect content = v->contentRect().toAlignedRect();
        // The ink of each line: the first in the top half of the text, the second below.
        const auto ink = [&](int top, int bottom) {
            int left = image.width();
            int right = -1;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 128) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return std::pair{left, right};
        };
        const auto [shortLeft, shortRight] = ink(content.top(), content.center().y());
        const auto [longLeft, longRight] = ink(content.center().y(), content.bottom());
        ASSERT_LT(shortRight - shortLeft, longRight - longLeft);
        // Glyphs leave different gaps at their sides, so the ink of "i" and "M" may differ by a
        // few pixels even when the lines are aligned.
        EXPECT_NEAR(c.edge(shortLeft, shortRight), c.edge(longLeft, longRight), 4);
        views_.clear();
        store().clear();
        drainEvents();
    }
}

class TextFormatBarTest : public MovableItemViewTest {
protected:
    // Selects through the controller instead of a click, so no press comes before the one under
    // test. The item sits at y = 400, which leaves room above it for the bar.
    AnnotationItemBar* selectText(qreal size = 30, const QString& text = QStringLiteral("Hello"))
    {
        id_ = add(Kind::text, {500, 400}, size, text);
        view_ = view(id_);
        controller_.setSelectedItemID(id_);
        QCoreApplication::processEvents();
        return view_->formatBar();
    }

    // Set by selectText() and replaced on each call; view_ is no longer valid once views_ is
    // cleared.
    QUuid id_;
    MovableItemView* view_ = nullptr;
};

TEST_F(TextFormatBarTest, SizeButtonsAndReadoutFollowTheFontSize)
{
    const struct {
        qreal size;
        const char* shown;
        bool smaller;
        bool larger;
    } cases[] = {
        {16, "16", false, true}, {240, "240", true, false}, {30.5, "31", true, true}, {30.4, "30", true, true}};
    // The readout is rounded, 30.5 to 31 and 30.4 to 30, while the buttons follow the limits: no
    // smaller at 16, no larger at 240.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        AnnotationItemBar* bar = selectText(c.size);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->sizeLabel()->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(bar->smallerButton()->isEnabled(), c.smaller);
        EXPECT_EQ(bar->largerButton()->isEnabled(), c.larger);
        controller_.setSelectedItemID(std::nullopt);
        // Only the view goes; the item stays in the store, where without a view it does not affect
        // the next case.
        views_.clear();
        drainEvents();
    }
}

TEST_F(TextFormatBarTest, EveryClickIsOneUndoStepOfTheItemOnly)
{
    const struct {
        const char* name;
        // The first case picks the alignment the item already has and still expects one step: each
        // click counts, even when the value stays the same.
        int control; // 0–2 an alignment, 3 the third colour dot
        TextAlignment alignment;
        int colour;
    } cases[] = {
        {"leading again", 0, TextAlignment::leading, 0},
        {"center", 1, TextAlignment::center, 0},
        {"trailing", 2, TextAlignment::trailing, 0},
        {"colour", 3, TextAlignment::leading, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectText();
        const int depth = undoDepth(); // the undo takes the item and its bar away: a new bar
        AnnotationItemBar* bar = view_->formatBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->alignmentButtons().size(), 3);
        QAbstractButton* button = c.control < 3 ? bar->alignmentButtons().at(c.control) : bar->colorDots().at(2);
        button->click();
        QCoreApplication::processEvents();
        const AnnotationItem after = stored(id_);
        EXPECT_EQ(after.textAlignment, c.alignment);
        EXPECT_EQ(after.color, AnnotationPalette::quick().at(c.colour));
        // The buttons come in the order of allTextAlignments and the dots in that of the quick
        // palette, so the index alone says which one should be checked.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bar->alignmentButtons().at(i)->isChecked(), allTextAlignments[size_t(i)] == c.alignment);
        for (int i = 0; i < bar->colorDots().size(); ++i)
            EXPECT_EQ(bar->colorDots().at(i)->isChecked(), i == c.colour);
        EXPECT_EQ(undoDepth(), depth + 1);
        controller_.setSelectedItemID(std::nullopt);
        views_.clear();
        store().clear();
        drainEvents();
    }
}

TEST_F(TextFormatBarTest, TwoColourDotsInARowAreTwoUndoSteps)
{
    // Unlike the reports of a drag in the colour dialog, each dot is a choice of its own.
    AnnotationItemBar* bar = selectText();
    ASSERT_NE(bar, nullptr);
    const int depth = undoDepth();
    bar->colorDots().at(2)->click();
    QCoreApplication::processEvents();
    // Fetched again for the second click, as the first one changed the item the bar belongs to.
    bar = view_->formatBar();
    ASSERT_NE(bar, nullptr);
    bar->colorDots().at(4)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(id_).color, AnnotationPalette::quick().at(4));
    EXPECT_EQ(undoDepth(), depth + 2);
    // One undo goes back to the first dot's colour. Had the two choices been merged, it would
    // return to the colour from before both.
    store().undo();
    EXPECT_EQ(stored(id_).color, AnnotationPalette::quick().at(2));
}

TEST_F(TextFormatBarTest, HoldingLargerFrom200ReachesTheTopAsOneStep)
{
    selectText(200, QStringLiteral("Hi"));
    const int depth = undoDepth();
    AnnotationItemBar* bar = view_->formatBar();
    // The press below goes by window position, so a bar reaching outside the canvas could not be
    // hit reliably.
    ASSERT_TRUE(canvas_->rect().contains(bar->geometry()));
    RepeatingIconButton* larger = bar->largerButton();
    // Fixed before the press: the text grows during the hold and the bar may move with it, but the
    // release goes to the same place.
    const QPoint at = larger->mapTo(&window_, larger->rect().center());
    QTest::mousePress(window_.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    // Advances by half a second at a time, at most 40 times or 20 seconds of the manual clock, so
    // a hold that fails to end cannot hang the test.
    for (int i = 0; i < 40 && larger->isHolding(); ++i)
        clock_.advance(0.5);
    EXPECT_FALSE(larger->isHolding()); // the step that could not grow ended the hold
    EXPECT_EQ(stored(id_).fontSize, 240);
    QTest::mouseRelease(window_.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    // Checked again after the release, which must not add a step of its own.
    EXPECT_EQ(stored(id_).fontSize, 240);
    EXPECT_FALSE(larger->isEnabled());
    EXPECT_TRUE(view_->formatBar()->smallerButton()->isEnabled());
    EXPECT_EQ(undoDepth(), depth + 1);
    store().undo();
    // One undo takes back the entire hold, from 240 to 200, not just its last repeat.
    EXPECT_EQ(stored(id_).fontSize, 200);
}

TEST_F(TextFormatBarTest, PickingATypefaceSetsTheItemTellsTheCanvasAndClosesThePopover)
{
    selectText();
    const int depth = undoDepth();
    AnnotationItemBar* bar = view_->formatBar();
    // The signal carries the family picked, so a listener outside the view can learn of the choice
    // without watching the store.
    QSignalSpy picked(view_, &MovableItemView::typefacePicked);
    bar->typefaceButton()->click();
    ASSERT_TRUE(bar->isFontPickerShown());
    bar->fontPicker()->row(AnnotationFontFamily::serif)->click();
    drainEvents();
    EXPECT_EQ(stored(id_).fontFamily, AnnotationFontFamily::serif);
    EXPECT_EQ(undoDepth(), depth + 1);
    // Stops the test if no signal came, as the next line reads the first one.
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<AnnotationFontFamily>(), AnnotationFontFamily::serif);
    EXPECT_FALSE(bar->isFontPickerShown());
}

TEST_F(TextFormatBarTest, TheCrossRemovesTheItemAndTheBarGoes)
{
    selectText();
    const int depth = undoDepth();
    AnnotationItemBar* bar = view_->formatBar();
    // Becomes null when the bar is destroyed, which shows that the bar was deleted and not merely
    // hidden. The plain pointer must not be used after that.
    QPointer<AnnotationItemBar> watched(bar);
    bar->deleteButton()->click();
    drainEvents();
    EXPECT_FALSE(store().item(id_).has_value());
    EXPECT_EQ(controller_.selectedItemID(), std::nullopt);
    EXPECT_EQ(undoDepth(), depth + 1);
    EXPECT_TRUE(watched.isNull());
}

} // namespace
