#include "capture/InputState.h"

namespace vantrel {

void InputState::reset()
{
    Snapshot fresh;
    std::lock_guard guard(lock_);
    std::swap(state_, fresh);
    // `fresh` now holds the old cursor picture; it is released after the lock.
}

void InputState::setMouse(QPointF norm)
{
    std::lock_guard guard(lock_);
    state_.mouseNorm = norm;
}

void InputState::setMouseAndClick(QPointF norm, double uptime)
{
    std::lock_guard guard(lock_);
    state_.mouseNorm = norm;
    state_.lastClickNorm = norm;
    state_.lastClickUptime = uptime;
}

void InputState::setCursor(const QImage& image, QPointF hotSpotPx)
{
    QImage copy = image; // shares the pixels; the old picture is released after the lock
    {
        std::lock_guard guard(lock_);
        std::swap(state_.cursorImage, copy);
        state_.cursorHotSpotPx = hotSpotPx;
    }
}

void InputState::clearCursor()
{
    setCursor(QImage(), QPointF(0.0, 0.0));
}

InputState::Snapshot InputState::snapshot() const
{
    std::lock_guard guard(lock_);
    return state_;
}

} // namespace vantrel
