#pragma once

#include <QWindow>

#include <optional>

namespace vantrel {

// Window-manager state of our own top-level windows (EWMH on X11).
//
// Used by the taskbar policy of the application: windows that should not be listed in the
// desktop's taskbar carry _NET_WM_STATE_SKIP_TASKBAR. For a window that is not mapped the
// state is written as its _NET_WM_STATE property (merged with what is there), which the
// window manager reads when the window is mapped; for a mapped window the change is asked
// of the window manager with the EWMH client message to the root window, since only the
// window manager may edit the property of a mapped window.
// Outside X11 (Wayland, the offscreen platform) every operation does nothing.
namespace WindowState {

// True when the application runs on X11 and the calls below reach a server.
bool isAvailable();

// Marks (skip = true) or unmarks `window` as left out of the taskbar. Returns false when
// nothing could be done: no X11, no native window yet.
bool setSkipTaskbar(QWindow* window, bool skip);

// Whether the window's _NET_WM_STATE property currently lists _NET_WM_STATE_SKIP_TASKBAR;
// nothing when the property cannot be read (no X11, no such window).
std::optional<bool> skipsTaskbar(WId window);

// Whether a compositing manager runs on the application's screen (it owns the
// _NET_WM_CM_Sn selection). Without one, translucent windows paint black: owners then draw
// opaque content, shape round corners with a mask and show fades as instant changes.
// False outside X11.
bool compositorRunning();

// Where the X server's keyboard focus is, seen from one of our windows.
enum class FocusPlace {
    onWindow,  // on that window
    nowhere,   // on no program's window: none, the pointer root, the root window or the
               // window manager's own (the one _NET_SUPPORTING_WM_CHECK names), where a
               // window manager puts it when the window it had focused goes away
    elsewhere, // on another window, or the server cannot be asked
};
// Qt tells a window of a focus loss a moment after the server does, and may do so after the
// focus has come back; this asks the server where the focus is now. Outside X11: elsewhere.
FocusPlace keyboardFocusPlace(WId window);
// The window the X server's keyboard focus is on now; 0 when it is on none, the pointer root or
// the root window, or outside X11.
WId keyboardFocusWindow();

// Whether `window` sits in a frame of the window manager's that is still on the screen: its
// parent is not the root window and is viewable. A window manager takes the frame of a window
// that was unmapped down in its own time; until then the frame shows the window's last
// pixels. False outside X11, for a window without a frame, and when the server cannot say.
bool frameShown(WId window);

} // namespace WindowState
} // namespace vantrel
