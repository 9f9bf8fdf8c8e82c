/*
 * Converts annotation colours to and from QColor, clamping components only on the way to QColor.
 */
#include "annotation/model/AnnotationColor.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

float unit(double component)
{
    // NaN compares false with both bounds, so the clamp alone would not catch it.
    return std::isnan(component) ? 0.0f : static_cast<float>(std::clamp(component, 0.0, 1.0));
}

} // namespace

QColor AnnotationColor::toQColor() const
{
    return QColor::fromRgbF(unit(red), unit(green), unit(blue), unit(alpha));
}

AnnotationColor AnnotationColor::fromQColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

} // namespace vantrel
