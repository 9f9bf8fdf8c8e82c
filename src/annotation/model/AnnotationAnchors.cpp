/*
 * Finds the shot under a canvas point and converts items and blur rectangles between canvas
 * coordinates and fractions of a shot. `store` and both `resolve` functions take the shot's
 * rectangle from `anchorRect`, which gives one only if `scale` accepts it, so they divide by a
 * width and height above zero. Because the stored form is relative, resolving it against a moved
 * or resized rectangle makes the item follow its shot.
 */
#include "annotation/model/AnnotationAnchors.h"

#include "core/Finite.h"

#include <cmath>

namespace vantrel {

namespace {

bool sameRect(const QRectF& a, const QRectF& b)
{
    // QRectF's own equality tolerates small differences, which would hide a slight layout change
    // from `AnnotationDocument::setAnchors`.
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

const AnnotationAnchors& AnnotationAnchors::none()
{
    static const AnnotationAnchors empty;
    return empty;
}

std::optional<QUuid> AnnotationAnchors::shotID(QPointF point) const
{
    // Walks from the last id to the first, so the first hit is the topmost shot.
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const auto found = rects.constFind(*it);
        if (found == rects.cend())
            continue;
        // QRectF::contains counts the right and bottom edges as inside; a shot does not.
        const QRectF r = found->normalized();
        if (r.isEmpty())
            continue;
        // With shots spanning x 0 to 100 and 100 to 200, a point at x 100 belongs to the second
        // alone.
        if (r.left() <= point.x() && point.x() < r.right() && r.top() <= point.y() && point.y() < r.bottom())
            return *it;
    }
    return std::nullopt;
}

std::optional<QRectF> AnnotationAnchors::anchorRect(const std::optional<QUuid>& shot) const
{
    if (!shot)
        return std::nullopt;
    const auto found = rects.constFind(*shot);
    if (found == rects.cend() || !scale(*found))
        return std::nullopt;
    return found->normalized();
}

std::optional<double> AnnotationAnchors::scale(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    if (!isFinite(r))
        return std::nullopt;
    if (!(r.width() > 0.0) || !(r.height() > 0.0))
        return std::nullopt;
    // A 400 × 100 rectangle has scale 200. Sides of 1e200 give an infinite product, and the
    // fallback then yields about 1e200.
    const double s = std::sqrt(r.width() * r.height());
    // The product of two huge sides overflows where the scale itself does not.
    return std::isfinite(s) ? s : std::sqrt(r.width()) * std::sqrt(r.height());
}

bool operator==(const AnnotationAnchors& a, const AnnotationAnchors& b)
{
    // With equal sizes, finding every key of `a` in `b` is enough; no search the other way is
    // needed.
    if (a.order != b.order || a.rects.size() != b.rects.size())
        return false;
    for (auto it = a.rects.cbegin(); it != a.rects.cend(); ++it) {
        const auto other = b.rects.constFind(it.key());
        if (other == b.rects.cend() || !sameRect(*other, it.value()))
            return false;
    }
    return true;
}

namespace AnnotationAnchoring {

AnnotationItem store(const AnnotationItem& item, const std::optional<QUuid>& shot, const AnnotationAnchors& anchors)
{
    AnnotationItem out = item;
    const auto rect = anchors.anchorRect(shot);
    if (!rect) {
        out.anchorID = std::nullopt;
        return out;
    }
    const double s = *AnnotationAnchors::scale(*rect);
    out.anchorID = shot;
    // For a shot at (100, 50) of 400 × 100, the point (300, 75) becomes (0.5, 0.25) and a line
    // width of 4 becomes 4 / 200 = 0.02.
    for (QPointF& p : out.points)
        p = QPointF((p.x() - rect->x()) / rect->width(), (p.y() - rect->y()) / rect->height());
    out.lineWidth /= s;
    out.fontSize /= s;
    return out;
}

std::optional<AnnotationItem> resolve(const AnnotationItem& item, const AnnotationAnchors& anchors)
{
    if (!item.anchorID)
        return item;
    const auto rect = anchors.anchorRect(item.anchorID);
    if (!rect)
        return std::nullopt;
    const double s = *AnnotationAnchors::scale(*rect);
    AnnotationItem out = item;
    for (QPointF& p : out.points)
        p = QPointF(rect->x() + p.x() * rect->width(), rect->y() + p.y() * rect->height());
    out.lineWidth *= s;
    out.fontSize *= s;
    return out;
}

std::optional<RedactionRect> resolve(const RedactionRect& redaction, const AnnotationAnchors& anchors)
{
    if (!redaction.anchorID)
        return redaction;
    const auto rect = anchors.anchorRect(redaction.anchorID);
    if (!rect)
        return std::nullopt;
    // Standardised first, so the fractions describe the top-left corner and a size that is not
    // negative.
    const QRectF r = redaction.rect.normalized();
    RedactionRect out = redaction;
    out.rect = QRectF(rect->x() + r.x() * rect->width(), rect->y() + r.y() * rect->height(), rect->width() * r.width(),
                      rect->height() * r.height());
    return out;
}

} // namespace AnnotationAnchoring
} // namespace vantrel
