#pragma once

#include "annotation/model/AnnotationItem.h"
#include "annotation/model/RedactionRect.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace vantrel {

// The shots of a multi-shot canvas (the stitch tray's layout): their ids in layout order and
// each one's rectangle in canvas coordinates (top-left origin, y downwards).
//
// An id of `order` may have no rectangle (the tray leaves out a shot whose frame is empty or
// not finite): such a shot is never hit and nothing can be anchored to it.
struct AnnotationAnchors {
    // Shot ids in layout order; where rectangles overlap the later id is on top.
    QList<QUuid> order;
    QHash<QUuid, QRectF> rects;

    // No shots: the anchors of every new document and of the markup window.
    static const AnnotationAnchors& none();

    // The topmost shot whose rectangle holds `point` (left and top edges inside, right and
    // bottom edges outside, an empty rectangle holds nothing), or nothing.
    std::optional<QUuid> shotID(QPointF point) const;

    // The rectangle of `shot` when it has a scale, else nothing.
    std::optional<QRectF> anchorRect(const std::optional<QUuid>& shot) const;

    // The shot scale sqrt(width × height) of the standardised rectangle, or nothing when the
    // width or height is not above 0 or any of x, y, width, height is not finite.
    static std::optional<double> scale(const QRectF& rect);

    // Equal order, and the same keys with exactly equal rectangles.
    friend bool operator==(const AnnotationAnchors& a, const AnnotationAnchors& b);
};

// The conversions between the canvas form of an item or blur rectangle and the form kept
// relative to a shot: points and rectangles as fractions of the shot's rectangle, line width
// and font size divided by the shot's scale. A text box's width stays in canvas points.
namespace AnnotationAnchoring {

// `item` (canvas form) anchored to `shot`; unanchored and unchanged when `shot` is nothing,
// has no rectangle, or its rectangle has no scale. An anchor the item carried is replaced.
AnnotationItem store(const AnnotationItem& item, const std::optional<QUuid>& shot, const AnnotationAnchors& anchors);

// The canvas form of a stored item: unchanged when unanchored, nothing when its shot has no
// rectangle or no scale. The anchor is kept.
std::optional<AnnotationItem> resolve(const AnnotationItem& item, const AnnotationAnchors& anchors);

// The canvas form of a stored blur rectangle, by the same rules; its size follows the shot's
// width and height separately.
std::optional<RedactionRect> resolve(const RedactionRect& redaction, const AnnotationAnchors& anchors);

} // namespace AnnotationAnchoring
} // namespace vantrel
