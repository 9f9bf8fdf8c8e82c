#pragma once

#include <QImage>
#include <QPointF>

namespace vantrel {

// The cursor of one frame, as the render loop reads it from the input state.
struct CursorInput {
    QPointF mouseNorm{0.5, 0.5};     // pointer, 0...1 of the captured area from its top left
    QPointF lastClickNorm{0.5, 0.5}; // the last press, normalised the same way
    double lastClickUptime = 0.0;    // steady-clock uptime of the last press (s); 0: none
    double now = 0.0;                // uptime of the frame being drawn (s)
    QImage image;                    // the system cursor's picture; null: the built-in arrow
    QPointF hotSpotPx{0.0, 0.0};     // its hot spot in the picture's pixels, from its top left
};

} // namespace vantrel
