#pragma once

#include <QPointF>

namespace vantrel {

// How one frame is zoomed: the factor (at least 1) and the centre of the visible part,
// normalised to the captured area (0...1, origin at its top left).
struct ZoomTransform {
    double zoom = 1.0;
    QPointF center{0.5, 0.5};

    friend bool operator==(const ZoomTransform&, const ZoomTransform&) = default;
};

} // namespace vantrel
