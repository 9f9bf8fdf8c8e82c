#pragma once

#include "ui/catchers/EventCatcher.h"

#include <functional>

namespace vantrel {

// An invisible overlay that turns the scroll wheel, turned with exactly a chosen set of
// modifier keys held, into zoom factors, and lets every other input through to the widgets
// below. The editor's timeline and the zoomable canvas use it with Ctrl.
//
// A wheel event is caught when, all of these holding:
// - it reached a widget of the overlay's own window;
// - the held modifiers (Shift, Ctrl, Alt, Meta, AltGr) are exactly `modifiers`, and Caps Lock
//   is off (Qt's events carry no locks: the lock state is read from the display server);
//   Num Lock and the keypad flag are ignored;
// - it scrolls vertically (a purely horizontal scroll passes, so it keeps scrolling sideways);
// - the pointer lies in the overlay's area (left and top edges in, right and bottom out).
// A caught event is swallowed (nothing below scrolls) and reported to onZoom, when one is
// set, with the factor e^(0.004 × d) for a precise delta d in pixels (trackpads: the event
// has a pixel delta) or e^(0.1 × d) for d wheel lines (one notch, 120 eighths of a degree,
// is one line), whether the delta was precise, and the pointer position in the overlay's
// coordinates. Scrolling towards the screen's top gives factors above 1; equal scrolling
// both ways cancels out.
class ScrollWheelZoom final : public EventCatcher {
    Q_OBJECT
public:
    using OnZoom = std::function<void(qreal factor, bool precise, QPointF position)>;
    // Tells whether Caps Lock is on; by default the display server's answer.
    using CapsLockSource = std::function<bool()>;

    static constexpr qreal kPreciseScale = 0.004;
    static constexpr qreal kLineScale = 0.1;
    static constexpr int kEighthsPerLine = 120;

    explicit ScrollWheelZoom(QWidget* parent = nullptr);

    Qt::KeyboardModifiers modifiers() const { return modifiers_; }
    // Starts as Ctrl only.
    void setModifiers(Qt::KeyboardModifiers modifiers) { modifiers_ = modifiers & kCounted; }
    void setOnZoom(OnZoom onZoom) { onZoom_ = std::move(onZoom); }
    void setCapsLockSource(CapsLockSource source);

    // The factor of a vertical delta `delta` (pixels when precise, else lines); 1 when the
    // delta is not finite.
    static qreal factorFor(qreal delta, bool precise);

protected:
    bool watches(QEvent::Type type) const override;
    bool catchEvent(QWidget* receiver, QEvent* event) override;

private:
    static constexpr Qt::KeyboardModifiers kCounted = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                                      | Qt::MetaModifier | Qt::GroupSwitchModifier;

    Qt::KeyboardModifiers modifiers_ = Qt::ControlModifier;
    OnZoom onZoom_;
    CapsLockSource capsLockOn_;
};

} // namespace vantrel
