#pragma once

#include <QPointF>
#include <QRectF>

#include <cmath>

namespace vantrel {

// Every coordinate of the point is a number, neither infinite nor NaN. Stored records and
// input from outside may carry either, and geometry built on them goes wrong without a
// word, so the code that takes such values checks them first.
inline bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The same for a rectangle's corner and size.
inline bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace vantrel
