#pragma once

#include <xcb/xcb.h>

namespace vantrel::x11 {

// The display connection Qt's xcb platform holds for the application's windows, for the
// requests that must be ordered with Qt's own or that concern its windows. Null outside X11
// (the offscreen platform, Wayland), before the application exists and once the connection
// has failed. Main thread only.
xcb_connection_t* qtConnection();

} // namespace vantrel::x11
