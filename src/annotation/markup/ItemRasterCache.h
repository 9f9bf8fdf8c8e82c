#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <functional>

class QPainter;

namespace vantrel {

// Items as last painted, in device pixels: a repaint copies them from here rather than stroking
// paths and laying out and rasterising glyphs (colour emoji above all) again. An entry is redone
// when the item, the zoom, the visible origin or the device pixel ratio changes. One item's
// raster holds at most 4,000,000 device pixels (a larger one is drawn directly each time); once
// all of them hold more than 192,000,000 bytes, those off screen are let go.
class ItemRasterCache {
public:
    // Draws the item in document units.
    using Paint = std::function<void(QPainter& painter)>;
    // Where the item can leave ink, in document units.
    using Bounds = std::function<QRectF()>;

    // Draws `item` onto `painter`, which maps document units to the widget by `zoom` and
    // `origin` (a document point p lies at (p − origin) × zoom): from its raster, made or remade
    // as needed, or through `paint` directly when it is too large for one. `bounds` is asked when
    // the item changed. Nothing when the item has no points or its bounds miss `exposed`.
    void draw(QPainter& painter, const AnnotationItem& item, const QRectF& exposed, qreal zoom, QPointF origin,
              const Bounds& bounds, const Paint& paint);
    // Drops the rasters of the items for which `keep` is false.
    void retain(const std::function<bool(const QUuid& id)>& keep);
    // How many items have an entry, and how many bytes their images take.
    qsizetype size() const { return rasters_.size(); }
    qint64 bytes() const;

private:
    struct Raster {
        AnnotationItem drawn;
        QRectF bounds;
        qreal zoom = 0;
        QPointF origin;
        qreal devicePixelRatio = 0;
        QImage image;
        QPoint topLeft;
    };
    // Over the byte budget: lets go of the images outside `exposed`.
    void trim(const QRectF& exposed);

    QHash<QUuid, Raster> rasters_;
};

} // namespace vantrel
