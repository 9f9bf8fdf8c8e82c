#pragma once

#include "annotation/markup/MovableOverlay.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace vantrel {

class AnnotationDocument;

// The child overlays of the markup canvas's texts and stickers, one an item, kept in the items'
// order. A new overlay is made by the factory, becomes a child of the canvas (which watches its
// events) and shows; an overlay whose item goes is hidden and deleted later (the item may have
// left during one of the overlay's own events). A MovableOverlay gets the canvas's mapping and
// places itself; any other widget is moved so that its centre lies on the item's first point.
//
// Main thread only.
class EditCanvasOverlays {
public:
    // Makes the overlay of one item, or returns nullptr for none.
    using Factory = std::function<QWidget*(const QUuid& itemID)>;

    EditCanvasOverlays(QWidget& canvas, const AnnotationDocument& document, Factory factory);

    // Drops every overlay; the next sync makes them with `factory` (an empty one makes none).
    void setFactory(Factory factory);
    QWidget* overlay(const QUuid& itemID) const { return overlays_.value(itemID).data(); }
    // Follows the document's items: overlays made and dropped, raised in the items' order.
    // False, and nothing done, without a factory.
    bool sync();
    // Places every overlay for `mapping`.
    void place(const CanvasMapping& mapping) const;

private:
    static void drop(QWidget* overlay);

    QWidget& canvas_;
    const AnnotationDocument& document_;
    Factory factory_;
    QHash<QUuid, QPointer<QWidget>> overlays_;
};

} // namespace vantrel
