/*
 * Reads the pointer's image and position over an X connection of its own, with one blocking round
 * trip for each call. The constructor finds the screen's root window and checks for XFixes 4;
 * failures leave the object usable but returning nullopt. current() and pointerPosition() take the
 * same mutex, so their use of the connection and the cached image never overlaps.
 */
#include "platform/CursorSource.h"

#include "platform/x11/XcbReply.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstring>

namespace vantrel {

struct CursorSource::State {
    x11::XcbConnection connection;
    xcb_window_t root = XCB_NONE;
    bool available = false;
    std::optional<CursorImage> cached;
};

CursorSource::CursorSource() : state_(std::make_unique<State>())
{
    int screenNumber = 0;
    state_->connection.reset(x11::connectXcb(nullptr, &screenNumber));
    xcb_connection_t* c = state_->connection.get();
    if (!c || xcb_connection_has_error(c))
        return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen the connection defaults to; with screenNumber 1 that is one step from
    // the first.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    // Stored before the XFixes checks, so pointerPosition() works even where cursor images are
    // unavailable.
    state_->root = it.data->root;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return;
    x11::XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    state_->available = version && version->major_version >= 4;
}

CursorSource::~CursorSource() = default;

bool CursorSource::isAvailable() const
{
    return state_->available;
}

std::optional<CursorImage> CursorSource::current()
{
    std::lock_guard lock(mutex_);
    if (!state_->available)
        return std::nullopt;
    xcb_connection_t* c = state_->connection.get();
    x11::XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply)
        return std::nullopt;
    // The serial changes with the cursor image, so an equal one saves the copy below, though not
    // the round trip.
    if (state_->cached && state_->cached->serial == reply->cursor_serial)
        return state_->cached;

    const int w = reply->width;
    const int h = reply->height;
    // The length counts 32-bit pixels: a 24 by 24 cursor needs at least 576, and a shorter reply
    // would be read past its end.
    if (w <= 0 || h <= 0 || xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) < w * h)
        return std::nullopt;
    // The server sends premultiplied ARGB in 32-bit words, which is QImage's layout.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    // Source rows follow each other without gaps, so at width 24 row 2 starts at word 48;
    // scanLine() gives the matching row in the image.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * w, static_cast<size_t>(w) * 4);
    state_->cached = CursorImage{std::move(image), QPoint(reply->xhot, reply->yhot), reply->cursor_serial};
    return state_->cached;
}

std::optional<QPoint> CursorSource::pointerPosition()
{
    std::lock_guard lock(mutex_);
    if (!state_->connection || xcb_connection_has_error(state_->connection.get()) || state_->root == XCB_NONE)
        return std::nullopt;
    xcb_connection_t* c = state_->connection.get();
    x11::XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, state_->root), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

} // namespace vantrel
