#include "app/AccessGuidance.h"

#include "platform/AccessProbe.h"

#include <QCoreApplication>

namespace vantrel {

QString screenAccessGuidance()
{
    if (AccessProbe::isWaylandSession())
        //: Status line when screen capture is impossible in a Wayland session
        return QCoreApplication::translate("AccessGuidance",
                                           "Screen capture needs an X11 session: log out, choose an X11 (Xorg) "
                                           "session at the login screen, then start Vantrel again.");
    //: Status line when the X server refuses screen grabs
    return QCoreApplication::translate("AccessGuidance",
                                       "Vantrel cannot read the screen: the X server refused a screen grab. "
                                       "Make sure the MIT-SHM extension is enabled, then start Vantrel again.");
}

ScreenAccessCheck checkScreenAccess()
{
    const AccessResult access = AccessProbe::screenCapture();
    if (access.granted)
        return {true, {}, {}};
    return {false, access.reason, screenAccessGuidance()};
}

} // namespace vantrel
