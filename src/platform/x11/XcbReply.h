#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vantrel::x11 {

// Replies, events and errors from libxcb are malloc'd blocks that the caller frees.
struct XcbFree {
    void operator()(void* block) const noexcept { std::free(block); }
};

template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

using XcbEvent = XcbReply<xcb_generic_event_t>;
using XcbError = XcbReply<xcb_generic_error_t>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};

// xcb_connect() returns an object even on failure; it must still be disconnected.
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

} // namespace vantrel::x11
