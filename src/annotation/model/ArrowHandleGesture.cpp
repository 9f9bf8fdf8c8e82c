/*
 * Stateless rules for grabbing and dragging the handles of an arrow. hit() turns a press into a
 * drag that remembers where the handle sat, and edit() adds the whole movement since the press to
 * that base. Because the base stays fixed, repeated edits of one drag do not accumulate.
 */
#include "annotation/model/ArrowHandleGesture.h"

#include "core/Finite.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

qreal length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

std::optional<qsizetype> ArrowHandleEdit::pointIndex() const
{
    switch (handle) {
    case ArrowHandle::start:
        return 0;
    case ArrowHandle::end:
        return 1;
    case ArrowHandle::bend:
        break;
    }
    return std::nullopt;
}

namespace ArrowHandleGesture {

std::optional<AnnotationItem> handledArrow(bool handlesArrows, bool drawing,
                                           const std::optional<AnnotationItem>& selected)
{
    if (!handlesArrows || drawing || !selected)
        return std::nullopt;
    if (selected->kind != AnnotationKind::arrow || selected->points.size() < 2)
        return std::nullopt;
    return selected;
}

qreal reach(const QList<QPointF>& points, qreal limit)
{
    if (points.size() < 2)
        return 1;
    // The floor is applied before the cap, so a limit below 1 wins. With a limit of 11, a chord of
    // 2 gives 1, a chord of 20 gives 5 and a chord of 100 gives 11.
    return std::min(std::max(0.25 * length(points[1] - points[0]), 1.0), limit);
}

bool mayStart(bool handlesArrows, bool drawing, bool moving, bool arrowToolWithAlt)
{
    return handlesArrows && !drawing && !moving && !arrowToolWithAlt;
}

std::optional<ArrowHandleDrag> hit(const AnnotationItem& arrow, QPointF point, const ArrowHandleReach& limits)
{
    const std::optional<ArrowHandle> handle = AnnotationCurve::nearestHandle(point, arrow.points,
                                                                             reach(arrow.points, limits.slop));
    if (!handle)
        return std::nullopt;
    const std::optional<QPointF> base = AnnotationCurve::position(*handle, arrow.points);
    if (!base)
        return std::nullopt;
    return ArrowHandleDrag{arrow.id, *handle, *base};
}

std::optional<QPointF> bendControl(QPointF start, QPointF end, QPointF target, qreal bendZone)
{
    if (!isFinite(target))
        return std::nullopt;
    // For a chord from (0, 0) to (40, 0) and a bend zone of 6 the reach is min(10, 6) = 6, so a
    // target at (20, 6) straightens the arrow and one at (20, 7) bends it. The negated comparison
    // also sends a NaN distance to the straight case.
    if (!(length(target - (start + end) / 2) > reach({start, end}, bendZone)))
        return std::nullopt;
    return AnnotationCurve::controlPointForBend(start, end, target);
}

std::optional<ArrowHandleEdit> edit(const ArrowHandleDrag& drag, const QList<QPointF>& points, QPointF translation,
                                    qreal bendZone)
{
    if (points.size() < 2)
        return std::nullopt;
    const QPointF target = drag.base + translation;
    // A bend without a control point is still an edit, because that is how an arrow is
    // straightened. An end point has no such reading, so a bad target there cancels the edit.
    if (drag.handle == ArrowHandle::bend)
        return ArrowHandleEdit{drag.handle, target, bendControl(points[0], points[1], target, bendZone)};
    if (!isFinite(target))
        return std::nullopt;
    return ArrowHandleEdit{drag.handle, target, std::nullopt};
}

} // namespace ArrowHandleGesture

} // namespace vantrel
