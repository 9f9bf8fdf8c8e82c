#pragma once

#include <QColor>

namespace vantrel {

// An annotation colour: four sRGB components as the user chose or the stored form holds them,
// kept unclamped so a stored colour reads back exactly. A QColor is made only to draw.
struct AnnotationColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Components compared exactly, as floating-point values.
    friend bool operator==(const AnnotationColor&, const AnnotationColor&) = default;

    // The colour to paint with: each component clamped to 0…1 (a NaN component counts as 0).
    QColor toQColor() const;
    static AnnotationColor fromQColor(const QColor& color);
};

} // namespace vantrel
