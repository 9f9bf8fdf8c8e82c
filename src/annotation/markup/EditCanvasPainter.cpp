/*
 * Paints the markup canvas from back to front: image, redactions, vector items, the running draft,
 * the selection with its arrow handles, the crop and at last texts and stickers. paint() first
 * sets the painter to document units, so the drawing methods take item coordinates as they are and
 * divide by the zoom where a size should stay constant on screen. Finished items go through
 * rasters_, which gets their bounds and a paint callback. The pixelated preview is prepared apart
 * from painting, by refreshPixelatedPreview().
 */
#include "annotation/markup/EditCanvasPainter.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationFlattening.h"
#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/PanelStyle.h"
#include "ui/theme/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

QColor white(qreal opacity)
{
    return PanelStyle::withAlpha(Qt::white, opacity);
}

// A pen `width` canvas units wide dashed in canvas units.
QPen dashedPen(const QColor& color, qreal width, std::initializer_list<qreal> dashes)
{
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dash lengths in pen widths, hence the division: {6, 3} with a pen of 1.5 becomes
    // {4, 2}. The width must not be zero.
    QList<qreal> pattern;
    for (const qreal dash : dashes)
        pattern.append(dash / width);
    pen.setDashPattern(pattern);
    return pen;
}

QPen solidPen(const QColor& color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Where a vector item can leave ink: its points' bounds grown past the widest stroke (a
// highlighter's 4 × width) and the arrow head's reach. A width that is not a number reaches 64.
QRectF inkBounds(const AnnotationItem& item)
{
    const qreal width = std::isfinite(item.lineWidth) ? std::max<qreal>(item.lineWidth, 0) : 64;
    // A negative width counts as 0, so the reach is at least 2.
    const qreal reach = std::max({AnnotationDrawing::highlighterWidth(width), AnnotationDrawing::arrowHeadLength(width),
                                  width})
                        + 2;
    return item.boundingRect().adjusted(-reach, -reach, reach, reach);
}

// min(max(chord / 4, 1), n / z): the arrow handles' sizes.
qreal handleRadius(qreal zoom, qreal chord, qreal n)
{
    // On a long arrow the screen limit decides, on a short one the chord: with n = 5 and zoom 2 a
    // chord of 100 gives 2.5, a chord of 8 gives 2. The limit also wins over the minimum of 1, so
    // zoom 10 gives 0.5.
    return std::min(std::max(chord / 4, 1.0), n / zoom);
}

} // namespace

qreal EditCanvasPainter::bendHalfDiagonal(qreal chord, qreal emphasis, qreal zoom)
{
    // The screen limit grows from 7.5 pixels at rest to 10.125 at full emphasis. At zoom 1 without
    // emphasis a chord of 100 gives 7.5 and a chord of 20 gives 5.
    return std::min(std::max(chord * 0.25, 1.0), (7.5 + 2.625 * emphasis) / zoom);
}

void EditCanvasPainter::refreshPixelatedPreview(const QImage& image, QSizeF size, bool wanted)
{
    // paint() does not rebuild the preview, so this has to run again when the image or its size
    // changes. Without a preview, redactions are filled with the placeholder colour.
    if (!image.isNull() && size.width() > 0 && wanted)
        pixelatedPreview_ = AnnotationBaker::pixelatedPreview(image, size);
    else
        pixelatedPreview_.reset();
}

void EditCanvasPainter::paint(QPainter& painter, const QRect& exposedPixels, const EditCanvasScene& scene)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal z = scene.zoom;
    const QRectF v = scene.visible;
    painter.scale(z, z);
    // Qt applies the later call to a point first, so a point moves by the visible origin and is
    // then scaled: with the origin at (10, 20) and zoom 2, (15, 20) lands on pixel (10, 0).
    painter.translate(-v.topLeft());
    // The exposed part, in document units: the one part worth drawing.
    const QRectF exposed = painter.transform().inverted().mapRect(QRectF(exposedPixels)).intersected(v);
    painter.setClipRect(exposed);

    if (!scene.image.isNull() && !scene.size.isEmpty()) {
        // Only the exposed part of the image, so a high zoom resamples a small source.
        const qreal sx = scene.image.width() / scene.size.width();
        const qreal sy = scene.image.height() / scene.size.height();
        const QRectF target = exposed.intersected(QRectF(QPointF(0, 0), scene.size));
        if (!target.isEmpty()) {
            // The factors are image pixels per document unit. An image 2000 pixels wide over 1000
            // units has 2, so a target at x = 100 that is 50 wide reads 100 pixels from x = 200.
            const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, scene.image, source);
            painter.restore();
        }
    }
    // Redactions come before the items, so they cover the image but not the annotations on it.
    drawRedactions(painter, scene);
    for (const AnnotationItem& item : scene.document.items()) {
        if (isDrawnKind(item.kind))
            drawItem(painter, item, exposed, scene);
    }
    if (scene.draft)
        drawAnnotationVector(painter, *scene.draft);
    drawSelection(painter, scene);
    drawCropDraft(painter, scene);
    // Coming last puts texts and stickers above the vector items, whatever their order in the
    // document, and above the crop's dimming.
    drawTextsAndStickers(painter, exposed, scene);
}

void EditCanvasPainter::drawRedactions(QPainter& painter, const EditCanvasScene& scene)
{
    QList<QRectF> rects;
    for (const RedactionRect& redaction : scene.document.redactions())
        rects.append(redaction.rect);
    // The rectangle being dragged is handled like a finished redaction, so it looks the same
    // before and after the release.
    if (scene.redactionDraft)
        rects.append(*scene.redactionDraft);
    const QRectF canvas(QPointF(0, 0), scene.size);
    for (const QRectF& rect : std::as_const(rects)) {
        painter.save();
        // Intersecting keeps the clip to the exposed part, which the default mode would replace;
        // the restore at the end of each round takes this rectangle's clip off again.
        painter.setClipRect(rect.normalized(), Qt::IntersectClip);
        if (pixelatedPreview_) {
            // Only the part of the preview under the rectangle is resampled.
            const QRectF target = rect.normalized().intersected(canvas);
            // The scale comes from the preview's own size, which need not be that of the image.
            const qreal sx = pixelatedPreview_->width() / scene.size.width();
            const qreal sy = pixelatedPreview_->height() / scene.size.height();
            painter.drawImage(target, *pixelatedPreview_,
                              QRectF(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy));
        } else {
            painter.fillRect(rect, AnnotationDrawing::blurPlaceholderColor());
        }
        painter.restore();
    }
}

void EditCanvasPainter::drawSelection(QPainter& painter, const EditCanvasScene& scene)
{
    const auto& selected = scene.state.selectedID();
    if (!selected)
        return;
    std::optional<QRectF> outline;
    // The id may belong to an item or to a redaction. A selected text or sticker is found as an
    // item but is not a drawn kind, so it gets no outline here.
    const auto item = scene.document.item(*selected);
    if (item && isDrawnKind(item->kind)) {
        outline = item->boundingRect();
    } else if (!item) {
        for (const RedactionRect& redaction : scene.document.redactions()) {
            if (redaction.id == *selected) {
                outline = redaction.rect.adjusted(-3, -3, 3, 3);
                break;
            }
        }
    }
    if (!outline)
        return;
    const qreal z = scene.zoom;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    const QPainterPath path = continuousRoundedRect(*outline, 3);
    // Two-tone dashes: dark ones in the gaps of the white ones, so that the outline also
    // shows on white.
    QPen gaps = dashedPen(PanelStyle::withAlpha(Qt::black, 0.85), 1 / z, {3, 5});
    // Both patterns repeat after 8 units. Starting 3 units in skips the dark dash, so the dark
    // pattern opens with its gap of 5 and its dash covers 5 to 8, just where the white pattern has
    // its gap.
    gaps.setDashOffset(3 * z); // in pen widths: the dark dashes start where the white ones end
    painter.setPen(gaps);
    painter.drawPath(path);
    painter.setPen(dashedPen(white(0.85), 1 / z, {5, 3}));
    painter.drawPath(path);
    painter.restore();
    // Runs after the restore and over the outline, and only when the arrow offered for handles is
    // the selected one.
    if (const auto& arrow = scene.handledArrow; arrow && arrow->id == *selected)
        drawArrowHandles(painter, *arrow, scene);
}

void EditCanvasPainter::drawArrowHandles(QPainter& painter, const AnnotationItem& arrow, const EditCanvasScene& scene)
{
    const qreal z = scene.zoom;
    // The arrow must have at least two points, since at() does not accept a missing index.
    const QPointF p0 = arrow.points.at(0);
    const QPointF p1 = arrow.points.at(1);
    const qreal length = distance(p0, p1);
    const QPointF middle = (p0 + p1) / 2;
    const auto control = AnnotationCurve::controlPoint(arrow.points);
    // The point halfway along the quadratic curve, which lies on the drawn arrow while the control
    // point does not: with ends (0, 0) and (100, 0) and control (50, 40) it is (50, 20).
    const QPointF q = control ? 0.25 * p0 + 0.5 * *control + 0.25 * p1 : middle;
    const QColor& accent = EditorTheme::playhead();

    painter.save();
    painter.setBrush(Qt::NoBrush);
    // While the bend is dragged, the chord and a circle at its middle mark where the handle sits
    // on a straight arrow.
    if (scene.draggedHandle == ArrowHandle::bend) {
        painter.setPen(dashedPen(white(0.35), 1.5 / z, {3 / z, 3 / z}));
        painter.drawLine(p0, p1);
        const qreal r = handleRadius(scene.zoom, length, 6);
        painter.setPen(solidPen(white(0.5), 1.5 / z));
        painter.drawEllipse(middle, r, r);
    }

    // A highlighted handle (emphasis 1) is larger, haloed and rimmed wider; the emphasis eases
    // between the two looks.
    for (const auto& [handle, point] : {std::pair(ArrowHandle::start, p0), std::pair(ArrowHandle::end, p1)}) {
        // The handle's enum value is the index, so the order of ArrowHandle and that of the
        // emphasis values must agree.
        const qreal e = scene.emphasis[static_cast<std::size_t>(handle)];
        const qreal r = handleRadius(scene.zoom, length, 5 + 1.75 * e);
        if (e > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(solidPen(white(0.32 * e), 2 / z));
            painter.drawEllipse(point, r + 3 / z, r + 3 / z);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(point, r, r);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(solidPen(accent, (1.5 + 0.5 * e) / z));
        painter.drawEllipse(point, r, r);
    }

    const qreal e = scene.emphasis[static_cast<std::size_t>(ArrowHandle::bend)];
    const qreal h = bendHalfDiagonal(length, e, z);
    // The bend handle of a straight arrow is fainter and becomes full with emphasis: at e = 0.5
    // its opacity is 0.55 + 0.45 × 0.5 = 0.775.
    const qreal resting = control ? 1 : 0.55;
    const qreal opacity = resting + (1 - resting) * e;
    const qreal rim = 1.5 + 0.5 * e;
    if (e > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(solidPen(white(0.32 * e), 2 / z));
        painter.drawPath(arrowBendDiamond(q, h + 3 / z));
    }
    painter.setBrush(PanelStyle::withAlpha(accent, opacity));
    painter.setPen(solidPen(white(opacity), rim / z));
    painter.drawPath(arrowBendDiamond(q, h));
    // z * h is the half diagonal in screen pixels, and below 6.5 the glyph is left out. A chord of
    // 10 at zoom 2 gives h = 2.5, so 5 pixels and a bare diamond.
    if (z * h >= 6.5) {
        QPen pen(white(opacity), std::min(0.16 * h, 1.2 / std::max(z, 0.0001)), Qt::SolidLine, Qt::RoundCap,
                 Qt::MiterJoin);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen);
        painter.drawPath(arrowBendGlyph(q, h));
    }
    painter.restore();
}

void EditCanvasPainter::drawCropDraft(QPainter& painter, const EditCanvasScene& scene)
{
    const auto& crop = scene.state.cropDraft();
    // The crop draft lives in the editing state and may still be set while another tool is active;
    // it is drawn for the crop tool alone.
    if (scene.state.tool() != AnnotationEditTool::crop || !crop)
        return;
    painter.save();
    QPainterPath dimmed;
    // With the odd-even rule the area inside both rectangles stays unfilled, so the dimming leaves
    // the crop itself clear.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(QRectF(QPointF(0, 0), scene.size));
    dimmed.addRect(*crop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelStyle::withAlpha(Qt::black, 0.45));
    painter.drawPath(dimmed);
    painter.setBrush(Qt::NoBrush);
    // This pen is measured in document units, so it grows with the zoom, unlike the selection
    // outline with its 1 / z.
    painter.setPen(dashedPen(Qt::white, 1.5, {6, 3}));
    painter.drawRect(*crop);
    painter.restore();
}

void EditCanvasPainter::drawTextsAndStickers(QPainter& painter, const QRectF& exposed, const EditCanvasScene& scene)
{
    const auto& editing = scene.state.editingTextID();
    for (const AnnotationItem& item : scene.document.items()) {
        if (item.kind == AnnotationKind::sticker)
            drawItem(painter, item, exposed, scene);
        // The edited text is its field's to show, and an empty one shows nothing here: its
        // overlay shows the placeholder.
        else if (item.kind == AnnotationKind::text && item.id != editing && !item.text.isEmpty())
            drawItem(painter, item, exposed, scene);
    }
}

void EditCanvasPainter::drawItem(QPainter& painter, const AnnotationItem& item, const QRectF& exposed,
                                 const EditCanvasScene& scene)
{
    const bool overlay = !isDrawnKind(item.kind);
    const auto paint = [&](QPainter& target) {
        if (overlay)
            drawAnnotationOverlay(target, item, scene.size.width());
        else
            drawAnnotationVector(target, item);
    };
    // Passed as a callable, so a text is laid out or a sticker measured only if rasters_ asks for
    // the bounds.
    const auto bounds = [&] {
        if (!overlay)
            return inkBounds(item);
        // The view's box grown by a margin for glyph overhangs.
        const QSizeF box = item.kind == AnnotationKind::sticker
                               ? annotationStickerView(item).size(*painter.device())
                               : annotationTextLayout(item, *painter.device(), scene.size.width()).size();
        // A font size of 20 gives a margin of 0.3 × 20 + 4 = 10; one that is not finite counts as
        // 0 and leaves 4.
        const qreal pad = 0.3 * (std::isfinite(item.fontSize) ? std::abs(item.fontSize) : 0) + 4;
        // The box is centred on the first point, so a text or sticker must have one.
        return QRectF(item.points[0] - QPointF(box.width(), box.height()) / 2, box).adjusted(-pad, -pad, pad, pad);
    };
    rasters_.draw(painter, item, exposed, scene.zoom, scene.visible.topLeft(), bounds, paint);
}

} // namespace vantrel
