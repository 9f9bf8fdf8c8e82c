#pragma once

#include "annotation/markup/AnnotationPopover.h"
#include "annotation/markup/ToolbarPickers.h"
#include "annotation/screen/AnnotationStore.h"
#include "annotation/screen/AnnotationTool.h"

#include <QColorDialog>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QKeyEvent;
class QSlider;

namespace vantrel {

class AnnotationController;
struct AnnotationColor;

// The floating strip of the on-screen annotation mode: the mode and drawing tools, the style
// controls (colour, line style, typeface, stroke width) and undo, redo, delete all and close.
// It keeps no annotation state: it writes the controller's tool and style and applies a changed
// style to the selected item through the store. None of its controls takes the focus.
class AnnotationToolbarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinStrokeWidth = 1;
    static constexpr double kMaxStrokeWidth = 24;

    explicit AnnotationToolbarView(AnnotationController& controller, QWidget* parent = nullptr);
    ~AnnotationToolbarView() override;

    // The diameter of the dot that previews a stroke width.
    static double strokeDotDiameter(double width) { return width / kMaxStrokeWidth * 14 + 4; }

    // The key of the control under the pointer: a tool's raw value, "emoji", "lineStyle", "font",
    // "undo", "redo", "clear" or "close".
    const std::optional<QString>& hovered() const { return hovered_; }

    // Which picker popover is open, and the popover.
    const ToolbarPickers& pickers() const { return pickers_; }
    QColorDialog* colorDialog() const { return colorDialog_; }

    QAbstractButton* toolButton(AnnotationTool tool) const;
    QAbstractButton* emojiButton() const { return emojiButton_; }
    QAbstractButton* colorWell() const { return colorWell_; }
    QAbstractButton* lineStyleButton() const { return lineStyleButton_; }
    QAbstractButton* fontButton() const { return fontButton_; }
    QWidget* strokeControl() const { return strokeControl_; }
    QSlider* widthSlider() const { return widthSlider_; }
    QAbstractButton* undoButton() const { return undoButton_; }
    QAbstractButton* redoButton() const { return redoButton_; }
    QAbstractButton* clearButton() const { return clearButton_; }
    QAbstractButton* closeButton() const { return closeButton_; }

    void toggleEmoji();
    void toggleFont();
    void toggleLineStyle();
    void openColorDialog();
    void applyColor(const AnnotationColor& color);
    void pickEmoji(const QString& emoji);
    void applyLineStyle(AnnotationLineStyle style);
    void applyFont(AnnotationFontFamily family, AnnotationFontWeight weight);
    void beginWidthEdit();
    void endWidthEdit();
    void applyWidth(double width);

    // Opaque (no compositing manager): the strip is drawn in one opaque colour without
    // antialiasing, and its panel cuts the rounded ends with opaqueShape().
    void setOpaque(bool opaque);
    // The pixels of the strip in the opaque form for a view of `size`, in its coordinates.
    static QRegion opaqueShape(QSize size);

    // Undo and redo from a key pressed while the canvas or the toolbar is active and no text is
    // being edited. True when the key was one of them.
    bool routeKey(const QKeyEvent& event);

signals:
    // A popover or the colour dialog has just been shown, for the panels to keep it on top.
    void ownWindowShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AnnotationItem> selected() const;
    std::optional<AnnotationItem> widthTarget() const;
    void watchHover(QWidget* control, const QString& key);
    void setHovered(const std::optional<QString>& key);
    void updateEnabled();
    void updateStyle();
    void togglePopover(AnnotationPicker picker);
    void closeColorDialog();

    AnnotationController& controller_;
    AnnotationStore& store_;
    std::optional<QString> hovered_;
    UndoGesture widthGesture_;
    bool editingWidth_ = false;
    bool opaque_ = false;
    ToolbarPickers pickers_;
    QPointer<QColorDialog> colorDialog_;

    QList<QAbstractButton*> toolButtons_;
    QAbstractButton* emojiButton_ = nullptr;
    QAbstractButton* colorWell_ = nullptr;
    QAbstractButton* lineStyleButton_ = nullptr;
    QAbstractButton* fontButton_ = nullptr;
    QWidget* strokeControl_ = nullptr;
    QWidget* strokeDot_ = nullptr;
    QSlider* widthSlider_ = nullptr;
    QAbstractButton* undoButton_ = nullptr;
    QAbstractButton* redoButton_ = nullptr;
    QAbstractButton* clearButton_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
};

} // namespace vantrel
