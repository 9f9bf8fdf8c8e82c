/*
 * Drives the annotation edit toolbar with real clicks, drags and key presses, then checks the
 * document, the editing state, the open popover and the number of commits. Most tests build a
 * Host, which puts the bar over a document with one item of each kind and a blur rectangle, then
 * select something, act on a control and compare. A selection goes through the shared editing
 * state, while an edit shows up as a changed item, an undo step and a commit. Undoing also
 * commits, so commit counts have to be read before any undo. Popover placement is tested
 * separately as plain geometry.
 */
#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationEmojiPicker.h"
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/AnnotationToolStrip.h"
#include "annotation/markup/AnnotationPopover.h"
#include "annotation/markup/PickerParts.h"
#include "annotation/model/AnnotationDocument.h"
#include "app/widgets/PickerCell.h"

#include "support/SliderDrag.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using K = AnnotationKind;
using T = AnnotationEditTool;
using F = AnnotationFontFamily;
using W = AnnotationFontWeight;
using S = AnnotationLineStyle;

// The colour that makeItem gives to each item. It sits at index 3 of the quick palette, so
// clicking swatch 3 recolours an item to what it already has.
const AnnotationColor& green()
{
    return AnnotationPalette::quick().at(3);
}
// Index 4 of the quick palette, the same index the tests click in swatches(), so a click on swatch
// 4 turns a green item blue.
const AnnotationColor& blue()
{
    return AnnotationPalette::quick().at(4);
}

QString secondEmoji()
{
    return AnnotationPalette::emojiGroups().constFirst().emojis.at(1);
}

// Builds an item whose colour, width and line style differ from the editing state's starting
// values (first quick colour, 6, solid). A value copied on selection can therefore be told apart
// from a default left alone.
AnnotationItem makeItem(K kind)
{
    AnnotationItem item;
    item.kind = kind;
    item.color = green();
    // 4 is the base width that the drag tests return to after undo; the highlighter starts at 20.
    item.lineWidth = kind == K::highlighter ? 20 : 4;
    // Set on kinds that have no use for a line style too, so the tests can show that selecting a
    // highlighter, text or sticker leaves the state's style solid.
    item.lineStyle = S::dotted;
    switch (kind) {
    case K::pen:
        item.points = {{20, 20}, {60, 40}, {90, 30}};
        break;
    case K::text:
        item.points = {{200, 200}};
        item.text = QStringLiteral("Hi");
        item.fontSize = 24;
        item.width = 120;
        // Neither 4 nor the default 6: if selecting a text wrongly copied its width, the state
        // would read 9 instead of 6.
        item.lineWidth = 9;
        break;
    case K::sticker:
        item.points = {{300, 300}};
        item.emoji = QStringLiteral("🔥");
        item.fontSize = 40;
        item.lineWidth = 9;
        break;
    // Arrow, rectangle, ellipse and highlighter all get the same two points.
    default:
        item.points = {{10, 10}, {120, 80}};
        break;
    }
    return item;
}

// Clicks a family's row of an open typeface popover, scrolled into view first.
void clickFamily(AnnotationFontPicker* picker, F family)
{
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // caller's later checks still run.
    PickerListRow* row = picker->row(family);
    ASSERT_NE(row, nullptr);
    picker->familyList()->ensureWidgetVisible(row);
    // Lets the events caused by scrolling run first, so that the click is aimed at the row where
    // it ends up.
    QCoreApplication::processEvents();
    clickIn(row, row->rect().center());
}

// Notes the reason of each focus-out event on the object it is installed on. It keeps a reference
// to the caller's vector, so that vector must outlive it.
class FocusOutRecorder final : public QObject {
public:
    explicit FocusOutRecorder(std::vector<Qt::FocusReason>& reasons) : reasons_(reasons) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            reasons_.push_back(static_cast<QFocusEvent*>(event)->reason());
        // False passes the event on, so the watched widget still handles its loss of focus as
        // usual.
        return false;
    }

private:
    std::vector<Qt::FocusReason>& reasons_;
};

// What selecting means in a row: nothing, an item of a kind, or the blur rectangle.
struct Selection {
    // Empty both for no selection and for the blur rectangle; blur tells the two apart, so it has
    // to be tested first, as name() and Host::select do.
    std::optional<K> kind;
    bool blur = false;
    std::string name() const { return blur ? "blur" : kind ? storageKey(*kind).toStdString() : "nothing"; }
};

std::vector<Selection> allSelections()
{
    // The inner braces make one default Selection, the "nothing" case. With the seven kinds and
    // the blur rectangle that gives nine entries.
    std::vector<Selection> all{{}};
    for (K kind : allAnnotationKinds)
        all.push_back({kind});
    all.push_back({std::nullopt, true});
    return all;
}

// A host like the markup window's: a focusable canvas stand-in, a text field standing in for
// the in-place editor, and the bar over one document of one item of every kind and a blur
// rectangle, with empty undo history.
struct Host {
    // Members are destroyed in reverse order, and this order matters: the window goes first and
    // deletes its child widgets, the bar among them, while the state and document the bar works on
    // still exist. The state in turn is built from these defaults, so they must come before it.
    TempDefaults temp;
    AnnotationDocument doc;
    AnnotationEditingState state{temp.defaults()};
    QWidget window;
    // This pointer and the next two don't own their widgets. The window does, once its layout has
    // taken them in.
    QWidget* canvas = nullptr;
    QLineEdit* field = nullptr;
    AnnotationEditToolbar* bar = nullptr;
    std::map<K, QUuid> ids;
    QUuid blurID;
    // Counts calls of the document's commit callback, which undo and redo trigger as well as
    // edits.
    int commits = 0;

    explicit Host(QList<T> tools = AnnotationEditTools::markupTools(), QWidget* accessory = nullptr)
    {
        for (K kind : allAnnotationKinds)
            doc.add(makeItem(kind));
        doc.addRedaction(QRectF(400, 50, 60, 40));
        // Reloading the document's own snapshot drops the undo steps left by the additions above,
        // so that a test can expect canUndo() to be false until it edits something.
        doc.load(doc.snapshot());
        for (const AnnotationItem& item : doc.items())
            ids[item.kind] = item.id;
        blurID = doc.redactions().constFirst().id;
        // Hooked up after the document is filled, so the setup itself is not counted and commits
        // starts at 0.
        doc.setOnCommit([this] { ++commits; });

        auto* layout = new QVBoxLayout(&window);
        // Made without a parent; adding it to the window's layout on the next line makes it a
        // child of the window.
        bar = new AnnotationEditToolbar(doc, std::move(tools), state, accessory, nullptr);
        layout->addWidget(bar);
        canvas = new QWidget(&window);
        canvas->setFocusPolicy(Qt::StrongFocus);
        canvas->setMinimumSize(400, 200);
        layout->addWidget(canvas);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        window.resize(1300, 320);
        window.move(40, 40);
        window.show();
        window.activateWindow();
        // Focus and key presses need an active window, so this waits up to ten seconds for it. It
        // is an EXPECT because a fatal gtest assertion returns, which a constructor cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
        canvas->setFocus();
    }

    // Returns a copy, so a value taken before an edit stays as it was for comparison. The item
    // must still exist; after a deletion, ask doc.item() and test has_value() instead.
    AnnotationItem item(K kind) const { return *doc.item(ids.at(kind)); }
    void select(const Selection& selection)
    {
        if (selection.blur)
            state.setSelectedID(blurID);
        else if (selection.kind)
            state.setSelectedID(ids.at(*selection.kind));
        else
            state.setSelectedID(std::nullopt);
    }
    void click(QWidget* widget) { clickIn(widget, widget->rect().center()); }
    // Undo steps on the document, counted by undoing them all.
    int undoDepth()
    {
        // This has a side effect: the document ends fully undone, which some tests rely on. The
        // limit of 100 ends the loop if canUndo() never turns false.
        int depth = 0;
        while (doc.canUndo() && depth < 100) {
            doc.undo();
            ++depth;
        }
        return depth;
    }
    // Presses the slider's handle, drags it `dx` pixels in three moves and releases it; `during`
    // runs before the release.
    void dragSlider(int dx, const std::function<void()>& during = {})
    {
        dragSliderHandle(window, bar->widthSlider(), dx, during);
    }
};

} // namespace

// Every control against every kind of selection: what it does to the selected item, the undo
// steps and commits it leaves, the owner's default it sets and which popover is open after it.
TEST(AnnotationEditToolbarTest, ControlsApplyToTheSelectionWhereTheyFit)
{
    // These sets name the kinds a control may change. Stroked leaves out text and sticker, which
    // take no width, and styled also leaves out the highlighter, which takes no line style.
    const std::set<K> all{K::arrow, K::rectangle, K::ellipse, K::pen, K::highlighter, K::text, K::sticker};
    const std::set<K> stroked{K::arrow, K::rectangle, K::ellipse, K::pen, K::highlighter};
    const std::set<K> styled{K::arrow, K::rectangle, K::ellipse, K::pen};

    // One row of the table: act works the control, targets lists the kinds it should change,
    // applied judges that change, and defaultSet must hold whatever was selected.
    struct Control {
        std::string name;
        std::function<void(Host&)> act;
        // Empty means that no selected item may change.
        std::set<K> targets;
        // The selected item changed as the control says (compared with it before).
        std::function<bool(const AnnotationItem& before, const AnnotationItem& after)> applied;
        std::function<bool(Host&)> defaultSet;
        // True for the typeface picker, which stays open after a pick; the loop expects the other
        // two to be closed.
        bool fontOpenAfter = false;
    };
    const std::vector<Control> controls{
        {"blue swatch", [](Host& h) { h.click(h.bar->swatches().at(4)); }, all,
         [](const AnnotationItem& b, const AnnotationItem& a) {
             // Copying the old item and changing one field before comparing the whole proves that
             // nothing else on the item moved. The other rows work the same way.
             AnnotationItem expected = b;
             expected.color = blue();
             return a == expected;
         },
         [](Host& h) { return h.state.color() == blue(); }},
        {"width slider drag", [](Host& h) { h.dragSlider(30); }, stroked,
         [](const AnnotationItem& b, const AnnotationItem& a) {
             AnnotationItem expected = b;
             // The exact width depends on the slider's size in pixels, so it is taken from the
             // result. The check is then that the rest is unchanged and that the width grew.
             expected.lineWidth = a.lineWidth;
             return a == expected && a.lineWidth > b.lineWidth;
         },
         [](Host& h) { return h.bar->widthSlider()->value() == qRound(h.state.lineWidth() * 100); }},
        {"line style pick",
         [](Host& h) {
             h.click(h.bar->lineStyleButton());
             // Inside a lambda a failed ASSERT leaves the lambda only; the loop below still goes
             // on to its own checks.
             ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::lineStyle));
             auto* picker = qobject_cast<AnnotationLineStylePicker*>(
                 h.bar->pickers().popover(AnnotationPicker::lineStyle)->content());
             ASSERT_NE(picker, nullptr);
             // The picker opens on the state's style, which follows the selection: dotted with an
             // arrow selected, solid with nothing selected.
             EXPECT_EQ(picker->style(), h.state.lineStyle());
             h.click(picker->row(S::dashDot));
         },
         styled,
         [](const AnnotationItem& b, const AnnotationItem& a) {
             AnnotationItem expected = b;
             expected.lineStyle = S::dashDot;
             return a == expected;
         },
         [](Host& h) { return h.state.lineStyle() == S::dashDot; }},
        {"typeface pick",
         [](Host& h) {
             h.click(h.bar->fontButton());
             ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::font));
             auto* picker = qobject_cast<AnnotationFontPicker*>(
                 h.bar->pickers().popover(AnnotationPicker::font)->content());
             ASSERT_NE(picker, nullptr);
             clickFamily(picker, F::georgia);
         },
         {K::text},
         [](const AnnotationItem& b, const AnnotationItem& a) {
             AnnotationItem expected = b;
             expected.fontFamily = F::georgia;
             return a == expected;
         },
         [](Host& h) { return h.state.fontFamily() == F::georgia; },
         true},
        {"emoji pick",
         [](Host& h) {
             h.click(h.bar->emojiButton());
             ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
             auto* picker = qobject_cast<AnnotationEmojiPicker*>(
                 h.bar->pickers().popover(AnnotationPicker::emoji)->content());
             ASSERT_NE(picker, nullptr);
             // The lookup gives a list of cells for one emoji; the first one is enough here.
             const QList<PickerCell*> cells = picker->cells(secondEmoji());
             ASSERT_FALSE(cells.isEmpty());
             h.click(cells.constFirst());
         },
         {},
         nullptr,
         [](Host& h) { return h.state.emoji() == secondEmoji() && h.state.tool() == T::emoji; }},
    };

    for (const Control& control : controls) {
        for (const Selection& selection : allSelections()) {
            SCOPED_TRACE(control.name + " with " + selection.name() + " selected");
            // A new host for each pair of control and selection, so that no default, undo step or
            // open popover carries over to the next.
            Host h;
            h.select(selection);
            const QList<AnnotationItem> itemsBefore = h.doc.items();
            const QList<RedactionRect> redactionsBefore = h.doc.redactions();
            // The blur rectangle has no kind, so it is never a target and takes the branch where
            // nothing in the document may change.
            const bool target = selection.kind && control.targets.contains(*selection.kind);
            const std::optional<AnnotationItem> before = selection.kind ? std::optional(h.item(*selection.kind))
                                                                        : std::nullopt;

            control.act(h);

            EXPECT_TRUE(control.defaultSet(h));
            EXPECT_EQ(h.bar->pickers().isOpen(AnnotationPicker::font), control.fontOpenAfter);
            EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
            EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::lineStyle));
            EXPECT_FALSE(h.bar->isDraggingWidth());
            if (target) {
                // Dereferencing before is fine here because target is true only when a kind is
                // selected, and then before was filled.
                EXPECT_TRUE(control.applied(*before, h.item(*selection.kind)));
                // Must come before the undo below, which would add a commit.
                EXPECT_EQ(h.commits, 1);
                EXPECT_EQ(h.doc.redactions(), redactionsBefore);
                h.doc.undo();
                EXPECT_EQ(h.doc.items(), itemsBefore);
                // The undo above took the one step back, so nothing may be left: 1 + 0 is 1. A
                // control that recorded two steps would give 2.
                EXPECT_EQ(1 + h.undoDepth(), 1);
            } else {
                EXPECT_EQ(h.doc.items(), itemsBefore);
                EXPECT_EQ(h.doc.redactions(), redactionsBefore);
                EXPECT_FALSE(h.doc.canUndo());
                EXPECT_EQ(h.commits, 0);
            }
        }
    }
}

// A recolour is recorded without comparing the old and new colour, so the step and the commit are
// there although the item looks the same.
TEST(AnnotationEditToolbarTest, ARecolourOfTheSameColourIsStillOneStep)
{
    Host h;
    h.select({K::text});
    h.click(h.bar->swatches().at(3)); // green, the text's own colour
    EXPECT_EQ(h.item(K::text).color, green());
    // Read before undoDepth(), whose undos would raise the count.
    EXPECT_EQ(h.commits, 1);
    EXPECT_EQ(h.undoDepth(), 1);
}

TEST(AnnotationEditToolbarTest, AWidthDragIsOneStepOpenedAtItsFirstChange)
{
    Host h;
    h.select({K::arrow});
    h.click(h.bar->swatches().at(4));
    // Leaves a step to redo. The drag must wipe it at its first change, and that is how the
    // callback below can tell that the step has opened before the release.
    h.doc.undo();
    ASSERT_TRUE(h.doc.canRedo());
    const int commitsBefore = h.commits;

    h.dragSlider(40, [&] {
        EXPECT_TRUE(h.bar->isDraggingWidth());
        EXPECT_GT(h.item(K::arrow).lineWidth, 4); // widened live
        EXPECT_FALSE(h.doc.canRedo());
        // The item already has its new width, but the commit waits for the release.
        EXPECT_EQ(h.commits, commitsBefore);
    });
    EXPECT_EQ(h.item(K::arrow).lineWidth, h.state.lineWidth());
    // However many moves the drag made, the release brings a single commit.
    EXPECT_EQ(h.commits, commitsBefore + 1);
    h.doc.undo();
    EXPECT_EQ(h.item(K::arrow).lineWidth, 4);
    // The recolour was undone before the drag and the drag just now, so the history is empty.
    EXPECT_FALSE(h.doc.canUndo());

    // A click on the track beside the handle is one step.
    QSlider* slider = h.bar->widthSlider();
    // Three pixels in from the right end, far from the handle, which stands near the left for a
    // width of 4.
    clickIn(slider, QPoint(slider->width() - 3, slider->height() / 2));
    EXPECT_GT(h.item(K::arrow).lineWidth, 4);
    // The three are the drag, the undo after it and this click.
    EXPECT_EQ(h.commits, commitsBefore + 3);
    h.doc.undo();
    EXPECT_EQ(h.item(K::arrow).lineWidth, 4);
    EXPECT_FALSE(h.doc.canUndo());

    // A press that does not move the handle changes nothing and leaves no step.
    const int commitsNow = h.commits;
    // Presses and releases with no distance between, so the slider's value stays put and no step
    // may open.
    h.dragSlider(0);
    EXPECT_FALSE(h.doc.canUndo());
    EXPECT_EQ(h.commits, commitsNow);
}

// Ctrl+Z (and Ctrl+Shift+Z after it) while the width slider is still held: what the drag
// changes after the keys is a step of its own, so it can be undone, and nothing half-finished
// is left to redo.
TEST(AnnotationEditToolbarTest, UndoAndRedoWhileTheWidthSliderIsHeldLeaveWholeSteps)
{
    // With undo alone, the width goes from 4 to beforeKeys, back to 4, then on to released, which
    // leaves one step. With redo as well, it returns to beforeKeys before the drag goes on, which
    // leaves two steps: 4 to beforeKeys, and beforeKeys to released.
    for (const bool redoToo : {false, true}) {
        SCOPED_TRACE(redoToo ? "undo and redo" : "undo");
        Host h;
        h.select({K::arrow});
        QSlider* slider = h.bar->widthSlider();
        QWindow* top = h.window.windowHandle();
        // The mouse events go to the top-level window, so the handle's centre has to be in window
        // coordinates. Each later move is measured from this point, not from the one before.
        const QPoint at = slider->mapTo(&h.window, sliderHandleCenter(slider));
        const auto moveTo = [&](int dx) {
            QTest::mouseMove(top, at + QPoint(dx, 0));
            QCoreApplication::processEvents();
        };

        QTest::mousePress(top, Qt::LeftButton, {}, at);
        moveTo(15);
        moveTo(30);
        // The width reached 30 pixels into the drag, which the history must bring back if the keys
        // redo it.
        const double beforeKeys = h.item(K::arrow).lineWidth;
        ASSERT_GT(beforeKeys, 4);
        QTest::keyClick(&h.window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(h.item(K::arrow).lineWidth, 4);
        if (redoToo) {
            QTest::keyClick(&h.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(h.item(K::arrow).lineWidth, beforeKeys);
        }
        // The keys must not end the drag, or the moves that follow would have no effect.
        ASSERT_TRUE(h.bar->isDraggingWidth());
        moveTo(45);
        moveTo(60);
        QTest::mouseRelease(top, Qt::LeftButton, {}, at + QPoint(60, 0));
        QCoreApplication::processEvents();
        const double released = h.item(K::arrow).lineWidth;
        // 60 pixels from the start against 30 before the keys, so the width must be larger.
        EXPECT_GT(released, beforeKeys);
        EXPECT_EQ(released, h.state.lineWidth());

        EXPECT_FALSE(h.doc.canRedo()) << "redo would bring back a width from the middle of the drag";
        h.doc.undo();
        // Only here is there a second step, the part of the drag from before the keys, and it
        // takes an undo of its own.
        if (redoToo) {
            EXPECT_EQ(h.item(K::arrow).lineWidth, beforeKeys);
            h.doc.undo();
        }
        EXPECT_EQ(h.item(K::arrow).lineWidth, 4);
        EXPECT_FALSE(h.doc.canUndo());
        // Redoing to the end must reach the released width in both cases, which shows that no step
        // was lost or left halfway.
        while (h.doc.canRedo())
            h.doc.redo();
        EXPECT_EQ(h.item(K::arrow).lineWidth, released);
    }
}

TEST(AnnotationEditToolbarTest, SelectingCopiesWhatTheItemHas)
{
    struct Case {
        Selection selection;
        // Which of the state's values should follow the item. Colour has no flag because it is
        // copied for each kind in the table.
        bool width, style, font;
    };
    const std::vector<Case> cases{
        {{K::arrow}, true, true, false},     {{K::rectangle}, true, true, false},    {{K::ellipse}, true, true, false},
        {{K::pen}, true, true, false},       {{K::highlighter}, true, false, false}, {{K::text}, false, false, true},
        {{K::sticker}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.name());
        Host h;
        h.select(c.selection);
        const AnnotationItem item = h.item(*c.selection.kind);
        EXPECT_EQ(h.state.color(), green());
        // Where width is false the state keeps its default 6, though the item has 9.
        EXPECT_EQ(h.state.lineWidth(), c.width ? item.lineWidth : 6);
        // A highlighter is dotted like the others, but its style is not copied, so the state stays
        // solid.
        EXPECT_EQ(h.state.lineStyle(), c.style ? S::dotted : S::solid);
        EXPECT_EQ(h.state.fontFamily(), c.font ? item.fontFamily : F::system);
        EXPECT_EQ(h.bar->widthSlider()->value(), qRound(h.state.lineWidth() * 100));
        // Copying values into the state must not be taken for an edit of the item they came from.
        EXPECT_EQ(h.commits, 0);
        EXPECT_FALSE(h.doc.canUndo());
    }
    Host h;
    // A blur rectangle passes nothing on to the state, so colour and width keep their defaults,
    // yet it can still be deleted.
    h.select({std::nullopt, true});
    EXPECT_EQ(h.state.color(), AnnotationPalette::quick().constFirst());
    EXPECT_EQ(h.state.lineWidth(), 6);
    EXPECT_EQ(h.bar->widthSlider()->value(), 600); // placed from the start
    EXPECT_TRUE(h.bar->deleteButton()->isEnabled());
}

// Keys by where they arrive: the canvas, a text edited in place, or each popover.
TEST(AnnotationEditToolbarTest, KeysRouteByWhatIsOpen)
{
    enum class Where { canvas, editingText, emojiPopover, fontPopover, lineStylePopover };
    struct Case {
        Where where;
        const char* name;
        bool letters; // "r" picks the rectangle tool
        bool history; // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Backspace act on the document
    };
    // A popover with letters turned off still lets the history keys through to the document, while
    // an in-place editor keeps both for itself. The line-style popover lets both through.
    const std::vector<Case> cases{
        {Where::canvas, "canvas", true, true},
        {Where::editingText, "editing a text", false, false},
        {Where::emojiPopover, "emoji popover", false, true},
        {Where::fontPopover, "typeface popover", false, true},
        {Where::lineStylePopover, "line-style popover", true, true},
    };
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Key> keys{
        {"r", Qt::Key_R, Qt::NoModifier},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
    };
    for (const Case& c : cases) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(c.name) + ", " + key.name);
            Host h;
            h.select({K::arrow});
            // Starts from a tool other than the rectangle, so that a working "r" shows as a
            // change.
            h.state.setTool(T::arrow);
            h.click(h.bar->swatches().at(4)); // one step to undo
            // For the redo key the arrow is now green with blue waiting to be redone; for the
            // other keys it stays blue with one step to undo.
            if (key.key == Qt::Key_Z && key.modifiers & Qt::ShiftModifier)
                h.doc.undo(); // one step to redo
            const QList<AnnotationItem> before = h.doc.items();

            QWidget* target = h.canvas;
            switch (c.where) {
            case Where::canvas:
                break;
            case Where::editingText:
                // The field only stands in for the editor: this ID is what tells the bar that a
                // text is being edited.
                h.state.setEditingTextID(h.ids.at(K::text));
                h.field->setFocus();
                target = h.field;
                break;
            case Where::emojiPopover:
                h.click(h.bar->emojiButton());
                target = h.bar->pickers().popover(AnnotationPicker::emoji);
                break;
            case Where::fontPopover:
                h.click(h.bar->fontButton());
                target = h.bar->pickers().popover(AnnotationPicker::font);
                break;
            case Where::lineStylePopover:
                h.click(h.bar->lineStyleButton());
                target = h.bar->pickers().popover(AnnotationPicker::lineStyle);
                break;
            }
            ASSERT_NE(target, nullptr);
            // The flag covers the letter keys only; the history keys may work while it is false.
            EXPECT_EQ(h.bar->shortcutsEnabled(), c.letters);
            QTest::keyClick(target, key.key, key.modifiers);
            QCoreApplication::processEvents();

            const bool acted = key.key == Qt::Key_R ? c.letters : c.history;
            switch (key.key) {
            case Qt::Key_R:
                EXPECT_EQ(h.state.tool(), acted ? T::rectangle : T::arrow);
                break;
            case Qt::Key_Z:
                // Four outcomes in one test. Ctrl+Z gives green if it acted and blue if not;
                // Ctrl+Shift+Z gives blue if it acted and green if not.
                EXPECT_EQ(h.item(K::arrow).color, acted == !(key.modifiers & Qt::ShiftModifier) ? green() : blue());
                break;
            default:
                // A working Ctrl+Backspace removes the arrow and clears the selection with it;
                // otherwise both stay. The item may be gone, so it is not read through
                // Host::item().
                EXPECT_EQ(h.doc.item(h.ids.at(K::arrow)).has_value(), !acted);
                EXPECT_EQ(h.state.selectedID().has_value(), !acted);
                if (!acted) {
                    EXPECT_EQ(h.doc.items(), before);
                }
                break;
            }
            // The popover is still open: the keys went through it.
            if (c.where == Where::lineStylePopover) {
                EXPECT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::lineStyle));
            }
        }
    }
}

// Keys belong to the text while it is edited, but the bar's buttons still act on the document and
// must leave the field focused, or the in-place editor would take it as the end of editing.
TEST(AnnotationEditToolbarTest, ButtonsStillActWhileATextIsEdited)
{
    Host h;
    h.select({K::rectangle});
    h.click(h.bar->swatches().at(4));
    h.state.setEditingTextID(h.ids.at(K::text));
    h.field->setFocus();
    h.click(h.bar->undoButton());
    EXPECT_EQ(h.item(K::rectangle).color, green());
    h.click(h.bar->redoButton());
    EXPECT_EQ(h.item(K::rectangle).color, blue());
    // No control of the bar takes the focus from the field; a popover only borrows the keyboard
    // as a popup, which the in-place editor does not count as losing its focus.
    std::vector<Qt::FocusReason> focusOuts;
    // Declared after the vector it writes to, so it is destroyed first. Qt drops a destroyed event
    // filter by itself, so it needs no removal.
    FocusOutRecorder recorder(focusOuts);
    h.field->installEventFilter(&recorder);
    h.click(h.bar->swatches().at(0));
    for (QAbstractButton* button : {h.bar->fontButton(), h.bar->lineStyleButton(), h.bar->emojiButton()}) {
        h.click(button);
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        // Sent to the popup, which must close before the next button is clicked.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    EXPECT_TRUE(h.field->hasFocus());
    for (Qt::FocusReason reason : focusOuts)
        EXPECT_EQ(reason, Qt::PopupFocusReason);
    // The search also reaches into popovers, whose contents may take focus. They are separate
    // windows, so comparing window() leaves them out.
    for (QWidget* child : h.bar->findChildren<QWidget*>())
        if (child->window() == &h.window) { // not the popovers' own contents
            EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
        }
}

TEST(AnnotationEditToolbarTest, EmojiButtonTogglesTheToolAndThePopover)
{
    Host h;
    // With the emoji tool already on, the button switches back to the select tool and opens
    // nothing; from the select tool it opens the popover.
    h.state.setTool(T::emoji);
    h.click(h.bar->emojiButton());
    EXPECT_EQ(h.state.tool(), T::select);
    EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::emoji));

    h.click(h.bar->emojiButton());
    ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
    EXPECT_FALSE(h.bar->shortcutsEnabled());
    // A second click on the button only closes the popover.
    h.click(h.bar->emojiButton());
    EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
    EXPECT_TRUE(h.bar->shortcutsEnabled());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    h.click(h.bar->emojiButton());
    EXPECT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
    // A pick turns the emoji tool on and closes the popover in one go.
    h.bar->pickEmoji(QStringLiteral("🐙"));
    EXPECT_EQ(h.state.tool(), T::emoji);
    EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
}

TEST(AnnotationEditToolbarTest, PopoversOpenBelowTheirButtonAndCloseOnAnOutsideClick)
{
    Host h;
    struct Case {
        const char* name;
        QAbstractButton* button;
        // A function rather than a pointer, because the popover is null when closed and must be
        // looked up again after each click.
        std::function<AnnotationPopover*()> popover;
        int width; // the picker's fixed width, its 14-point inset inside it
    };
    const std::vector<Case> cases{
        {"emoji", h.bar->emojiButton(), [&] { return h.bar->pickers().popover(AnnotationPicker::emoji); },
         AnnotationEmojiPicker::kWidth},
        {"typeface", h.bar->fontButton(), [&] { return h.bar->pickers().popover(AnnotationPicker::font); },
         AnnotationFontPicker::kWidth},
        {"line style", h.bar->lineStyleButton(), [&] { return h.bar->pickers().popover(AnnotationPicker::lineStyle); },
         AnnotationLineStylePicker::kWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.click(c.button);
        AnnotationPopover* popover = c.popover();
        ASSERT_NE(popover, nullptr);
        EXPECT_EQ(QApplication::activePopupWidget(), popover);
        EXPECT_EQ(popover->width(), c.width);
        // The mapped point is the first row below the button, so the popover's top must be on that
        // row or lower.
        EXPECT_GT(popover->geometry().top(), c.button->mapToGlobal(QPoint(0, c.button->height())).y() - 1);
        EXPECT_EQ(popover->palette().color(QPalette::Window).lightness() < 80, true);
        // An outside click closes it and clears its flag; the click still reaches the canvas.
        h.click(h.canvas);
        EXPECT_EQ(c.popover(), nullptr);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(h.bar->shortcutsEnabled());
    }
    // Escape closes a popover and clears its flag.
    h.click(h.bar->lineStyleButton());
    ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::lineStyle));
    QTest::keyClick(h.bar->pickers().popover(AnnotationPicker::lineStyle), Qt::Key_Escape);
    EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::lineStyle));

    // The typeface popover stays open over several picks.
    h.click(h.bar->fontButton());
    // The same picker is used for both picks below, which holds only because the popover stays
    // open between them.
    auto* picker = qobject_cast<AnnotationFontPicker*>(h.bar->pickers().popover(AnnotationPicker::font)->content());
    ASSERT_NE(picker, nullptr);
    for (F family : {F::georgia, F::menlo}) {
        clickFamily(picker, family);
        EXPECT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::font));
        EXPECT_EQ(h.state.fontFamily(), family);
        EXPECT_EQ(picker->family(), family);
    }
    // A bar taken down with its popover open takes the popover with it.
    delete h.bar;
    // The window drops a deleted child by itself; this only keeps the host from holding a dangling
    // pointer.
    h.bar = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(AnnotationPopoverTest, PlacementFlipsAndStaysOnScreen)
{
    using E = AnnotationPopover::Edge;
    // Right and bottom limits for the cases below: a popover 200 wide can start at x = 800 at
    // most, and one 600 high at y = 200.
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        const char* name;
        QRect anchor;
        E edge;
        QPoint expected;
        QSize size = {200, 300};
    };
    // Centring gives x = 400 + 13 - 100 = 313. Below, y = 100 + 20 + a gap of 6 = 126; above, y =
    // 600 - 6 - 300 = 294. A popover that would leave the screen on its preferred side flips if
    // the other side has room. If neither has, it keeps its side and is shifted in: 276 + 600
    // passes 800, so y becomes 200. Sideways it is only shifted, as with 10 + 13 - 100 = -77,
    // which becomes 0.
    const std::vector<Case> cases{
        {"below, centred", {400, 100, 26, 20}, E::below, {313, 126}},
        {"below flips above near the bottom", {400, 600, 26, 20}, E::below, {313, 294}},
        {"above, centred", {400, 600, 26, 20}, E::above, {313, 294}},
        {"above flips below near the top", {400, 100, 26, 20}, E::above, {313, 126}},
        {"pushed in from the left edge", {10, 100, 26, 20}, E::below, {0, 126}},
        {"pushed in from the right edge", {980, 100, 26, 20}, E::below, {800, 126}},
        {"fits on neither side: below, moved up into the screen", {400, 250, 26, 20}, E::below, {313, 200}, {200, 600}},
        {"fits on neither side: above, moved down into the screen", {400, 250, 26, 20}, E::above, {313, 0}, {200, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationPopover::placement(c.anchor, c.size, screen, c.edge), c.expected) << c.name;
}

TEST(AnnotationEditToolbarTest, DeleteAllTakesACropAloneAndIsOneStep)
{
    Host h;
    h.doc.clear();
    // Loads the emptied content afresh so that clearing leaves no undo step; the undo button must
    // start out disabled.
    h.doc.load(h.doc.snapshot());
    EXPECT_FALSE(h.bar->deleteAllButton()->isEnabled());
    EXPECT_FALSE(h.bar->undoButton()->isEnabled());
    EXPECT_FALSE(h.bar->deleteButton()->isEnabled());

    // With no items or blur rectangles left, the crop by itself must be enough to enable the
    // button.
    h.doc.setCrop(QRectF(10, 10, 200, 100));
    EXPECT_TRUE(h.bar->deleteAllButton()->isEnabled());
    h.click(h.bar->deleteAllButton());
    EXPECT_FALSE(h.doc.cropRect());
    EXPECT_FALSE(h.bar->deleteAllButton()->isEnabled());
    h.click(h.bar->undoButton());
    EXPECT_TRUE(h.doc.cropRect());

    Host full;
    full.select({K::pen});
    full.click(full.bar->deleteAllButton());
    EXPECT_FALSE(full.doc.hasContent());
    EXPECT_FALSE(full.state.selectedID());
    EXPECT_EQ(full.commits, 1);
    full.click(full.bar->undoButton());
    // One undo brings back the seven items and the blur rectangle together, so delete all was a
    // single step.
    EXPECT_EQ(full.doc.items().size(), 7);
    EXPECT_EQ(full.doc.redactions().size(), 1);
    EXPECT_TRUE(full.bar->redoButton()->isEnabled());
}

TEST(AnnotationEditToolbarTest, DeleteRemovesItemsAndBlurRectangles)
{
    for (const Selection& selection : {Selection{K::text}, Selection{std::nullopt, true}}) {
        SCOPED_TRACE(selection.name());
        Host h;
        h.select(selection);
        ASSERT_TRUE(h.bar->deleteButton()->isEnabled());
        h.click(h.bar->deleteButton());
        EXPECT_FALSE(h.state.selectedID());
        EXPECT_FALSE(h.bar->deleteButton()->isEnabled());
        // Seven items and one blur rectangle make 8, and either kind of deletion leaves 7.
        EXPECT_EQ(h.doc.items().size() + h.doc.redactions().size(), 7);
        // Counting the steps also undoes them, which is why the total is back at 8 on the next
        // line.
        EXPECT_EQ(h.undoDepth(), 1);
        EXPECT_EQ(h.doc.items().size() + h.doc.redactions().size(), 8);
    }
}

TEST(AnnotationEditToolbarTest, TooltipsUseLinuxKeysAndTheCurrentStyle)
{
    Host h;
    EXPECT_EQ(h.bar->undoButton()->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_EQ(h.bar->redoButton()->toolTip(), QStringLiteral("Redo (Ctrl+Shift+Z)"));
    EXPECT_EQ(h.bar->deleteButton()->toolTip(), QStringLiteral("Delete the selected item (Ctrl+Backspace)"));
    EXPECT_EQ(h.bar->deleteAllButton()->text(), QStringLiteral("Delete all"));
    EXPECT_TRUE(h.bar->deleteAllButton()->toolTip().isEmpty());
    EXPECT_EQ(h.bar->emojiButton()->toolTip(), QStringLiteral("Insert an emoji sticker"));
    // Changing the state alone must refresh the tooltips; no control is clicked here.
    h.state.setFontFamily(F::georgia);
    h.state.setFontWeight(W::heavy);
    EXPECT_EQ(h.bar->fontButton()->toolTip(),
              QStringLiteral("Typeface: %1 · %2").arg(label(F::georgia), label(W::heavy)));
    h.state.setLineStyle(S::dashed);
    EXPECT_EQ(h.bar->lineStyleButton()->toolTip(), QStringLiteral("Line style: %1").arg(label(S::dashed)));
}

// The stitch tray's use: the stitch tools, no accessory, and a document that saves on every
// commit: each finished edit commits once.
TEST(AnnotationEditToolbarTest, StitchHostGetsOneCommitPerFinishedEdit)
{
    Host h(AnnotationEditTools::stitchTools());
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps share one host and build on each other, so their order matters. The drag and line
    // style act on the ellipse selected by the first step, undo and redo act on the typeface
    // change, and delete removes the text selected for it, leaving other items for delete all.
    const std::vector<Step> steps{
        {"colour",
         [&] {
             h.select({K::ellipse});
             h.click(h.bar->swatches().at(1));
         }},
        {"width drag", [&] { h.dragSlider(25); }},
        {"line style", [&] { h.bar->applyLineStyle(S::longDash); }},
        {"typeface",
         [&] {
             h.select({K::text});
             // Family and weight change together and must still make one commit.
             h.bar->applyFont(F::menlo, W::bold);
         }},
        {"undo", [&] { QTest::keyClick(h.canvas, Qt::Key_Z, Qt::ControlModifier); }},
        {"redo", [&] { QTest::keyClick(h.canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"delete", [&] { h.click(h.bar->deleteButton()); }},
        {"delete all", [&] { h.click(h.bar->deleteAllButton()); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Compared step by step, because the count runs on through the whole list.
        const int before = h.commits;
        step.act();
        EXPECT_EQ(h.commits, before + 1);
    }

    // Only the given tools have letters: crop is not one of the stitch tray's.
    h.state.setTool(T::select);
    QTest::keyClick(h.canvas, Qt::Key_C);
    EXPECT_EQ(h.state.tool(), T::select);
    // Shows that letter keys do work at this point, so the C above was ignored because of the tool
    // list and not because shortcuts were off.
    QTest::keyClick(h.canvas, Qt::Key_R);
    EXPECT_EQ(h.state.tool(), T::rectangle);
}

TEST(AnnotationEditToolbarTest, TheAccessorySitsBeforeTheHistoryButtons)
{
    // Made without a parent and never deleted here: the bar becomes its parent and so takes care
    // of destroying it.
    auto* crop = new QPushButton(QStringLiteral("Crop"));
    Host h(AnnotationEditTools::markupTools(), crop);
    EXPECT_EQ(crop->parentWidget(), h.bar);
    EXPECT_GT(crop->x(), h.bar->lineStyleButton()->x());
    // Together with the line above, this pins the accessory between the line-style button and the
    // undo button.
    EXPECT_LT(crop->geometry().right(), h.bar->undoButton()->x());
    // The markup tools include crop, so here the letter picks it, unlike with the stitch tools.
    QTest::keyClick(h.canvas, Qt::Key_C);
    EXPECT_EQ(h.state.tool(), T::crop);
}
