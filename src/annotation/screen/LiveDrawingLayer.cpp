/*
 * Keeps the committed vector items rendered in an image, so that a repaint during drawing copies
 * pixels instead of redrawing each item. setItems and setDraft compare the new state with the last
 * one and return the canvas area to repaint; setItems also records that area as stale in the
 * image. paint first refreshes the stale parts through ensureLayer, then copies the exposed parts
 * and draws the draft over them. Erasing and redrawing both rely on paintedBounds, so an item that
 * drew beyond its bounds would leave traces behind.
 */
#include "annotation/screen/LiveDrawingLayer.h"

#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/ShapedPainting.h"
#include "core/Finite.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// A long pen stroke is drawn only where it meets the area being painted.
constexpr qsizetype kCulledPenPoints = 64;
// Room for antialiased edges around a stroke's geometric outline.
constexpr qreal kEdgeRoom = 2;
// A dirty region of more rectangles than this is repainted as its bounding rectangle.
constexpr int kMostDirtyRects = 16;

// How far a drawn item reaches beyond its points: half its stroke, an arrow's head.
qreal strokeReach(const AnnotationItem& item)
{
    // A negative, infinite or NaN width counts as 0, so it cannot spoil the bounds.
    const qreal width = std::isfinite(item.lineWidth) ? std::max<qreal>(0, item.lineWidth) : 0;
    switch (item.kind) {
    case AnnotationKind::arrow:
        return AnnotationDrawing::arrowHeadLength(width) + width / 2 + kEdgeRoom;
    case AnnotationKind::highlighter:
        return AnnotationDrawing::highlighterWidth(item.lineWidth) / 2 + kEdgeRoom;
    default:
        // A width of 6 reaches 6 / 2 + 2 = 5 beyond the points on each side.
        return width / 2 + kEdgeRoom;
    }
}

// Bounds of the finite points from index `from` on; null when there are none. The start index lets
// setDraft measure just the new end of a stroke.
QRectF pointBounds(const QList<QPointF>& points, qsizetype from = 0)
{
    qreal left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < points.size(); ++i) {
        const QPointF p = points[i];
        if (!isFinite(p))
            continue;
        // The first finite point sets all four edges; starting from the zeros would pull the
        // origin into every result.
        if (!any) {
            left = right = p.x();
            top = bottom = p.y();
            any = true;
            continue;
        }
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

QRectF grown(const QRectF& rect, qreal by)
{
    // A null rectangle stays null, so an item without points does not grow into a small square at
    // the origin.
    return rect.isNull() ? rect : rect.adjusted(-by, -by, by, by);
}

// Draws a vector item; a long, solid, opaque pen stroke only along its stretches that come
// near `area`, which leaves the pixels inside `area` as the whole stroke would.
void drawVector(QPainter& painter, const AnnotationItem& item, const QRectF& area, bool antialiased)
{
    // Cutting a stroke into stretches shows in other styles: a dash pattern would start again with
    // each stretch, and translucent stretches would darken where their ends overlap.
    if (item.kind != AnnotationKind::pen || item.points.size() < kCulledPenPoints
        || item.lineStyle != AnnotationLineStyle::solid || item.color.alpha < 1) {
        drawAnnotationVector(painter, item, antialiased);
        return;
    }
    // Widened by the stroke's reach, so a segment that runs outside the area but whose edge
    // extends into it still counts.
    const QRectF near = grown(area, strokeReach(item));
    AnnotationItem run = item;
    run.points.clear();
    const auto flush = [&] {
        if (run.points.size() >= 2)
            drawAnnotationVector(painter, run, antialiased);
        run.points.clear();
    };
    for (qsizetype i = 1; i < item.points.size(); ++i) {
        const QPointF a = item.points[i - 1];
        const QPointF b = item.points[i];
        // Compares bounding boxes, so a diagonal segment may be drawn although it just misses the
        // area. That costs time but loses no pixels.
        const bool meets = std::max(a.x(), b.x()) >= near.left() && std::min(a.x(), b.x()) <= near.right()
                           && std::max(a.y(), b.y()) >= near.top() && std::min(a.y(), b.y()) <= near.bottom();
        if (!meets) {
            flush();
            continue;
        }
        // Neighbouring segments share a point, so only the first of a run adds both ends: if
        // segments 3-4 and 4-5 meet the area, the run is the points 3, 4, 5 and is drawn as one
        // joined line.
        if (run.points.isEmpty())
            run.points.append(a);
        run.points.append(b);
    }
    flush();
}

// The repaint area of a rectangle in canvas coordinates.
QRect pixelArea(const QRectF& rect)
{
    if (rect.isNull() || !std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.bottom()))
        return {};
    // Rounds outward, so partly covered pixels are included: a span from 10.2 to 20.7 becomes 10
    // to 21.
    return rect.toAlignedRect();
}

QList<QRect> rectsOf(const QRegion& region)
{
    if (region.rectCount() > kMostDirtyRects)
        return {region.boundingRect()};
    return QList<QRect>(region.begin(), region.end());
}

} // namespace

QRectF LiveDrawingLayer::paintedBounds(const AnnotationItem& item)
{
    return grown(pointBounds(item.points), strokeReach(item));
}

QRect LiveDrawingLayer::setItems(const QList<AnnotationItem>& items, const QRect& canvas)
{
    // Maps each drawn item's id to its old index. Matched entries are taken out below, so those
    // left at the end are the items that disappeared.
    QHash<QUuid, qsizetype> before;
    for (qsizetype i = 0; i < drawn_.size(); ++i)
        before.insert(drawn_[i].item.id, i);
    QList<Drawn> now;
    QRectF dirty;
    // Old indexes in the new order. Removing B from A, B, C gives 0, 2, still sorted; swapping B
    // and C gives 0, 2, 1, which means the stacking changed.
    QList<qsizetype> keptOrder;
    for (const AnnotationItem& item : items) {
        if (!isDrawnKind(item.kind))
            continue;
        const qsizetype was = before.value(item.id, -1);
        if (was >= 0) {
            const Drawn& old = drawn_[was];
            keptOrder.append(was);
            before.remove(item.id);
            if (old.item == item) {
                now.append(old);
                continue;
            }
            // A changed item dirties its old place as well as its new one; otherwise its former
            // pixels would stay in the image.
            dirty |= old.bounds;
        }
        now.append(Drawn{item, paintedBounds(item)});
        dirty |= now.constLast().bounds;
    }
    for (const qsizetype gone : std::as_const(before))
        dirty |= drawn_[gone].bounds;
    // Items that changed places repaint wholly.
    if (!std::is_sorted(keptOrder.begin(), keptOrder.end()))
        dirty = QRectF(canvas);
    drawn_ = std::move(now);
    // The stale area adds up over several calls until the next paint, while the caller gets only
    // this call's share.
    const QRect area = pixelArea(dirty) & canvas;
    if (!area.isEmpty())
        layerDirty_ += area;
    return area;
}

QRect LiveDrawingLayer::setDraft(const std::optional<AnnotationItem>& draft, const QRect& canvas)
{
    QRectF dirty;
    QRectF bounds;
    // Of the points already shown, only the last is compared. A pen draft under the same id must
    // therefore only append; a change to an earlier point would not be repainted here.
    const bool grows = shownDraft_ && draft && draft->id == shownDraft_->id && draft->kind == AnnotationKind::pen
                       && shownDraft_->kind == AnnotationKind::pen && draft->color == shownDraft_->color
                       && draft->lineWidth == shownDraft_->lineWidth && draft->lineStyle == shownDraft_->lineStyle
                       && draft->points.size() > shownDraft_->points.size() && !shownDraft_->points.isEmpty()
                       && draft->points[shownDraft_->points.size() - 1] == shownDraft_->points.constLast();
    // With 10 points shown and 13 now, measuring starts at index 9, the last shown point, so the
    // segment joining old and new is included.
    if (grows) {
        // Only the new stretch of a growing pen stroke is painted.
        dirty = grown(pointBounds(draft->points, shownDraft_->points.size() - 1), strokeReach(*draft));
        bounds = shownDraftBounds_ | dirty;
    } else {
        bounds = draft ? paintedBounds(*draft) : QRectF();
        // The old bounds are included to erase the previous draft; with no new draft they are all
        // there is to repaint.
        dirty = shownDraftBounds_ | bounds;
    }
    shownDraft_ = draft;
    shownDraftBounds_ = bounds;
    return pixelArea(dirty) & canvas;
}

void LiveDrawingLayer::drawItem(QPainter& painter, const AnnotationItem& item, const QRectF& bounds, const QRect& clip,
                                bool shaped)
{
    const QRect area = pixelArea(bounds) & clip;
    if (area.isEmpty())
        return;
    if (shaped) {
        // Opaque pixels only; a highlighter shows the screen through a stipple of its opacity.
        const auto fill = item.kind == AnnotationKind::highlighter ? ShapedPainting::Fill::stipple
                                                                   : ShapedPainting::Fill::opaque;
        ShapedPainting::paintFlattened(painter, area, fill,
                                       [&](QPainter& layer) { drawVector(layer, item, QRectF(area), false); });
        return;
    }
    painter.save();
    // Without the clip, redrawing an item for one stale part would also blend it again over its
    // pixels outside that part, darkening soft edges and translucent strokes.
    painter.setClipRect(area);
    drawVector(painter, item, QRectF(area), true);
    painter.restore();
}

void LiveDrawingLayer::ensureLayer(QSize size, qreal ratio, bool shaped)
{
    const QRect canvas(QPoint(0, 0), size);
    // The image holds device pixels: a canvas of 800 by 600 at a ratio of 1.5 needs 1200 by 900.
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (layer_.size() != pixels || layerShaped_ != shaped) {
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(ratio);
        layerShaped_ = shaped;
        // A new QImage has undefined contents, so the whole canvas is marked stale to be cleared
        // and redrawn below.
        layerDirty_ = canvas;
    }
    if (layerDirty_.isEmpty() || layer_.isNull())
        return;
    QPainter painter(&layer_);
    for (const QRect& dirty : rectsOf(layerDirty_)) {
        const QRect area = dirty & canvas;
        // Source mode replaces pixels with transparency; painting transparent over them in the
        // normal mode would leave the old drawing in place.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Every item touching the cleared area is redrawn, changed or not, in list order so that
        // later items stay on top.
        for (const Drawn& drawn : std::as_const(drawn_))
            if (drawn.bounds.intersects(QRectF(area)))
                drawItem(painter, drawn.item, drawn.bounds, area, shaped);
    }
    layerDirty_ = QRegion();
}

void LiveDrawingLayer::paint(QPainter& painter, const QRegion& exposed, QSize size, qreal ratio, bool shaped)
{
    ensureLayer(size, ratio, shaped);
    const QRect canvas(QPoint(0, 0), size);
    const qreal layerRatio = layer_.devicePixelRatio();
    for (const QRect& part : rectsOf(exposed)) {
        const QRect area = part & canvas;
        if (area.isEmpty())
            continue;
        // The source is in image pixels and the target in canvas units: at a ratio of 2, an area
        // at (10, 20) of 30 by 40 is read from (20, 40) as 60 by 80.
        const QRectF source(QPointF(area.topLeft()) * layerRatio, QSizeF(area.size()) * layerRatio);
        painter.drawImage(QRectF(area), layer_, source);
        // The draft lies above every committed item.
        if (shownDraft_ && shownDraftBounds_.intersects(QRectF(area)))
            drawItem(painter, *shownDraft_, shownDraftBounds_, area, shaped);
    }
}

} // namespace vantrel
