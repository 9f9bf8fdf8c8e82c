/*
 * Decides for each wheel event handed over by the base class's filter whether it is a zoom:
 * modifiers first, then delta, position and lock state. A caught event becomes a factor for the
 * callback and is swallowed; a rejected one scrolls as usual.
 */
#include "ui/catchers/ScrollWheelZoom.h"

#include "platform/KeyboardLocks.h"

#include <QWheelEvent>

#include <cmath>

namespace vantrel {

ScrollWheelZoom::ScrollWheelZoom(QWidget* parent) : EventCatcher(parent), capsLockOn_(&KeyboardLocks::capsLockOn)
{
    setObjectName(QStringLiteral("scrollWheelZoom"));
}

void ScrollWheelZoom::setCapsLockSource(CapsLockSource source)
{
    // An empty source falls back to the default, since catchEvent() calls capsLockOn_ without
    // testing it.
    capsLockOn_ = source ? std::move(source) : CapsLockSource(&KeyboardLocks::capsLockOn);
}

qreal ScrollWheelZoom::factorFor(qreal delta, bool precise)
{
    if (!std::isfinite(delta))
        return 1.0;
    return std::exp(delta * (precise ? kPreciseScale : kLineScale));
}

bool ScrollWheelZoom::watches(QEvent::Type type) const
{
    return type == QEvent::Wheel;
}

bool ScrollWheelZoom::catchEvent(QWidget* receiver, QEvent* event)
{
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    if ((wheel->modifiers() & kCounted) != modifiers_)
        return false;
    const bool precise = !wheel->pixelDelta().isNull();
    // Qt reports angles in eighths of a degree, so a half notch of 60 gives 0.5 lines and a factor
    // of e^0.05, about 1.051.
    const qreal delta = precise ? qreal(wheel->pixelDelta().y()) : qreal(wheel->angleDelta().y()) / kEighthsPerLine;
    if (delta == 0)
        return false;
    const QPointF position = toOwn(receiver, wheel->position());
    if (!covers(position))
        return false;
    // Asked last: it is a round trip to the display server.
    if (capsLockOn_())
        return false;
    if (onZoom_)
        onZoom_(factorFor(delta, precise), precise, position);
    return true;
}

} // namespace vantrel

#include "moc_ScrollWheelZoom.cpp"
