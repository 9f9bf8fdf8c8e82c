#pragma once

#include <QString>

namespace vantrel {

// What a user can do when screen capture does not work in this session. A Linux desktop
// has no permission page to send them to, so the text names what really stands in the way.
QString screenAccessGuidance();

// The check the recorder and screenshots make before they grab the screen: the probe's
// answer and, when it refuses, the status-line text that tells the user what to do.
struct ScreenAccessCheck {
    bool granted = false;
    QString reason;   // why not, for the developer log; empty when granted
    QString guidance; // screenAccessGuidance() when refused; empty when granted
};

// Checks screen-capture access now (on X11 there is no grant to ask for: checking again is
// all a request can do).
ScreenAccessCheck checkScreenAccess();

} // namespace vantrel
