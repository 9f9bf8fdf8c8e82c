#pragma once

#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/screen/AnnotationStore.h"
#include "annotation/screen/LiveDrawingLayer.h"
#include "platform/Clock.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace vantrel {

class AnnotationController;
class MovableItemView;
struct AnnotationItemStyle;

// The full-screen surface of on-screen annotation that turns drags into items. It fills its
// parent; its coordinates are the canvas coordinates (origin at the top left of the screen the
// panel covers, y down).
//
// A drag does what the controller's tool says: the arrow, rectangle, ellipse and highlighter
// draw a draft from the press to the pointer (Alt bows an arrow, read from each event), the pen
// appends each pointer position; the draft enters the store at the release when it is
// meaningful (a new arrow is selected). Text, badges and stickers are placed at the release; a
// new text is edited at once, the canvas panel takes the keys (focusCanvas) and the tool
// becomes select. The select tool picks the topmost vector item under the press (texts and
// stickers have their own views) and moves it. Under the select and arrow tools a press within
// reach of a handle of the selected arrow drags that handle (the arrow tool with Alt draws a
// new arrow instead); the bend snaps straight near the chord's middle. A drag that starts in
// the toolbar's dead zone does nothing. Every drag ends text editing first.
//
// A move or a handle drag is one undo step, opened at its first movement: a press that does
// not move calls the store for nothing. No gesture outlives its drag or the view.
//
// Hovering a handle of the handled arrow publishes it and shows the open hand. Keys: Delete and
// Backspace remove the selection unless an editor has the focus; Escape ends text editing,
// then clears the selection; Ctrl+Z and Ctrl+Shift+Z undo and redo. Text editing also ends
// when the application becomes inactive.
//
// It draws the vector items and then the draft through its LiveDrawingLayer, repainting only
// what each change touches; every text and sticker has a MovableItemView above the drawing,
// stacked in store order.
//
// Main thread only.
class AnnotationCanvasView final : public QWidget {
    Q_OBJECT
public:
    // A bend dragged this close to the chord's middle, or closer, straightens the arrow: a
    // quarter of the arrow's length, within 1...this.
    static constexpr qreal kBendSnapLimit = 6;
    // The reach of a handle: a quarter of the arrow's length, within 1...this.
    static constexpr qreal kHandleSlopLimit = 11;

    explicit AnnotationCanvasView(AnnotationController& controller, QWidget* parent = nullptr,
                                  Clock& clock = Clock::system());
    ~AnnotationCanvasView() override;

    // The text being edited in place, shared with the item views.
    const std::optional<QUuid>& editingTextID() const { return editingTextID_; }
    // The item views in store order (bottom first).
    QList<MovableItemView*> itemViews() const;
    MovableItemView* itemView(const QUuid& id) const;
    // Whether this canvas has set the open-hand cursor (and will restore the arrow).
    bool ownsCursor() const { return cursorOwned_; }

    // Ends in-place text editing: a text left blank leaves the store (one undo step) and the
    // selection when it was selected.
    void finishTextEditing();
    // Removes the selected item (one undo step) and clears the selection; nothing without one.
    void deleteSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Nothing drawn shows the focus: taking or losing it repaints nothing.
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // One drag of the left button: where it started and where it was last seen.
    struct Drag {
        QPointF start;
        QPointF last;
    };

    AnnotationStore& store() const;
    TextEditingSession::IdBinding editingBinding();
    TextEditingSession::IdBinding selectionBinding();
    void setEditingTextID(const std::optional<QUuid>& id);

    // The drag, as a gesture with minimum distance 0: the press is its first change.
    void onChanged(QPointF location, Qt::KeyboardModifiers modifiers);
    void onEnded(QPointF location);
    bool dragArrowHandle(QPointF location, Qt::KeyboardModifiers modifiers);
    void applyHandleDrag(const ArrowHandleDrag& drag, QPointF translation);
    void finishHandleDrag();
    void handleSelectDrag(QPointF location);
    void placeItem(QPointF location);
    // The style of new items: the controller's.
    AnnotationItemStyle itemStyle() const;

    void hover(QPointF location);
    void setHovered(const std::optional<ArrowHandle>& handle);
    void releaseCursor();

    // Item views follow the store: one per text and sticker, stacked in store order.
    void syncItemViews();
    // The layer and the repaints follow the store and the draft.
    void storeChanged();
    void draftChanged();
    void shapedFormChanged();

    AnnotationController& controller_;
    Clock& clock_;
    std::optional<QUuid> editingTextID_;

    std::optional<Drag> drag_;
    std::optional<QPointF> moveBaseOrigin_;
    UndoGesture moveGesture_;
    UndoGesture handleGesture_;
    bool cursorOwned_ = false;

    QHash<QUuid, QPointer<MovableItemView>> views_;
    QList<QUuid> viewOrder_;

    LiveDrawingLayer layer_;
};

} // namespace vantrel
