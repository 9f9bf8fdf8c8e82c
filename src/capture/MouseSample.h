#pragma once

#include <QPointF>

#include <optional>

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
    // Presses and releases: the display server's time of the event (milliseconds), the same
    // time the window that received the press saw. None for moves.
    std::optional<quint32> serverTimeMs;

    friend bool operator==(const MouseSample&, const MouseSample&) = default;
};

} // namespace vantrel
