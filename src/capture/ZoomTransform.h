#pragma once

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace vantrel {

// How one frame is zoomed: the factor (at least 1) and the centre of the visible part,
// normalised to the captured area (0...1, origin at its top left).
struct ZoomTransform {
    double zoom = 1.0;
    QPointF center{0.5, 0.5};

    // The largest zoom a frame is drawn with: the visible part stays many pixels wide.
    static constexpr double maxZoom = 64.0;

    // A transform the compositor can draw: one whose zoom or centre is not a number falls
    // back to the whole picture; the zoom is kept within 1...maxZoom and the centre within
    // the captured area.
    ZoomTransform sanitized() const
    {
        if (!std::isfinite(zoom) || !std::isfinite(center.x()) || !std::isfinite(center.y()))
            return {};
        return {std::clamp(zoom, 1.0, maxZoom),
                QPointF(std::clamp(center.x(), 0.0, 1.0), std::clamp(center.y(), 0.0, 1.0))};
    }

    friend bool operator==(const ZoomTransform&, const ZoomTransform&) = default;
};

} // namespace vantrel
