// The on-screen annotation toolbar, as real widgets over one controller and its store: what each
// style control does to each kind of selected item and the undo steps it leaves, colour bursts
// and width drags as one step, the keys, the hover key and the help texts.
#include "annotation/screen/AnnotationToolbarView.h"
#include "AnnotationItemFixtures.h"
#include "support/AnnotationStoreHistory.h"
#include "annotation/markup/AnnotationEmojiPicker.h"
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/PickerParts.h"
#include "annotation/screen/AnnotationController.h"
#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/PickerCell.h"

#include "support/SliderDrag.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QScreen>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QSlider>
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
using T = AnnotationTool;
using F = AnnotationFontFamily;
using W = AnnotationFontWeight;
using S = AnnotationLineStyle;

const AnnotationColor kBlue{0, 0, 1, 1};

// What a selection is in a row of the style table: nothing, or an item drawn with a tool.
struct Selection {
    std::string name;
    std::optional<T> tool;
};

AnnotationItem itemFor(T tool)
{
    switch (tool) {
    case T::text:
        return sampleItem(K::text, {{200, 200}}, QStringLiteral("Hi"));
    case T::badge:
        return sampleItem(K::sticker, {{300, 300}}, QStringLiteral("3"));
    case T::sticker:
        return sampleItem(K::sticker, {{350, 300}}, {}, QStringLiteral("🔥"));
    case T::pen:
    case T::highlighter:
        return sampleItem(*kind(tool), {{20, 20}, {60, 40}, {90, 30}});
    default:
        return sampleItem(*kind(tool), {{20, 20}, {120, 80}});
    }
}

// The toolbar in a shown window over a store holding one item of every drawing tool and an emoji
// sticker, with an empty history.
struct Host {
    TempDefaults temp;
    AnnotationController controller{UserDefaults::standard()};
    QWidget window;
    AnnotationToolbarView* bar = nullptr;
    std::map<T, QUuid> ids;

    Host()
    {
        for (T tool : {T::arrow, T::pen, T::rectangle, T::ellipse, T::highlighter, T::text, T::badge, T::sticker}) {
            const AnnotationItem item = itemFor(tool);
            ids[tool] = item.id;
            store().add(item);
        }
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new AnnotationToolbarView(controller, &window);
        layout->addWidget(bar);
        window.move(0, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
        baseUndo = undoDepth();
    }

    AnnotationStore& store() { return controller.store(); }
    AnnotationItem item(T tool) { return *store().item(ids.at(tool)); }
    void select(const Selection& selection)
    {
        controller.setTool(T::select);
        controller.setSelectedItemID(selection.tool ? std::optional(ids.at(*selection.tool)) : std::nullopt);
    }
    void click(QWidget* widget) { clickIn(widget, widget->rect().center()); }
    // Undo steps on the store, counted by undoing them all and redoing them.
    int undoDepth() { return test::undoDepth(store()); }
    int newSteps() { return undoDepth() - baseUndo; }

    // Presses the slider's handle, drags it `dx` pixels in three moves and releases it; `during`
    // runs before the release.
    void dragSlider(int dx, const std::function<void()>& during = {})
    {
        dragSliderHandle(window, bar->widthSlider(), dx, during);
    }
    void pickColor(const AnnotationColor& color)
    {
        if (!bar->colorDialog())
            click(bar->colorWell());
        ASSERT_NE(bar->colorDialog(), nullptr);
        bar->colorDialog()->setCurrentColor(color.toQColor());
    }

    int baseUndo = 0;
};

void clickFamily(Host& h, AnnotationFontPicker* picker, F family)
{
    PickerListRow* row = picker->row(family);
    ASSERT_NE(row, nullptr);
    picker->familyList()->ensureWidgetVisible(row);
    QCoreApplication::processEvents();
    h.click(row);
}

QKeyEvent keyEvent(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers);
}

} // namespace

// Assistive technology hears which tool is on: exactly the active tool's button (the emoji
// button for stickers) is checked, whether the tool was picked by a click or by the controller.
TEST(AnnotationToolbarViewTest, OnlyTheActiveToolSaysItIsOn)
{
    Host h;
    std::vector<T> tools(annotationModeTools.begin(), annotationModeTools.end());
    tools.insert(tools.end(), annotationDrawingTools.begin(), annotationDrawingTools.end());
    tools.push_back(T::sticker);
    const auto checkedTools = [&] {
        std::vector<T> on;
        for (T tool : tools) {
            QAbstractButton* button = h.bar->toolButton(tool);
            EXPECT_NE(button, nullptr);
            QAccessibleInterface* accessible = button ? QAccessible::queryAccessibleInterface(button) : nullptr;
            EXPECT_TRUE(accessible && accessible->state().checkable);
            if (accessible && accessible->state().checked)
                on.push_back(tool);
        }
        return on;
    };
    for (T tool : {T::rectangle, T::select, T::sticker, T::passThrough}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        h.controller.setTool(tool);
        EXPECT_EQ(checkedTools(), std::vector<T>{tool});
    }
    h.click(h.bar->toolButton(T::arrow));
    EXPECT_EQ(h.controller.tool(), T::arrow);
    EXPECT_EQ(checkedTools(), std::vector<T>{T::arrow});
}

// Every style control against every kind of selection: what it does to the selected item, the
// undo steps it leaves, the default it writes and whether its popover stays open.
TEST(AnnotationToolbarViewTest, StyleControlsApplyToTheSelectionWhereTheyFit)
{
    const std::set<T> all{T::arrow, T::pen, T::rectangle, T::ellipse, T::highlighter, T::text, T::badge, T::sticker};
    const std::set<T> stroked{T::arrow, T::pen, T::rectangle, T::ellipse, T::highlighter};
    const std::set<T> styled{T::arrow, T::pen, T::rectangle, T::ellipse};

    struct Control {
        std::string name;
        std::function<void(Host&)> act;
        std::set<T> targets;
        std::function<void(AnnotationItem& expected, const AnnotationItem& after)> change;
        std::function<bool(Host&)> defaultSet;
        std::function<bool(Host&)> popoverOpen;
    };
    const std::vector<Control> controls{
        {"colour", [](Host& h) { h.pickColor(kBlue); }, all,
         [](AnnotationItem& e, const AnnotationItem&) { e.color = kBlue; },
         [](Host& h) { return h.controller.color() == kBlue; }, [](Host&) { return false; }},
        {"width drag", [](Host& h) { h.dragSlider(30); }, stroked,
         [](AnnotationItem& e, const AnnotationItem& a) {
             EXPECT_GT(a.lineWidth, e.lineWidth);
             e.lineWidth = a.lineWidth;
         },
         [](Host& h) {
             return h.controller.strokeWidth() > 5
                    && h.bar->widthSlider()->value() == qRound(h.controller.strokeWidth() * 100);
         },
         [](Host&) { return false; }},
        {"line style pick",
         [](Host& h) {
             h.click(h.bar->lineStyleButton());
             ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::lineStyle));
             auto* picker = qobject_cast<AnnotationLineStylePicker*>(
                 h.bar->pickers().popover(AnnotationPicker::lineStyle)->content());
             ASSERT_NE(picker, nullptr);
             EXPECT_EQ(picker->style(), S::solid);
             h.click(picker->row(S::dashDot));
         },
         styled, [](AnnotationItem& e, const AnnotationItem&) { e.lineStyle = S::dashDot; },
         [](Host& h) { return h.controller.lineStyle() == S::dashDot; },
         [](Host& h) { return h.bar->pickers().isOpen(AnnotationPicker::lineStyle); }},
        {"typeface pick",
         [](Host& h) {
             h.click(h.bar->fontButton());
             ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::font));
             auto* picker = qobject_cast<AnnotationFontPicker*>(
                 h.bar->pickers().popover(AnnotationPicker::font)->content());
             ASSERT_NE(picker, nullptr);
             clickFamily(h, picker, F::georgia);
         },
         {T::text},
         [](AnnotationItem& e, const AnnotationItem&) { e.fontFamily = F::georgia; },
         [](Host& h) { return h.controller.fontFamily() == F::georgia; },
         [](Host& h) { return h.bar->pickers().isOpen(AnnotationPicker::font); }},
    };
    std::vector<Selection> selections{{"nothing", std::nullopt}};
    for (T tool : all)
        selections.push_back({rawValue(tool).toStdString(), tool});

    for (const Control& control : controls) {
        for (const Selection& selection : selections) {
            SCOPED_TRACE(control.name + " on " + selection.name);
            Host h;
            h.select(selection);
            const QList<AnnotationItem> before = h.store().items();
            QSignalSpy published(&h.store(), &AnnotationStore::itemsChanged);
            control.act(h);
            QCoreApplication::processEvents();

            const bool applies = selection.tool && control.targets.contains(*selection.tool);
            for (const AnnotationItem& old : before) {
                const AnnotationItem after = *h.store().item(old.id);
                AnnotationItem expected = old;
                if (applies && old.id == h.ids.at(*selection.tool))
                    control.change(expected, after);
                EXPECT_EQ(after, expected) << storageKey(old.kind).toStdString();
            }
            EXPECT_EQ(published.isEmpty(), !applies);
            EXPECT_EQ(h.newSteps(), applies ? 1 : 0);
            EXPECT_TRUE(control.defaultSet(h));
            EXPECT_EQ(control.popoverOpen(h), control.name == "typeface pick");
            EXPECT_EQ(h.controller.selectedItemID(),
                      selection.tool ? std::optional(h.ids.at(*selection.tool)) : std::nullopt);
        }
    }
}

// Colours reported one after another for the same item are one step; a new dialog starts a new
// one, and so does an edit of something else in between.
// The colour dialog belongs to the toolbar: like it, it stays out of screenshots.
TEST(AnnotationToolbarViewTest, TheColourDialogStaysOutOfScreenshots)
{
    Host h;
    h.select({"arrow", T::arrow});
    h.pickColor(kBlue);
    ASSERT_NE(h.bar->colorDialog(), nullptr);
    EXPECT_TRUE(CaptureExclusion::isExcluded(h.bar->colorDialog()));
    h.bar->colorDialog()->close();
}

TEST(AnnotationToolbarViewTest, AColourBurstIsOneStep)
{
    Host h;
    h.select({"arrow", T::arrow});
    QSignalSpy published(&h.store(), &AnnotationStore::itemsChanged);
    for (int i = 1; i <= 20; ++i)
        h.pickColor({i / 20.0, 0, 0, 1});
    EXPECT_EQ(h.item(T::arrow).color, (AnnotationColor{1, 0, 0, 1}));
    EXPECT_EQ(published.count(), 20);
    EXPECT_EQ(h.newSteps(), 1);

    // Counting steps undoes and redoes, which ends a run: count only after each script.
    h.pickColor(kBlue);
    h.pickColor(AnnotationColor{1, 0, 0, 1});
    h.store().move(h.ids.at(T::pen), {5, 5});
    h.pickColor(AnnotationColor{0, 1, 0, 1});
    EXPECT_EQ(h.newSteps(), 4);

    h.pickColor(kBlue);
    h.bar->colorDialog()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.bar->colorDialog(), nullptr);
    h.pickColor(AnnotationColor{0, 1, 0, 1});
    EXPECT_EQ(h.newSteps(), 6);

    h.store().undo();
    EXPECT_EQ(h.item(T::arrow).color, kBlue);
}

TEST(AnnotationToolbarViewTest, TheColourDialogHasNoButtonsSitsAboveAndClosesWithTheMode)
{
    Host h;
    // The toolbar at the bottom of its screen, as its panel places it.
    const QRect available = h.window.screen()->availableGeometry();
    h.window.move(available.left(), available.bottom() + 1 - h.window.height());
    QCoreApplication::processEvents();
    const int toolbarTop = h.bar->mapToGlobal(QPoint(0, 0)).y();
    h.click(h.bar->colorWell());
    QColorDialog* dialog = h.bar->colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::NoButtons));
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->currentColor().rgb(), h.controller.color().toQColor().rgb());
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_LT(dialog->height(), toolbarTop - available.top());
    EXPECT_LT(dialog->frameGeometry().bottom(), toolbarTop);
    EXPECT_TRUE(available.contains(dialog->frameGeometry()));
    // A second click keeps the one dialog.
    h.click(h.bar->colorWell());
    EXPECT_EQ(h.bar->colorDialog(), dialog);

    // The view goes with the mode, and the dialog with it.
    const QPointer<QColorDialog> guard(dialog);
    delete h.bar;
    h.bar = nullptr;
    EXPECT_TRUE(guard.isNull());
}

// A whole drag on a selected item is one step; a press that does not move records nothing; a
// drag begun with no width target ends no gesture it did not open; a view torn down mid-drag
// closes its gesture.
TEST(AnnotationToolbarViewTest, AWidthDragIsOneStepAndEndsOnlyItsOwnGesture)
{
    {
        Host h;
        h.select({"arrow", T::arrow});
        std::vector<double> live;
        h.dragSlider(40, [&] { live.push_back(h.item(T::arrow).lineWidth); });
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live.front(), h.controller.strokeWidth()); // the arrow follows the slider live
        EXPECT_EQ(h.newSteps(), 1);
        h.store().undo();
        EXPECT_EQ(h.item(T::arrow).lineWidth, 4);

        // Redo is there; a press without a move keeps it.
        ASSERT_TRUE(h.store().canRedo());
        h.dragSlider(0);
        EXPECT_TRUE(h.store().canRedo());
        EXPECT_EQ(h.item(T::arrow).lineWidth, 4);
    }
    {
        // Someone else's gesture is open while a drag with nothing to resize runs: after the
        // drag it still holds two moves in one step.
        Host h;
        h.select({"text", T::text});
        UndoGesture other;
        h.store().beginGesture(other);
        h.dragSlider(30);
        EXPECT_EQ(h.item(T::text).lineWidth, 4);
        h.store().move(h.ids.at(T::pen), {5, 5});
        h.store().move(h.ids.at(T::pen), {9, 9});
        other.end();
        EXPECT_EQ(h.newSteps(), 1);
    }
    {
        Host h;
        h.select({"rectangle", T::rectangle});
        h.dragSlider(30, [&] {
            delete h.bar;
            h.bar = nullptr;
        });
        // With the drag's gesture closed, the next two edits are two steps.
        h.store().move(h.ids.at(T::pen), {5, 5});
        h.store().move(h.ids.at(T::pen), {9, 9});
        EXPECT_EQ(h.newSteps(), 3);
    }
}

TEST(AnnotationToolbarViewTest, HoldingAPressOnTheSliderTrackIsOneStep)
{
    // A press on the track beside the handle pages the slider again and again while held: one
    // edit, like a drag.
    Host h;
    h.select({"arrow", T::arrow});
    QSlider* slider = h.bar->widthSlider();
    const QPoint track = slider->mapTo(&h.window, QPoint(slider->width() - 3, slider->height() / 2));
    const int before = slider->value();
    QTest::mousePress(h.window.windowHandle(), Qt::LeftButton, {}, track);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() >= before + 3 * slider->pageStep(); }, 20000));
    QTest::mouseRelease(h.window.windowHandle(), Qt::LeftButton, {}, track);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.item(T::arrow).lineWidth, h.controller.strokeWidth());
    EXPECT_EQ(h.newSteps(), 1);
}

TEST(AnnotationToolbarViewTest, UndoAndRedoKeysAndButtons)
{
    Host h;
    h.store().move(h.ids.at(T::pen), {5, 5});
    const QPointF moved = h.item(T::pen).points.constFirst();

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        int undoDelta;
    };
    const std::vector<Key> keys{
        {Qt::Key_Z, Qt::ControlModifier, true, -1}, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true, +1},
        {Qt::Key_Z, Qt::NoModifier, false, 0},      {Qt::Key_Z, Qt::AltModifier, false, 0},
        {Qt::Key_Y, Qt::ControlModifier, false, 0},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(QKeySequence(key.key | key.modifiers).toString().toStdString());
        const int before = h.undoDepth();
        const QKeyEvent event = keyEvent(key.key, key.modifiers);
        EXPECT_EQ(h.bar->routeKey(event), key.handled);
        EXPECT_EQ(h.undoDepth(), before + key.undoDelta);
    }

    // The window's shortcuts, while the toolbar's window is active.
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window, 10000));
    QTest::keyClick(&h.window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(h.item(T::pen).points.constFirst(), moved);
    QTest::keyClick(&h.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.item(T::pen).points.constFirst(), moved);

    // The buttons, enabled by the history.
    h.click(h.bar->undoButton());
    EXPECT_TRUE(h.bar->redoButton()->isEnabled());
    h.click(h.bar->redoButton());
    EXPECT_EQ(h.item(T::pen).points.constFirst(), moved);
    EXPECT_FALSE(h.bar->redoButton()->isEnabled());
}

TEST(AnnotationToolbarViewTest, UndoRedoAndDeleteAllStartDisabledAndFollowTheStore)
{
    TempDefaults temp;
    AnnotationController controller{UserDefaults::standard()};
    AnnotationToolbarView bar(controller);
    AnnotationStore& store = controller.store();
    EXPECT_FALSE(bar.undoButton()->isEnabled());
    EXPECT_FALSE(bar.redoButton()->isEnabled());
    EXPECT_FALSE(bar.clearButton()->isEnabled());
    EXPECT_TRUE(bar.closeButton()->isEnabled());

    for (int i = 0; i < 3; ++i)
        store.add(sampleItem(K::pen, {{double(i), 0}, {10, 10}}));
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    EXPECT_TRUE(bar.clearButton()->isEnabled());

    bar.clearButton()->click();
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_FALSE(bar.clearButton()->isEnabled());
    bar.undoButton()->click();
    EXPECT_EQ(store.items().size(), 3);
    EXPECT_TRUE(bar.redoButton()->isEnabled());
    // The close leaves the drawing, its history, the tool and the style.
    controller.setTool(T::pen);
    bar.closeButton()->click();
    EXPECT_EQ(store.items().size(), 3);
    EXPECT_TRUE(store.canUndo());
    EXPECT_EQ(controller.tool(), T::pen);
}

TEST(AnnotationToolbarViewTest, ToolButtonsSetTheToolAndKeepTheSelectionOnlyForSelect)
{
    struct Row {
        T tool;
        bool keepsSelection;
        bool capturesMouse;
    };
    const std::vector<Row> rows{
        {T::select, true, true}, {T::passThrough, false, false}, {T::pen, false, true}, {T::badge, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(rawValue(row.tool).toStdString());
        Host h;
        h.select({"arrow", T::arrow});
        QAbstractButton* button = h.bar->toolButton(row.tool);
        ASSERT_NE(button, nullptr);
        h.click(button);
        EXPECT_EQ(h.controller.tool(), row.tool);
        EXPECT_EQ(h.controller.selectedItemID().has_value(), row.keepsSelection);
        EXPECT_EQ(AnnotationController::passesClicksThrough(h.controller.tool()), !row.capturesMouse);
        EXPECT_EQ(h.newSteps(), 0);
    }
}

TEST(AnnotationToolbarViewTest, AnEmojiPickChoosesTheStickerToolAndClosesThePopover)
{
    Host h;
    h.select({"text", T::text});
    const AnnotationItem text = h.item(T::text);
    h.click(h.bar->emojiButton());
    EXPECT_EQ(h.controller.tool(), T::select); // the click alone changes no tool
    ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
    auto* picker = qobject_cast<AnnotationEmojiPicker*>(h.bar->pickers().popover(AnnotationPicker::emoji)->content());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->current().isEmpty());

    const QString emoji = AnnotationPalette::emojiGroups().constFirst().emojis.at(1);
    const QList<PickerCell*> cells = picker->cells(emoji);
    ASSERT_FALSE(cells.isEmpty());
    h.click(cells.constFirst());
    QCoreApplication::processEvents();

    EXPECT_EQ(h.controller.selectedEmoji(), emoji);
    EXPECT_EQ(h.controller.tool(), T::sticker);
    EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::emoji));
    EXPECT_EQ(h.bar->toolButton(T::sticker), h.bar->emojiButton());
    EXPECT_FALSE(h.controller.selectedItemID().has_value());
    EXPECT_EQ(h.item(T::text), text);
    EXPECT_EQ(h.newSteps(), 0);
}

TEST(AnnotationToolbarViewTest, PopoverButtonsToggleTheirPopover)
{
    const std::vector<std::pair<std::function<QAbstractButton*(AnnotationToolbarView&)>, AnnotationPicker>> rows{
        {[](AnnotationToolbarView& b) { return b.emojiButton(); }, AnnotationPicker::emoji},
        {[](AnnotationToolbarView& b) { return b.fontButton(); }, AnnotationPicker::font},
        {[](AnnotationToolbarView& b) { return b.lineStyleButton(); }, AnnotationPicker::lineStyle},
    };
    for (const auto& [button, picker] : rows) {
        Host h;
        h.click(button(*h.bar));
        EXPECT_TRUE(h.bar->pickers().isOpen(picker));
        h.click(button(*h.bar));
        QCoreApplication::processEvents();
        EXPECT_FALSE(h.bar->pickers().isOpen(picker));
    }
}

// A late leave of the control the pointer came from never wipes the key of the one it entered.
TEST(AnnotationToolbarViewTest, HoverKeepsTheControlJustEntered)
{
    Host h;
    QWidget* pen = h.bar->toolButton(T::pen);
    QWidget* rectangle = h.bar->toolButton(T::rectangle);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(pen, &enter);
    EXPECT_EQ(h.bar->hovered(), QStringLiteral("pen"));
    QApplication::sendEvent(rectangle, &enter);
    QApplication::sendEvent(pen, &leave);
    EXPECT_EQ(h.bar->hovered(), QStringLiteral("rectangle"));
    QApplication::sendEvent(rectangle, &leave);
    EXPECT_EQ(h.bar->hovered(), std::nullopt);

    const std::vector<std::pair<QWidget*, QString>> keys{
        {h.bar->emojiButton(), "emoji"}, {h.bar->lineStyleButton(), "lineStyle"},
        {h.bar->fontButton(), "font"},   {h.bar->undoButton(), "undo"},
        {h.bar->redoButton(), "redo"},   {h.bar->clearButton(), "clear"},
        {h.bar->closeButton(), "close"}, {h.bar->toolButton(T::passThrough), "passThrough"}};
    for (const auto& [control, key] : keys) {
        QApplication::sendEvent(control, &enter);
        EXPECT_EQ(h.bar->hovered(), key);
    }
    QApplication::sendEvent(h.bar->colorWell(), &enter);
    EXPECT_EQ(h.bar->hovered(), QStringLiteral("passThrough")); // the colour well has no key
}

TEST(AnnotationToolbarViewTest, HelpTextsAndNoFocus)
{
    Host h;
    const std::vector<std::pair<QWidget*, QString>> tips{
        {h.bar->toolButton(T::passThrough), "Let clicks pass through to the app underneath"},
        {h.bar->toolButton(T::select), "Select, move, delete a stroke"},
        {h.bar->toolButton(T::arrow), "Arrow"},
        {h.bar->toolButton(T::ellipse), "Elip"},
        {h.bar->toolButton(T::badge), "Numbered badge"},
        {h.bar->emojiButton(), "Insert an emoji sticker"},
        {h.bar->colorWell(), "Colour"},
        {h.bar->strokeControl(), "Stroke width"},
        {h.bar->lineStyleButton(), "Line style: " + label(S::solid)},
        {h.bar->fontButton(), "Typeface: " + label(F::system) + " · " + label(W::semibold)},
        {h.bar->undoButton(), "Undo (Ctrl+Z)"},
        {h.bar->redoButton(), "Redo (Ctrl+Shift+Z)"},
        {h.bar->clearButton(), "Delete all"},
        {h.bar->closeButton(), "Close annotation"},
    };
    for (const auto& [control, tip] : tips) {
        ASSERT_NE(control, nullptr) << tip.toStdString();
        EXPECT_EQ(control->toolTip(), tip);
        // Screen readers (and the accessibility tree) name each control by its help text.
        EXPECT_EQ(control->accessibleName(), tip);
    }
    h.controller.setLineStyle(S::dotted);
    h.controller.setFontWeight(W::bold);
    EXPECT_EQ(h.bar->lineStyleButton()->toolTip(), "Line style: " + label(S::dotted));
    EXPECT_EQ(h.bar->fontButton()->toolTip(), "Typeface: " + label(F::system) + " · " + label(W::bold));
    EXPECT_EQ(h.bar->lineStyleButton()->accessibleName(), h.bar->lineStyleButton()->toolTip());
    EXPECT_EQ(h.bar->fontButton()->accessibleName(), h.bar->fontButton()->toolTip());

    for (QWidget* child : h.bar->findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
}

TEST(AnnotationToolbarViewTest, FirstLookAndTheStrokeDot)
{
    Host h;
    const std::vector<T> tools{T::passThrough, T::select,      T::arrow, T::pen,  T::rectangle,
                               T::ellipse,     T::highlighter, T::text,  T::badge};
    int left = -1;
    for (T tool : tools) {
        QAbstractButton* button = h.bar->toolButton(tool);
        ASSERT_NE(button, nullptr);
        EXPECT_GT(button->x(), left) << rawValue(tool).toStdString(); // in this order, left to right
        left = button->x();
    }
    EXPECT_GT(h.bar->emojiButton()->x(), left);
    EXPECT_EQ(h.controller.tool(), T::arrow);
    EXPECT_EQ(h.bar->widthSlider()->value(), 500);
    EXPECT_NEAR(AnnotationToolbarView::strokeDotDiameter(1), 4.58, 0.01);
    EXPECT_NEAR(AnnotationToolbarView::strokeDotDiameter(5), 6.92, 0.01);
    EXPECT_NEAR(AnnotationToolbarView::strokeDotDiameter(24), 18, 0.01);
}

// Leaving the mode closes what the toolbar opened, also before its panel goes.
TEST(AnnotationToolbarViewTest, EndingTheModeClosesTheDialogAndPopovers)
{
    Host h;
    h.select({"arrow", T::arrow});
    h.pickColor(kBlue);
    h.click(h.bar->fontButton());
    ASSERT_TRUE(h.bar->pickers().isOpen(AnnotationPicker::font));
    const QPointer<QColorDialog> dialog(h.bar->colorDialog());

    emit h.controller.isActiveChanged(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.bar->pickers().isOpen(AnnotationPicker::font));
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(h.bar->colorDialog(), nullptr);

    // The colour run ended with the dialog: the next colour is a step of its own.
    h.bar->applyColor(AnnotationColor{0, 1, 0, 1});
    EXPECT_EQ(h.newSteps(), 2);
}
