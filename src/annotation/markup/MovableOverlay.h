#pragma once

#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/model/AnnotationItem.h"
#include "core/UndoHistory.h"
#include "platform/Clock.h"

#include <QPointF>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace vantrel {

class AnnotationDocument;
class AnnotationEditingState;

// Where the edit canvas shows document coordinates: a point p sits at (p − origin) × zoom in the
// canvas widget, origin being the top left of the visible part (the crop's, or 0, 0). The zoom
// is clamped to 0.05…8, and is 1 when it is not finite.
struct CanvasMapping {
    qreal zoom = 1;
    QPointF origin;

    static qreal clampedZoom(qreal zoom);
    qreal z() const { return clampedZoom(zoom); }
    QPointF toView(QPointF canvas) const { return (canvas - origin) * z(); }
    QPointF toCanvas(QPointF view) const { return view / z() + origin; }
};

// What the text and sticker overlays share: one child widget of the edit canvas per text item or
// sticker, over the item the canvas paints itself. It gives the item its hit area, its selection
// ring and, while the item is selected, the item bar, a sibling widget floating above it.
//
// The parent (the edit canvas, through its overlay factory) creates one overlay per item with the
// document, the item's id and the editing state it shares with the toolbar, and calls setMapping
// with its zoom and visible origin at once and whenever either changes. The overlay sizes and
// centres itself on the item (as the canvas does), follows the document and the state by itself,
// and puts its bar in the same parent. When the item leaves the document the overlay hides; the
// parent should delete it with deleteLater, as the item may leave during one of the overlay's own
// events (Return in the field, a click on the bar).
//
// A click selects; a drag of at least 2 canvas units moves the item by the pointer's distance / z,
// as one undo step with one commit at the end. Main thread only.
class MovableOverlay : public QWidget {
    Q_OBJECT
public:
    ~MovableOverlay() override;

    const QUuid& itemID() const { return id_; }
    // The item as now in the document, or none when it is gone.
    std::optional<AnnotationItem> item() const;
    bool isSelected() const;
    bool isMoving() const { return moveBase_.has_value(); }

    const CanvasMapping& mapping() const { return mapping_; }
    void setMapping(const CanvasMapping& mapping);

    // The item bar while the item is selected, else none.
    AnnotationItemBar* itemBar() const { return bar_.data(); }

    // Deletes the item (one undo step) and drops a selection of it: the bar's delete.
    virtual void remove();

    static constexpr qreal kMinimumDrag = 2;

protected:
    MovableOverlay(AnnotationDocument& document, const QUuid& id, AnnotationEditingState& state, QWidget* parent,
                   Clock& clock);

    AnnotationDocument& document() const { return document_; }
    AnnotationEditingState& state() const { return state_; }

    // Ends the in-place editing of whichever text is being edited (TextEditingSession): a text
    // left blank is removed and a selection of it dropped.
    void finishTextEditing();

    // The size of the content in widget pixels (canvas size × z), and the room kept around it for
    // the ring, in pixels.
    virtual QSizeF contentSize(const AnnotationItem& item) const = 0;
    virtual int chromeMargin() const { return 5; }
    // How far above the content's top the bar's top sits, in pixels.
    virtual int barLift() const = 0;
    virtual AnnotationItemBar::Values barValues(const AnnotationItem& item) const = 0;
    virtual AnnotationItemBar::Actions barActions();
    // Whether a drag may move the item now.
    virtual bool canDrag() const { return true; }
    virtual void clicked() = 0;
    virtual void doubleClicked() {}
    // After the document or the state changed: the subclass brings its own parts up to date.
    virtual void refreshContent(const AnnotationItem&) {}

    // Re-reads the item and state, places the overlay and its bar.
    void refresh();
    QRectF contentRect() const;
    // One size step of the item, read from the document; false when it did not change.
    bool stepFontSize(AnnotationFontSize::Direction direction);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the bar lives: the viewport of the scroll area the canvas sits in, so that it is not
    // cut off at the image's edges; the canvas itself outside one.
    QWidget* barHost() const;
    void placeBar();
    void dropBar();
    // Starts following a left press; false (and the event ignored) for another button.
    bool beginPress(QMouseEvent* event);
    void endDrag();

    AnnotationDocument& document_;
    QUuid id_;
    AnnotationEditingState& state_;
    Clock& clock_;
    CanvasMapping mapping_;
    QPointer<AnnotationItemBar> bar_;

    std::optional<QPointF> pressGlobal_;
    bool dragging_ = false;
    bool doubleClickPress_ = false;
    std::optional<QPointF> moveBase_;
    // The continuous edits under way: the drag's, from its first move to its end, and the held
    // size button's, from its press to its release. Dropped with the overlay.
    UndoGesture dragEdit_;
    UndoGesture stepEdit_;
};

} // namespace vantrel
