/*
 * Paints items through per-item images held by item id. draw() first checks whether the item
 * changed, then whether it is exposed, then whether zoom, origin or pixel ratio changed, and
 * copies the image or paints directly when there is none. Making an image is what triggers the
 * check of the byte budget.
 */
#include "annotation/markup/ItemRasterCache.h"

#include <QPainter>
#include <QPaintDevice>

#include <cmath>

namespace vantrel {
namespace {

constexpr qint64 maxRasterPixels = 4'000'000;
constexpr qint64 maxRasterBytes = 192'000'000;

} // namespace

void ItemRasterCache::draw(QPainter& painter, const AnnotationItem& item, const QRectF& exposed, qreal zoom,
                           QPointF origin, const Bounds& bounds, const Paint& paint)
{
    if (item.points.isEmpty())
        return;
    Raster& raster = rasters_[item.id];
    // The fresh entry has zoom 0, which makes the comparison further down fail and the image be
    // made again.
    if (!(raster.drawn == item) || raster.bounds.isNull()) {
        raster = Raster();
        raster.drawn = item;
        raster.bounds = bounds();
    }
    if (!raster.bounds.intersects(exposed))
        return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (raster.zoom != zoom || raster.origin != origin || raster.devicePixelRatio != ratio) {
        const QRectF device((raster.bounds.topLeft() - origin) * zoom, raster.bounds.size() * zoom);
        // Rounded outwards so no edge is cut: a span from 20.6 to 30.4 becomes 20 to 31, and as
        // QRect counts both corners, 12 pixels.
        const QRect pixels(
            QPoint(static_cast<int>(std::floor(device.left())), static_cast<int>(std::floor(device.top()))),
            QPoint(static_cast<int>(std::ceil(device.right())), static_cast<int>(std::ceil(device.bottom()))));
        // Recorded even when no image follows, so an item too large for one goes straight to
        // direct painting next time.
        raster.zoom = zoom;
        raster.origin = origin;
        raster.devicePixelRatio = ratio;
        raster.topLeft = pixels.topLeft();
        raster.image = QImage();
        // A huge one (a long stroke or text at a high zoom) is drawn directly instead.
        if (qint64(pixels.width()) * pixels.height() * ratio * ratio <= maxRasterPixels) {
            raster.image = QImage((QSizeF(pixels.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            raster.image.setDevicePixelRatio(ratio);
            raster.image.fill(Qt::transparent);
            QPainter rasterPainter(&raster.image);
            rasterPainter.setRenderHints(painter.renderHints());
            // Points go through these in reverse: less the origin, times the zoom, then less the
            // raster's corner.
            rasterPainter.translate(-QPointF(pixels.topLeft()));
            rasterPainter.scale(zoom, zoom);
            rasterPainter.translate(-origin);
            paint(rasterPainter);
            rasterPainter.end();
            trim(exposed);
        }
    }
    if (raster.image.isNull()) {
        paint(painter);
        return;
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(raster.topLeft, raster.image);
    painter.restore();
}

void ItemRasterCache::retain(const std::function<bool(const QUuid& id)>& keep)
{
    for (auto it = rasters_.begin(); it != rasters_.end();)
        it = keep(it.key()) ? std::next(it) : rasters_.erase(it);
}

qint64 ItemRasterCache::bytes() const
{
    qint64 total = 0;
    for (const Raster& raster : rasters_)
        total += raster.image.sizeInBytes();
    return total;
}

void ItemRasterCache::trim(const QRectF& exposed)
{
    if (bytes() <= maxRasterBytes)
        return;
    // Over the budget: keep only what is on screen.
    for (Raster& raster : rasters_) {
        if (!raster.bounds.intersects(exposed)) {
            raster.image = QImage();
            // Zoom 0 forces a new image at the next exposed draw; with the old zoom the null image
            // would pass for an oversized item.
            raster.zoom = 0;
        }
    }
}

} // namespace vantrel
