#include "platform/ServerSync.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbReply.h"

namespace vantrel::ServerSync {

bool roundTrip()
{
    xcb_connection_t* connection = x11::qtConnection();
    if (!connection)
        return false;
    // A reply to any request comes after the server has handled every earlier request of
    // this connection.
    x11::XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return reply != nullptr;
}

} // namespace vantrel::ServerSync
