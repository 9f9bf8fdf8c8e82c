#pragma once

#include <QPointF>

namespace vantrel {

// One mouse event seen anywhere in the session.
struct MouseSample {
    enum class Kind { move, leftDown, leftUp, rightDown, scroll };

    Kind kind = Kind::move;
    // Global position in X11 pixels, origin at the top left of the root window (the top left
    // of the display arrangement), y growing downwards.
    QPointF location;
    // Steady-clock uptime in seconds when the sample was taken.
    double timestamp = 0.0;

    friend bool operator==(const MouseSample&, const MouseSample&) = default;
};

} // namespace vantrel
