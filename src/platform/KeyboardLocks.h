#pragma once

namespace vantrel {

// The lock keys' state as the display server knows it at this moment. Qt's input events carry
// the held modifiers but no locks, so code that must tell "Ctrl" from "Ctrl with Caps Lock
// on" asks here. Main thread only (it uses the application's own display connection).
namespace KeyboardLocks {

// Whether Caps Lock is on. False where the state cannot be read (no X11: the offscreen
// platform, Wayland).
bool capsLockOn();

} // namespace KeyboardLocks
} // namespace vantrel
