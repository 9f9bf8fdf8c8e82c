#pragma once

#include "annotation/markup/AnnotationEditTool.h"
#include "annotation/markup/AnnotationPopover.h"
#include "annotation/markup/ToolbarPickers.h"
#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationVocabulary.h"
#include "core/UndoHistory.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QKeyEvent;
class QPushButton;
class QShortcut;
class QSlider;

namespace vantrel {

class AnnotationDocument;
class AnnotationEditingState;
class AnnotationToolStrip;

// The one-line bar above a markup canvas: the tool strip, the emoji and typeface buttons, the
// quick colours, the stroke width and line style, the owner's accessory, then undo, redo, delete
// and "Delete all". The markup window builds it with the markup tools and its crop controls as
// the accessory, the stitch tray with the stitch tools and none.
//
// Every value it shows is the owner's, in the shared editing state; the bar keeps only whether
// the width is being dragged and which of its three popovers is open. A style chosen here
// becomes the style of new items and is applied to the selected item where it fits, each
// discrete change as one undo step of the document; a width drag or a held width step is one
// continuous edit, opened at its first real change and committed once at its end.
//
// Keys: the tool letters while no text is edited and neither the emoji nor the typeface
// popover is open (the line-style popover passes on the keys it does not use); Ctrl+Z,
// Ctrl+Shift+Z and Ctrl+Backspace for undo, redo and delete, also while a popover is open. While
// a text is edited in place those three keys belong to the text field, and the bar leaves the
// document alone; its buttons still act on the document. None of its controls takes the
// keyboard focus, so clicking them keeps a text edit going.
//
// Main thread only.
class AnnotationEditToolbar final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinWidth = 2;
    static constexpr double kMaxWidth = 24;

    // `accessory` (may be null) is placed after the stroke group and owned by the bar.
    AnnotationEditToolbar(AnnotationDocument& document, QList<AnnotationEditTool> tools, AnnotationEditingState& state,
                          QWidget* accessory = nullptr, QWidget* parent = nullptr);
    ~AnnotationEditToolbar() override;

    const QList<AnnotationEditTool>& tools() const { return tools_; }

    // Tool letters are bound: no text is edited, and neither the emoji nor the typeface popover
    // is open.
    bool shortcutsEnabled() const;
    bool isDraggingWidth() const { return draggingWidth_; }
    // Which picker popover is open, and the popover.
    const ToolbarPickers& pickers() const { return pickers_; }

    // The selected item when it takes a width (arrow, rectangle, ellipse, pen, highlighter) or a
    // line style (the same but the highlighter).
    std::optional<QUuid> widthTargetID() const;
    std::optional<QUuid> lineStyleTargetID() const;

    // What the controls do; the pickers report their picks to the last three.
    void toggleEmojiTool();
    void toggleFontPicker();
    void toggleLineStylePicker();
    void applyColor(const AnnotationColor& color);
    void pickEmoji(const QString& emoji);
    void applyFont(AnnotationFontFamily family, AnnotationFontWeight weight);
    void applyLineStyle(AnnotationLineStyle style);
    // The width slider's begin and end of editing.
    void widthEditingChanged(bool editing);
    void undo();
    void redo();
    void deleteSelected();
    void deleteAll();

    // A key a popover's content did not use: undo, redo and delete, and the tool letters while
    // they are bound. True when it was taken.
    bool routeKey(const QKeyEvent& event);

    // The controls, for the owner's layout checks and for tests.
    QSlider* widthSlider() const { return widthSlider_; }
    QAbstractButton* emojiButton() const { return emojiButton_; }
    QAbstractButton* fontButton() const { return fontButton_; }
    QAbstractButton* lineStyleButton() const { return lineStyleButton_; }
    const QList<QAbstractButton*>& swatches() const { return swatches_; }
    QPushButton* undoButton() const { return undoButton_; }
    QPushButton* redoButton() const { return redoButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QPushButton* deleteAllButton() const { return deleteAllButton_; }
    AnnotationToolStrip* toolStrip() const { return toolStrip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isEditingText() const;
    // The selected item, or nothing (no selection, or a blur rectangle).
    std::optional<AnnotationItem> selectedItem() const;
    void syncFromSelection();
    void liveWidth();
    void updateEnabled();
    void updateLabels();
    void updateShortcuts();
    void togglePopover(AnnotationPicker picker);
    void closePopover(AnnotationPicker picker);
    void undoKey();
    void redoKey();
    void deleteKey();

    AnnotationDocument& document_;
    QList<AnnotationEditTool> tools_;
    AnnotationEditingState& state_;

    bool draggingWidth_ = false;
    // The item a width edit under way changes, and its continuous edit once its first real
    // change opened it; dropped with the toolbar.
    std::optional<QUuid> widthEditTarget_;
    UndoGesture widthEdit_;
    ToolbarPickers pickers_;

    AnnotationToolStrip* toolStrip_ = nullptr;
    QAbstractButton* emojiButton_ = nullptr;
    QAbstractButton* fontButton_ = nullptr;
    QAbstractButton* lineStyleButton_ = nullptr;
    QList<QAbstractButton*> swatches_;
    QSlider* widthSlider_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* redoButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* deleteAllButton_ = nullptr;
    QList<QShortcut*> documentShortcuts_;
};

} // namespace vantrel
