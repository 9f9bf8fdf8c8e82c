#pragma once

#include "annotation/markup/EditCanvasDrafts.h"
#include "annotation/markup/EditCanvasOverlays.h"
#include "annotation/markup/EditCanvasPainter.h"
#include "annotation/markup/HandleEmphasis.h"
#include "annotation/model/AnnotationItem.h"
#include "core/UndoHistory.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

class AnnotationDocument;
class AnnotationEditingState;
class BendHandleLabel;
struct ArrowHandleReach;

// The surface on which one annotation document is edited over its base image: the markup window
// and the stitch tray both place it, inside a ZoomableCanvas. It owns neither the document nor the
// editing state; it reads both, changes the document only through its operations and writes the
// state (selection, text being edited, crop draft, bend count, and the tool when a text is placed).
//
// The canvas routes the pointer and the keys into drawing, moving, the arrow handles, text
// placement and the crop draft; its EditCanvasPainter paints what the document, the state and
// the drafts show. Texts and stickers get their hit areas, rings, bars and in-place field from
// child overlays made by the overlay factory; the "Drag to bend" label lies above them. A hover
// change repaints only around the handles.
//
// Zoom: the enclosing ZoomableCanvas sets the property "canvasZoom"; z is it clamped to
// 0.05…8 (1 when not finite). Document coordinates never depend on the zoom or the crop: with v
// the visible rectangle (the document's crop, or the whole canvas), a document point p sits at
// (p − v.min) × z in the widget, and the widget is v.size × z (the container lays it out; alone it
// sizes itself). Outlines, handles, hit slops and labels are sized n / z so they keep their size
// on screen. Only the exposed part is painted.
//
// Main thread only.
class AnnotationEditCanvas final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double canvasZoom READ canvasZoom WRITE setCanvasZoom NOTIFY canvasZoomChanged)
public:
    // Makes the child overlay of one text or sticker item; by default a MovableText or a
    // MovableSticker. The canvas owns the widget, keeps the overlays in the items' order and
    // deletes an overlay (later) when its item goes. A MovableOverlay gets the canvas's mapping
    // at once and whenever the zoom or the crop changes, and places itself; any other widget is
    // moved so that its centre lies on the item's first point, again whenever the item, the zoom
    // or the crop changes or it resizes itself. Return nullptr for no overlay; an empty factory
    // places none.
    using OverlayFactory = std::function<QWidget*(AnnotationEditCanvas& canvas, const QUuid& itemID)>;

    // `image` may be null (no backdrop, no blur preview). `size` is the canvas size in document
    // units.
    AnnotationEditCanvas(const QImage& image, QSizeF size, AnnotationDocument& document, AnnotationEditingState& state,
                         QWidget* parent = nullptr);
    ~AnnotationEditCanvas() override;

    AnnotationDocument& document() const { return document_; }
    AnnotationEditingState& editingState() const { return state_; }
    QSizeF canvasSize() const { return size_; }
    const QImage& image() const { return image_; }
    void setImage(const QImage& image);

    double canvasZoom() const { return canvasZoom_; }
    void setCanvasZoom(double zoom);
    // The zoom in use: canvasZoom clamped to 0.05…8, 1 when not finite.
    qreal zoom() const;
    // The crop, or the whole canvas.
    QRectF visibleRect() const;
    // Document point ↔ widget point.
    QPointF mapFromDocument(QPointF point) const;
    QPointF mapToDocument(QPointF widgetPoint) const;

    void setOverlayFactory(OverlayFactory factory);
    // The overlay of an item, or nullptr.
    QWidget* overlay(const QUuid& itemID) const;

    // Ends in-place text editing and selects the select tool: Escape, and a right click over the
    // canvas (the window's right-click catcher calls it).
    void returnToSelectTool();

    // What the drawing shows of the canvas's own state; tests and the window read it.
    const std::optional<AnnotationItem>& draft() const { return drafts_.draft(); }
    const std::optional<QRectF>& redactionDraft() const { return drafts_.redactionDraft(); }
    std::optional<ArrowHandle> hoveredHandle() const { return hoveredHandle_; }
    const std::optional<ArrowHandleDrag>& handleDrag() const { return handleDrag_; }
    bool hasPixelatedPreview() const { return painter_.hasPixelatedPreview(); }
    // How far a handle is drawn highlighted, 0…1: it eases to 1 when the handle becomes the
    // hovered or dragged one and back to 0 after (at once with reduced motion).
    qreal handleEmphasis(ArrowHandle handle) const { return emphasis_->value(handle); }
    // The "Drag to bend" label (a child, shown only while the bend handle is hovered).
    QWidget* bendHandleLabel() const;

    QSize sizeHint() const override;

signals:
    void canvasZoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Drag {
        QPointF start;
        QPointF current;
        Qt::KeyboardModifiers modifiers;
        QPointF translation() const { return current - start; }
        // Exactly no movement (a plain click).
        bool isStill() const { return current.x() == start.x() && current.y() == start.y(); }
    };

    // Drag handling.
    void onChanged(const Drag& drag);
    void onEnded(const Drag& drag);
    // Ends the running drag where it stands: an opened gesture is closed as a release would close
    // it (its one undo step, one commit), the drafts, the item move and the handle drag are
    // dropped, and the rest of the drag is ignored until the button goes up.
    void abandonDrag();
    void handleSelectDrag(const Drag& drag);
    bool handleArrowHandleDrag(const Drag& drag);
    void openGesture();
    void closeGesture();
    void applyHandleDrag(const ArrowHandleDrag& handleDrag, QPointF translation);
    void finishHandleDrag(QPointF location);
    std::optional<ArrowHandleDrag> arrowHandleHit(QPointF point) const;
    void setHovered(std::optional<ArrowHandle> handle);
    void releaseCursor();
    std::optional<std::pair<QUuid, QPointF>> hitTest(QPointF point) const;
    void refreshPixelatedPreview();
    void endTextEditing();
    // The current tool shows and drags the selected arrow's handles (select, arrow).
    bool handlesArrows() const;
    std::optional<AnnotationItem> handledArrow() const;
    // The handles' reach at the current zoom: 11 and 6 screen points at most.
    ArrowHandleReach handleReach() const;
    std::optional<ArrowHandle> highlightedHandle() const;
    static qreal chord(const AnnotationItem& item);
    // The document ↔ widget mapping at the current zoom and crop.
    CanvasMapping mapping() const;

    // Repaints only around the selected arrow's handles (a hover change alters nothing else).
    void updateHandles();

    // Overlays and label.
    void syncOverlays();
    void placeOverlays();
    void updateBendLabel();
    void updateGeometryForZoom();

    QImage image_;
    QSizeF size_;
    AnnotationDocument& document_;
    AnnotationEditingState& state_;
    double canvasZoom_ = 1;

    EditCanvasDrafts drafts_;
    std::optional<QPointF> moveBase_;
    std::optional<ArrowHandleDrag> handleDrag_;
    std::optional<ArrowHandle> hoveredHandle_;
    bool cursorOwned_ = false;
    HandleEmphasis* emphasis_ = nullptr;
    // The move or handle drag under way, from its first change to its end.
    UndoGesture gesture_;
    std::optional<Drag> drag_;
    // A drag was abandoned while the button was held: its remaining moves and release are ignored.
    bool dragAbandoned_ = false;
    bool hadRedactions_ = false;

    EditCanvasPainter painter_;

    EditCanvasOverlays overlays_;
    BendHandleLabel* bendLabel_ = nullptr;
};

} // namespace vantrel
