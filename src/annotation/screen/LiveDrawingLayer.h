#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;

namespace vantrel {

// What the on-screen canvas draws of the vector items and the draft, and which pixels each
// change touches. Committed items are kept in a layer image that is redrawn only where an item
// changed; every change reports only its bounds for repainting, and a growing pen stroke only
// its new stretch. In the shaped form (no compositing manager) nothing is antialiased and every
// pixel is opaque or clear: the highlighter becomes a stipple of its opacity.
//
// Coordinates are the canvas's (one unit a pixel); `canvas` is the canvas's rectangle. Main
// thread only.
class LiveDrawingLayer {
public:
    // Where drawing `item` can leave pixels.
    static QRectF paintedBounds(const AnnotationItem& item);

    // The store's items now (texts and stickers are left out: they have views of their own).
    // Returns the area to repaint.
    QRect setItems(const QList<AnnotationItem>& items, const QRect& canvas);
    // The draft now. Returns the area to repaint.
    QRect setDraft(const std::optional<AnnotationItem>& draft, const QRect& canvas);
    // Drops the layer image: it is made again at the next paint (a resize, a change of form).
    void reset() { layer_ = QImage(); }

    // Paints `exposed` of a canvas of `size` at `ratio` device pixels a unit: the committed
    // items, then the draft above them.
    void paint(QPainter& painter, const QRegion& exposed, QSize size, qreal ratio, bool shaped);

private:
    // A committed vector item as the layer shows it.
    struct Drawn {
        AnnotationItem item;
        QRectF bounds;
    };

    void ensureLayer(QSize size, qreal ratio, bool shaped);
    // Draws `item` where it meets `clip`, antialiased or flattened as the form says.
    static void drawItem(QPainter& painter, const AnnotationItem& item, const QRectF& bounds, const QRect& clip,
                         bool shaped);

    QList<Drawn> drawn_;
    QImage layer_;
    QRegion layerDirty_;
    bool layerShaped_ = false;
    std::optional<AnnotationItem> shownDraft_;
    QRectF shownDraftBounds_;
};

} // namespace vantrel
