/*
 * Compares, measures and hit-tests annotation items, and does the arithmetic behind arrow handles
 * and badge numbers, keeping no state between calls. The curve functions lean on one another:
 * nearestHandle measures to position, which takes the bend from bendPosition, which asks
 * controlPoint whether the third point is usable. A change to that test therefore moves the bend
 * handle and its hit area together.
 */
#include "annotation/model/AnnotationItem.h"

#include "core/Finite.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {
namespace {

bool samePoints(const QList<QPointF>& a, const QList<QPointF>& b)
{
    // With both end iterators given, lists of different length compare unequal. A NaN coordinate
    // differs from itself, so an item holding one does not equal its own copy.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](QPointF p, QPointF q) { return p.x() == q.x() && p.y() == q.y(); });
}

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

QPointF chordMidpoint(const QList<QPointF>& p)
{
    return (p[0] + p[1]) / 2;
}

// B(0.5) with a usable control point, the chord's midpoint without one. At least two points.
QPointF bendPosition(const QList<QPointF>& p)
{
    if (const auto c = AnnotationCurve::controlPoint(p))
        return 0.25 * p[0] + 0.5 * *c + 0.25 * p[1];
    return chordMidpoint(p);
}

} // namespace

bool AnnotationItem::isMeaningful() const
{
    switch (kind) {
    case AnnotationKind::text:
    case AnnotationKind::sticker:
        return true;
    case AnnotationKind::pen:
        return points.size() >= 3;
    default:
        // The size test comes first so that points[1] exists. A drag from (0, 0) to (3, 4)
        // measures 5 and is not kept.
        return points.size() >= 2 && distance(points[0], points[1]) > 6;
    }
}

QRectF AnnotationItem::boundingRect() const
{
    if (points.isEmpty())
        return {};
    qreal left = points[0].x();
    qreal right = left;
    qreal top = points[0].y();
    qreal bottom = top;
    for (const QPointF p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // std::max would return a NaN first argument, hence the separate test.
    const qreal margin = std::isnan(lineWidth) ? 12 : std::max(lineWidth, qreal(12));
    // Points (10, 20) and (50, 40) with width 4 give a rectangle at (-2, 8), 64 wide and 44 high.
    return QRectF(left - margin, top - margin, right - left + 2 * margin, bottom - top + 2 * margin);
}

bool operator==(const AnnotationItem& a, const AnnotationItem& b)
{
    return a.id == b.id && a.kind == b.kind && samePoints(a.points, b.points) && a.color == b.color
           && a.lineWidth == b.lineWidth && a.lineStyle == b.lineStyle && a.text == b.text && a.emoji == b.emoji
           && a.fontSize == b.fontSize && a.width == b.width && a.textAlignment == b.textAlignment
           && a.fontFamily == b.fontFamily && a.fontWeight == b.fontWeight && a.anchorID == b.anchorID;
}

namespace AnnotationCurve {

std::optional<ArrowHandle> nearestHandle(QPointF point, const QList<QPointF>& points, qreal slop)
{
    if (points.size() < 2)
        return std::nullopt;
    std::optional<ArrowHandle> best;
    qreal bestDistance = 0;
    for (const ArrowHandle handle : allArrowHandles) {
        const qreal d = distance(point, *position(handle, points));
        // Written as a negation so that a NaN distance is skipped too.
        if (!(d <= slop))
            continue;
        // The margin keeps rounding noise from deciding a tie: the earlier entry of
        // allArrowHandles stays.
        if (!best || d < bestDistance - 1e-9) {
            best = handle;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<QPointF> controlPoint(const QList<QPointF>& points)
{
    if (points.size() > 2 && isFinite(points[2]))
        return points[2];
    return std::nullopt;
}

std::optional<QPointF> position(ArrowHandle handle, const QList<QPointF>& points)
{
    if (points.size() < 2)
        return std::nullopt;
    switch (handle) {
    case ArrowHandle::end:
        return points[1];
    case ArrowHandle::start:
        return points[0];
    case ArrowHandle::bend:
        return bendPosition(points);
    }
    return std::nullopt;
}

std::optional<QPointF> bowedControlPoint(QPointF start, QPointF end, qreal ratio)
{
    const qreal length = distance(start, end);
    if (!std::isfinite(length) || length <= 0.0001)
        return std::nullopt;
    const QPointF normal(-(end.y() - start.y()) / length, (end.x() - start.x()) / length);
    // The curve's middle lies halfway between the chord's midpoint and the control point, hence
    // the factor 2. From (0, 0) to (100, 0) with ratio 0.22 the control point is (50, 44) and the
    // curve passes through (50, 22).
    return (start + end) / 2 + 2 * ratio * length * normal;
}

QPointF controlPointForBend(QPointF start, QPointF end, QPointF bend)
{
    return 2 * bend - (start + end) / 2;
}

} // namespace AnnotationCurve

const AnnotationItem* topmostDrawnItemAt(const QList<AnnotationItem>& items, QPointF point)
{
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (!isDrawnKind(it->kind) || it->points.isEmpty())
            continue;
        // The bounds decide, not the outline, so a press inside a hollow rectangle picks it.
        if (it->boundingRect().contains(point))
            return &*it;
    }
    return nullptr;
}

std::optional<qint64> badgeNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range includes the smallest 64-bit value.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. The division rounds
        // towards zero: with value -922337203685477580 a digit 8 still fits and gives exactly the
        // lowest number, while a digit 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The lowest number has no positive counterpart, so 9223372036854775808 without a minus is
    // refused instead of negated.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

qint64 badgeNumberAfter(std::optional<qint64> largest)
{
    if (!largest)
        return 1;
    // One past the largest 64-bit number cannot be written: the next badge repeats it.
    return *largest == std::numeric_limits<qint64>::max() ? *largest : *largest + 1;
}

} // namespace vantrel
