#pragma once

#include "annotation/markup/ItemRasterCache.h"
#include "annotation/model/AnnotationItem.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <functional>
#include <optional>

class QPainter;

namespace vantrel {

class AnnotationDocument;
class AnnotationEditingState;

// What one paint of the markup canvas shows: the canvas's document, state and drafts as they
// stand, with its zoom and visible rectangle.
struct EditCanvasScene {
    const AnnotationDocument& document;
    const AnnotationEditingState& state;
    // May be null (no backdrop).
    const QImage& image;
    // The canvas size in document units.
    QSizeF size;
    // The zoom in use and the visible rectangle (the crop, or the whole canvas).
    qreal zoom = 1;
    QRectF visible;
    const std::optional<AnnotationItem>& draft;
    const std::optional<QRectF>& redactionDraft;
    // The arrow whose handles show, the handle being dragged, and how far each handle is drawn
    // highlighted (0…1).
    std::optional<AnnotationItem> handledArrow;
    std::optional<ArrowHandle> draggedHandle;
    std::array<qreal, 3> emphasis{};
};

// Paints the markup canvas, bottom first: the backdrop, the blur rectangles, the vector items and
// the item being drawn, the selection outline with the selected arrow's handles, the crop
// overlay, then the texts and stickers through the same function the flattening uses, so what
// is seen is what is saved (the text being edited is its field's to show, an empty text's
// placeholder its overlay's). Each item is kept as painted at the current zoom, so a repaint
// copies pixels. Outlines and handles are sized n / z so they keep their size on screen. Only
// the exposed part is painted.
//
// Main thread only.
class EditCanvasPainter {
public:
    // The bend diamond's half-diagonal: min(max(chord / 4, 1), b / z), b going from 7.5 at rest
    // to 10.125 highlighted with the emphasis.
    static qreal bendHalfDiagonal(qreal chord, qreal emphasis, qreal zoom);

    // Paints the part of the canvas under `exposedPixels` (widget pixels).
    void paint(QPainter& painter, const QRect& exposedPixels, const EditCanvasScene& scene);
    // The blur rectangles show the image pixelated when it is `wanted` (the document has some,
    // or the blur tool is in use) and there is an image; else a placeholder colour.
    void refreshPixelatedPreview(const QImage& image, QSizeF size, bool wanted);
    bool hasPixelatedPreview() const { return pixelatedPreview_.has_value(); }
    // Forgets the rasters of the items `keep` refuses (they left the document).
    void retain(const std::function<bool(const QUuid& id)>& keep) { rasters_.retain(keep); }

private:
    void drawRedactions(QPainter& painter, const EditCanvasScene& scene);
    void drawSelection(QPainter& painter, const EditCanvasScene& scene);
    void drawArrowHandles(QPainter& painter, const AnnotationItem& arrow, const EditCanvasScene& scene);
    void drawCropDraft(QPainter& painter, const EditCanvasScene& scene);
    void drawTextsAndStickers(QPainter& painter, const QRectF& exposed, const EditCanvasScene& scene);
    // One item from its raster (made or remade as needed), or directly when too large for one.
    void drawItem(QPainter& painter, const AnnotationItem& item, const QRectF& exposed, const EditCanvasScene& scene);

    // Items as last painted: a repaint copies their pixels.
    ItemRasterCache rasters_;
    std::optional<QImage> pixelatedPreview_;
};

} // namespace vantrel
