#include "platform/KeyboardLocks.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbReply.h"

namespace vantrel::KeyboardLocks {

bool capsLockOn()
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c)
        return false;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!screens.rem)
        return false;
    // The pointer query answers with the core keyboard state, whose Lock bit is set while
    // Caps Lock is on (Num Lock is one of Mod1...Mod5 and is not asked for).
    const x11::XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screens.data->root), nullptr));
    return reply && (reply->mask & XCB_MOD_MASK_LOCK) != 0;
}

} // namespace vantrel::KeyboardLocks
