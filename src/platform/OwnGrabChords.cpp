#include "platform/OwnGrabChords.h"

#include "platform/GlobalShortcuts.h"

#include <QKeyEvent>

namespace vantrel {

bool OwnGrabChords::press(const QKeyEvent& press)
{
    if (isRepeatOfHeld(press)) {
        held_->lastPress = press.timestamp();
        held_->released.reset();
        GlobalShortcuts::shared().ownGrabRepeat(press);
        return true;
    }
    held_.reset();
    if (!GlobalShortcuts::shared().activateFromOwnGrab(press))
        return false;
    held_ = Held{press.nativeScanCode(), press.timestamp(), std::nullopt};
    return true;
}

void OwnGrabChords::release(const QKeyEvent& release)
{
    if (held_ && release.nativeScanCode() == held_->scanCode) {
        held_->released = release.timestamp();
        GlobalShortcuts::shared().ownGrabRelease(release);
    }
}

bool OwnGrabChords::isRepeatOfHeld(const QKeyEvent& press) const
{
    if (!held_ || press.nativeScanCode() != held_->scanCode)
        return false;
    if (press.isAutoRepeat())
        return true;
    const bool letGo = held_->released && *held_->released != press.timestamp();
    return !letGo && press.timestamp() - held_->lastPress <= GlobalShortcuts::kRepeatGapMs;
}

} // namespace vantrel
