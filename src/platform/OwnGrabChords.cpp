#include "platform/OwnGrabChords.h"

#include "platform/GlobalShortcuts.h"

#include <QKeyEvent>

namespace vantrel {

namespace {

// A press of the held key this long after its last one is a new press whose release was
// not seen.
constexpr ulong kRepeatGapMs = 1500;

} // namespace

bool OwnGrabChords::press(const QKeyEvent& press)
{
    if (isRepeatOfHeld(press)) {
        held_->lastPress = press.timestamp();
        held_->released.reset();
        return true;
    }
    held_.reset();
    if (press.isAutoRepeat()
        || !GlobalShortcuts::shared().activateFromOwnGrab(press.nativeScanCode(), press.nativeModifiers()))
        return false;
    held_ = Held{press.nativeScanCode(), press.timestamp(), std::nullopt};
    return true;
}

void OwnGrabChords::release(const QKeyEvent& release)
{
    if (held_ && release.nativeScanCode() == held_->scanCode)
        held_->released = release.timestamp();
}

bool OwnGrabChords::isRepeatOfHeld(const QKeyEvent& press) const
{
    if (!held_ || press.nativeScanCode() != held_->scanCode)
        return false;
    if (press.isAutoRepeat())
        return true;
    const bool letGo = held_->released && *held_->released != press.timestamp();
    return !letGo && press.timestamp() - held_->lastPress <= kRepeatGapMs;
}

} // namespace vantrel
