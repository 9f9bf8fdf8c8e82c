/*
 * Keeps a window's top-level frame redirected to off-screen storage for as long as the returned
 * object lives. hold() gives null if any step fails, and the destructor ends the redirection.
 */
#include "platform/WindowRedirect.h"

#include "platform/x11/XConnection.h"

#include <xcb/composite.h>

namespace vantrel {

struct WindowRedirect::State {
    // The redirection belongs to this connection and ends when it closes, so the two are kept
    // together.
    x11::XConnection connection;
    xcb_window_t frame = XCB_NONE;
};

std::unique_ptr<WindowRedirect> WindowRedirect::hold(quint32 clientWindow)
{
    auto opened = x11::XConnection::open();
    if (!opened)
        return nullptr;
    auto frame = opened->topLevelOf(clientWindow);
    if (!frame)
        return nullptr;
    xcb_connection_t* c = opened->get();
    x11::XcbReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    if (!version)
        return nullptr;
    // Automatic mode leaves it to the server to keep drawing the window on the screen. The checked
    // request waits for the result, so a refusal is known here.
    x11::XcbError error(
        xcb_request_check(c, xcb_composite_redirect_window_checked(c, *frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error)
        return nullptr;
    auto state = std::make_unique<State>(State{std::move(*opened), *frame});
    return std::unique_ptr<WindowRedirect>(new WindowRedirect(std::move(state)));
}

WindowRedirect::WindowRedirect(std::unique_ptr<State> state) : state_(std::move(state)) {}

WindowRedirect::~WindowRedirect()
{
    // Must name the same mode as the redirect. On a broken connection there is nothing to send.
    if (state_ && !state_->connection.hasError()) {
        xcb_composite_unredirect_window(state_->connection.get(), state_->frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(state_->connection.get());
    }
}

} // namespace vantrel
