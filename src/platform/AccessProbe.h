#pragma once

#include <QString>

namespace vantrel {

// What stands in for the screen-recording and input-monitoring permissions.
//
// An X11 session has no such grants: any client may read the screen and listen to input.
// So a check reports "granted" only when the capability really works here: the X server
// answers and a 1x1 MIT-SHM grab of the root window succeeds (screen), or XInput 2.2 or
// later answers (input). In a Wayland session an X grab returns only XWayland's black
// picture, so both report "denied" with that reason. There is nothing to request: asking
// again simply checks again, and no prompt is ever faked.
struct AccessResult {
    bool granted = false;
    QString reason; // why not, in words for a developer log; empty when granted
};

namespace AccessProbe {

AccessResult screenCapture();
AccessResult inputMonitoring();

// True when the desktop session is Wayland (XDG_SESSION_TYPE or WAYLAND_DISPLAY).
bool isWaylandSession();

} // namespace AccessProbe
} // namespace vantrel
