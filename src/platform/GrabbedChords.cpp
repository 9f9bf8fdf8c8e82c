/*
 * Checks key presses against a list of grabs that is replaced whole, under one mutex.
 */
#include "platform/GrabbedChords.h"

#include <algorithm>

namespace vantrel {

bool GrabbedChords::matches(const KeyPressInfo& press) const
{
    std::lock_guard guard(lock_);
    // Lock bits leave the press only, so a grab stored with one never matches.
    const uint32_t held = press.modifierState & ~lockModifiers_;
    return std::ranges::any_of(
        grabs_, [&](const Grab& grab) { return grab.keycode == press.keycode && grab.modifiers == held; });
}

void GrabbedChords::replace(std::vector<Grab> grabs, uint32_t lockModifiers)
{
    std::lock_guard guard(lock_);
    // The old list is freed with the parameter, after the lock is released.
    std::swap(grabs_, grabs);
    lockModifiers_ = lockModifiers;
}

} // namespace vantrel
