#pragma once

#include <QRectF>

namespace vantrel {

// The frame of one screen and the height of the primary screen: what the screenshot
// overlay needs to convert between a window's coordinates and the global top-left space.
struct ScreenGeometry {
    QRectF screenFrame;
    qreal primaryHeight = 0;

    friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

} // namespace vantrel
