#pragma once

#include <QImage>
#include <QPointF>

#include <mutex>

namespace vantrel {

// The mouse state of a recording: written on the main thread from the mouse samples and the
// cursor's appearance, read by the render thread once per frame. One lock guards every
// field; each call holds it only for its own reads or writes, and snapshot() reads all of
// them at once so that a frame never mixes two updates.
class InputState {
public:
    struct Snapshot {
        QPointF mouseNorm{0.5, 0.5};       // pointer, 0...1 of the captured area from its top left
        QPointF lastClickNorm{0.5, 0.5};   // where the last press was
        double lastClickUptime = 0.0;      // when it was (steady-clock uptime, s); 0: none yet
        QImage cursorImage;                // the cursor's picture in pixels; null: none
        QPointF cursorHotSpotPx{0.0, 0.0}; // its hot spot in the picture's pixels

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    InputState() = default;
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    // Pointer and last click back to the middle, no click time, no cursor picture.
    void reset();

    // The pointer moved to `norm`.
    void setMouse(QPointF norm);
    // A press at `norm` at `uptime`: the pointer and the last click both move there.
    void setMouseAndClick(QPointF norm, double uptime);

    // The cursor's current picture and hot spot (pixels of that picture).
    void setCursor(const QImage& image, QPointF hotSpotPx);
    // No cursor picture to draw; hot spot (0, 0).
    void clearCursor();

    Snapshot snapshot() const;

private:
    mutable std::mutex lock_;
    Snapshot state_;
};

} // namespace vantrel
