#pragma once

#include <xcb/xcb.h>

namespace vantrel::x11 {

// The display connection Qt's xcb platform holds for the application's windows, for the
// requests that must be ordered with Qt's own or that concern its windows. Null outside X11
// (the offscreen platform, Wayland), before the application exists and once the connection
// has failed. Main thread only.
xcb_connection_t* qtConnection();

// The number of the X screen the application runs on ($DISPLAY's ":0.1" names screen 1; 0
// when it names none).
int qtScreenNumber();

// That screen of `connection`'s setup (its root window, size and visuals); null when the
// server has no such screen.
const xcb_screen_t* qtScreen(xcb_connection_t* connection);

// The major version of XFixes agreed for `connection`, 0 without the extension. Asks for the
// version these headers know, as Qt does for its connection, so that what Qt agreed stays.
int xfixesMajorVersion(xcb_connection_t* connection);

} // namespace vantrel::x11
