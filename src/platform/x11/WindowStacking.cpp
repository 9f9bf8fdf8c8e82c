/*
 * Restacks native windows by asking the server to put each one directly above the previous nonzero
 * entry, then waits for the outcome of every request.
 */
#include "platform/WindowStacking.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbReply.h"

#include <xcb/xcb.h>

#include <vector>

namespace vantrel::WindowStacking {

bool stackInOrder(const QList<WId>& bottomToTop)
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c)
        return false;
    std::vector<xcb_void_cookie_t> steps;
    WId below = 0;
    for (WId window : bottomToTop) {
        if (window == 0)
            continue;
        if (below != 0) {
            const uint32_t values[] = {uint32_t(below), XCB_STACK_MODE_ABOVE};
            steps.push_back(xcb_configure_window_checked(
                c, xcb_window_t(window), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
        }
        below = window;
    }
    xcb_flush(c);
    bool done = true;
    // Each cookie is checked even after a failure, so that no error is left uncollected; one error
    // makes the result false.
    for (const xcb_void_cookie_t& step : steps) {
        const x11::XcbError error(xcb_request_check(c, step));
        done = done && !error;
    }
    return done;
}

} // namespace vantrel::WindowStacking
