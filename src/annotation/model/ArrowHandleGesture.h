#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QList>
#include <QPointF>
#include <QUuid>

#include <optional>

namespace vantrel {

// How far an arrow's handles reach on one canvas, in canvas units: the markup canvas keeps the
// sizes on screen (they shrink as it zooms in), the live canvas draws at one unit a pixel.
struct ArrowHandleReach {
    // The most a handle's hit area grows.
    qreal slop = 11;
    // The most the zone round the chord's middle grows in which a dragged bend straightens the
    // arrow.
    qreal bendZone = 6;
};

// What one step of a handle drag does to its arrow: a moved end point (index 0 or 1), or the
// bend's control point (none: straight).
struct ArrowHandleEdit {
    ArrowHandle handle = ArrowHandle::end;
    QPointF point;
    std::optional<QPointF> control;

    // The end point the edit moves: 0 for the start, 1 for the end, none for the bend.
    std::optional<qsizetype> pointIndex() const;
};

// The rules of hovering and dragging an arrow's handles, the same on every canvas. The canvas
// keeps the running drag, routes the pointer and applies the edits to its own item list.
namespace ArrowHandleGesture {

// The arrow whose handles are shown and hit-tested: `selected` when it is an arrow of at least
// two points, while a tool that handles arrows (select, arrow) is current and nothing new is
// being drawn.
std::optional<AnnotationItem> handledArrow(bool handlesArrows, bool drawing,
                                           const std::optional<AnnotationItem>& selected);

// min(max(chord / 4, 1), limit), the chord being the distance between the first two points; 1
// with fewer than two points.
qreal reach(const QList<QPointF>& points, qreal limit);

// Whether a press may start dragging a handle: only under a tool that handles arrows, while no
// new stroke is drawn and no item is moved, and never while the arrow tool is held with Alt (that
// draws a new bowed arrow over the old one).
bool mayStart(bool handlesArrows, bool drawing, bool moving, bool arrowToolWithAlt);

// The handle of `arrow` within its reach of `point` (the nearest, ties going to the end, the
// start, then the bend) as a drag from where the handle sits; none when no handle is in reach.
std::optional<ArrowHandleDrag> hit(const AnnotationItem& arrow, QPointF point, const ArrowHandleReach& reach);

// The control point for a bend handle dragged to `target`: none (straight) within the bend zone
// of the chord's middle (0.25 × the chord within 1...bendZone, the edge included) or when
// `target` is not finite.
std::optional<QPointF> bendControl(QPointF start, QPointF end, QPointF target, qreal bendZone);

// The edit that moves `drag`'s handle by `translation` on an arrow with `points`; none for fewer
// than two points or an end point that would not be finite. A control point that is not finite
// is left to the item list to refuse.
std::optional<ArrowHandleEdit> edit(const ArrowHandleDrag& drag, const QList<QPointF>& points, QPointF translation,
                                    qreal bendZone);

// Applies `edit` to the arrow `id` through the item list's own operations (an
// AnnotationDocument or an AnnotationStore).
template <class Items> void apply(Items& items, const QUuid& id, const ArrowHandleEdit& edit)
{
    if (const std::optional<qsizetype> index = edit.pointIndex())
        items.setPoint(edit.point, *index, id);
    else
        items.setArrowControlPoint(edit.control, id);
}

} // namespace ArrowHandleGesture

} // namespace vantrel
