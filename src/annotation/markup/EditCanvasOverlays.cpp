/*
 * Keeps one child widget for each text or sticker that the factory serves, and lays them over
 * their items. sync() moves the surviving widgets into a new map, makes the lacking ones and drops
 * the rest; place() only positions what the map holds, so new items need a sync() first.
 */
#include "annotation/markup/EditCanvasOverlays.h"

#include "annotation/model/AnnotationDocument.h"

#include <QList>

#include <utility>

namespace vantrel {

EditCanvasOverlays::EditCanvasOverlays(QWidget& canvas, const AnnotationDocument& document, Factory factory)
    : canvas_(canvas), document_(document), factory_(std::move(factory))
{
}

void EditCanvasOverlays::setFactory(Factory factory)
{
    factory_ = std::move(factory);
    for (const QPointer<QWidget>& overlay : std::as_const(overlays_))
        drop(overlay);
    overlays_.clear();
}

bool EditCanvasOverlays::sync()
{
    if (!factory_)
        return false;
    QHash<QUuid, QPointer<QWidget>> kept;
    QList<QWidget*> order;
    for (const AnnotationItem& item : document_.items()) {
        if (isDrawnKind(item.kind))
            continue;
        // Taking the entry out means that whatever is left in overlays_ after the loop belongs to
        // items that are gone. A widget destroyed elsewhere reads as null here and is made anew.
        QPointer<QWidget> overlay = overlays_.take(item.id);
        if (!overlay) {
            overlay = factory_(item.id);
            if (!overlay)
                continue;
            overlay->setParent(&canvas_);
            overlay->installEventFilter(&canvas_);
            // setParent() hides a widget, so showing it has to come afterwards.
            overlay->show();
        }
        kept.insert(item.id, overlay);
        order.append(overlay);
    }
    for (const QPointer<QWidget>& gone : std::as_const(overlays_))
        drop(gone);
    overlays_ = std::move(kept);
    // Each raise puts a widget on top, so the last item ends up uppermost, also when kept overlays
    // changed order.
    for (QWidget* overlay : std::as_const(order))
        overlay->raise();
    return true;
}

void EditCanvasOverlays::drop(QWidget* overlay)
{
    // The QPointer may have become null already.
    if (!overlay)
        return;
    overlay->hide();
    overlay->deleteLater();
}

void EditCanvasOverlays::place(const CanvasMapping& mapping) const
{
    for (auto it = overlays_.cbegin(); it != overlays_.cend(); ++it) {
        QWidget* overlay = it.value();
        // The text and sticker overlays size and centre themselves from the mapping.
        if (auto* movable = qobject_cast<MovableOverlay*>(overlay)) {
            movable->setMapping(mapping);
            continue;
        }
        const auto item = document_.item(it.key());
        if (!overlay || !item || item->points.isEmpty())
            continue;
        const QPointF centre = mapping.toView(item->points.constFirst());
        // A 40 × 20 overlay centred on (100, 50) goes to (80, 40).
        const QPoint topLeft = (centre - QPointF(overlay->width(), overlay->height()) / 2).toPoint();
        if (overlay->pos() != topLeft)
            overlay->move(topLeft);
    }
}

} // namespace vantrel
