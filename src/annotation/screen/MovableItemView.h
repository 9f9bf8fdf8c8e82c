#pragma once

#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/markup/MovableText.h"
#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationVocabulary.h"
#include "annotation/screen/AnnotationStore.h"
#include "platform/Clock.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace vantrel {

class AnnotationController;

// Where the live canvas shows canvas coordinates (the points of the screen its panel covers):
// a point p sits at p − origin in the item view's parent.
struct LiveItemMapping {
    QPointF origin;

    QPointF toParent(QPointF canvas) const { return canvas - origin; }
};

// The view of one text item or sticker on the live screen, over the canvas's own drawing. It
// shows the item centred on its first point; a click selects it, a double click on a text edits
// it in place, and while it is selected round handles move it (top left), delete it (top
// right), resize a sticker (bottom right) or a text's box (right edge); a selected text also
// carries the format bar (alignment, size, typeface, quick colours, delete) 52 px above it.
//
// How the live canvas places it: one view per text item and sticker of the controller's store,
// created with the controller, the item's id, the canvas's editing id (read and written through
// `editingTextID`, which must stay valid for the view's life) and the canvas widget as parent.
// The canvas calls setMapping at once and whenever its panel moves, and editingChanged() on
// every view whenever its editing id changes; the views follow the store and the selection by
// themselves and size and place themselves, the format bar being a sibling in the same parent.
// When its item leaves the store the view hides; the canvas then deletes it with deleteLater,
// since the item may leave during one of the view's own events. Presses on the view's margin
// around the item and its handles are ignored, so they reach the canvas, and so are the moves
// and the release of such a drag.
//
// Every edit goes to the store: a whole handle drag is one undo step, opened at its first
// movement (a press that does not move calls the store for nothing); a delete is one step;
// typing records none. Destroying the view while its text is edited ends the editing first,
// so an empty text is dropped. Main thread only.
class MovableItemView final : public QWidget {
    Q_OBJECT
public:
    enum class Handle { none, move, remove, fontSize, width };

    // Room around the content for the border and the handles, in pixels.
    static constexpr int kMargin = 20;
    static constexpr qreal kHandleSide = 18;
    static constexpr qreal kBorderOutset = 5;
    static constexpr int kFormatBarLift = 52;

    MovableItemView(AnnotationController& controller, const QUuid& id, TextEditingSession::IdBinding editingTextID,
                    QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~MovableItemView() override;

    const QUuid& itemID() const { return id_; }
    // The item as last published by the store (kept after it left the store).
    const AnnotationItem& item() const { return item_; }
    bool isInStore() const { return inStore_; }
    bool isSelected() const;
    bool isEditing() const;
    bool isDragging() const { return moveBase_ || fontBase_ || widthBase_; }

    const LiveItemMapping& mapping() const { return mapping_; }
    void setMapping(const LiveItemMapping& mapping);
    // Re-reads the canvas's editing id: the canvas calls it whenever that id changes.
    void editingChanged();

    // The item's frame in this view's coordinates.
    QRectF contentRect() const;
    // Whether the dashed border shows: a text being edited, a selected sticker.
    bool showsSelectionBorder() const;
    // A shown handle's frame in this view's coordinates; empty when it is not shown.
    QRectF handleRect(Handle handle) const;
    Handle handleAt(QPointF position) const;

    // The editor's inner margin on every side: the measured text is 2 × this narrower and the
    // editor 2 × this higher than it.
    static constexpr int kEditorInset = 5;

    // The in-place editor while editing, else none: Return breaks the line, Escape ends the
    // editing and clears the selection, losing the focus ends the editing.
    InPlaceTextField* editor() const { return editor_.data(); }
    // The last measured height of the edited text, in pixels.
    qreal editorHeight() const { return editorHeight_; }
    // The editor's height: max(measured + 2 × inset, 1.5 × font size).
    static qreal editorFrameHeight(qreal editorHeight, qreal fontSize);
    // The format bar while a text is selected, else none.
    AnnotationItemBar* formatBar() const { return formatBar_.data(); }

    // Delete: ends a text's editing, removes the item (one undo step), clears the selection.
    void remove();
    // A double click: edits a text that is not edited yet.
    void beginEditIfText();
    // A single click: ends another text's editing and selects the item.
    void click();
    // One step of the font size, read from the store; false when the size did not change.
    bool fontStep(AnnotationFontSize::Direction direction);

    static QString placeholderText();

signals:
    // A typeface picked in the format bar, for the texts placed next.
    void typefacePicked(vantrel::AnnotationFontFamily family, vantrel::AnnotationFontWeight weight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The editor lies under the handles' outer halves: presses there go to the handles.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AnnotationStore& store() const;
    TextEditingSession::IdBinding selection() const;
    // Antialiased and translucent, unless the panels are in the shaped form.
    bool antialiased() const;
    void paintItem(QPainter& painter) const;
    void finishTextEditing();
    // Re-reads the item, the selection and the editing id; places the view, its editor and bar.
    void refresh();
    QSizeF contentSize() const;
    void updateEditor();
    void measureEditor();
    // Both go with deleteLater: either may be the widget whose event is under way.
    void dropEditor();
    void dropFormatBar();
    void updateFormatBar();
    void placeFormatBar();
    void dragTo(QPointF global);
    void endDrag();

    AnnotationController& controller_;
    Clock& clock_;
    QUuid id_;
    TextEditingSession::IdBinding editingTextID_;
    AnnotationItem item_;
    bool inStore_ = false;
    LiveItemMapping mapping_;

    QPointer<InPlaceTextField> editor_;
    qreal editorHeight_ = 0;
    QPointer<AnnotationItemBar> formatBar_;

    Handle pressed_ = Handle::none;
    std::optional<QPointF> pressGlobal_;
    std::optional<QPointF> moveBase_;
    std::optional<qreal> fontBase_;
    std::optional<qreal> widthBase_;
    UndoGesture dragGesture_;
    UndoGesture stepGesture_;
};

} // namespace vantrel
