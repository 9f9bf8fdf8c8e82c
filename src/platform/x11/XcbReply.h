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

// xcb_connect() for every connection of our own, one at a time in the process: libXau, which
// xcb_connect asks for the name of the authority file, keeps that name in a static buffer it
// frees and allocates again on each call, so two connections opened at once on two threads
// (the input listeners, the cursor source, the hot keys) can free each other's name.
xcb_connection_t* connectXcb(const char* displayName, int* screenNumber);

} // namespace vantrel::x11
