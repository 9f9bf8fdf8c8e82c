#pragma once

#include "app/ActivationHolder.h"

#include <set>

namespace vantrel {

// Decides whether the application shows itself in the desktop's taskbar.
//
// At rest the application lives in the tray only (the "accessory" policy): every top-level
// window it shows is kept out of the taskbar. While at least one document-like window is
// open (the stitch tray, the markup window, the video editor, the settings window, the
// capture overlay) it is a regular application and its windows are listed in the taskbar.
// Each window owner acquires its holder when it shows its window and releases it when the
// window closes. Holders are a set, not a count: acquiring the same holder twice and
// releasing it once gives the taskbar presence up when no other holder is held.
//
// The policy is carried by the windows themselves (the EWMH skip-taskbar state, see
// platform/WindowState.h). The gate applies it to every existing top-level window when it
// changes, and to every top-level window shown or created later through an application
// event filter, which install() puts in place (acquire and release do so too).
// Main thread only.
class ActivationPolicyGate {
public:
    ActivationPolicyGate() = delete;

    // Adds the holder; makes the application regular when it is not.
    static void acquire(ActivationHolder holder);
    // Removes the holder; makes the application an accessory when that was the last one.
    // Releasing a holder that is not held changes nothing.
    static void release(ActivationHolder holder);

    // Puts the event filter in place (once) and applies the current policy to every
    // existing top-level window. The application calls it at start, so that it starts as a
    // tray-only application.
    static void install();

    static bool isRegular();
    static std::set<ActivationHolder> holders();
};

} // namespace vantrel
