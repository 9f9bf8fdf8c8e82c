#pragma once

#include "capture/CaptureTarget.h"

#include <QRectF>

#include <optional>

namespace vantrel {

// The capture overlay's answer: what to capture and how.
//
// Every rectangle is in points of the global display space (origin at the top-left corner
// of the primary display, y growing downwards), the space window frames are reported in.
struct CaptureRequest {
    // display(id) for the display under the pointer, region(rect) for a dragged rectangle,
    // window(id) for a picked window.
    CaptureTarget target = CaptureTarget::display();
    // The overlay toolbar's pointer toggle at the moment the request was made.
    bool showsCursor = false;
    // For a window pick: the window's frame (decorations included), captured as a region
    // when the window itself cannot be captured. None for the other targets.
    std::optional<QRectF> fallbackRegion;
};

} // namespace vantrel
