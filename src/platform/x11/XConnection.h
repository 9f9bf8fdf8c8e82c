#pragma once

#include "platform/x11/XcbReply.h"

#include <QString>

#include <xcb/xcb.h>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::x11 {

// One connection of our own to the X server with the default screen picked, plus the
// small queries the screen code repeats: atoms (cached), window properties and the
// pixmap format of a depth. A connection is used by one thread at a time.
class XConnection {
public:
    // Connects to $DISPLAY. The error is a developer text.
    static std::expected<XConnection, QString> open();

    XConnection(XConnection&&) noexcept = default;
    XConnection& operator=(XConnection&&) noexcept = default;

    xcb_connection_t* get() const { return connection_.get(); }
    const xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    bool hasError() const { return xcb_connection_has_error(connection_.get()) != 0; }

    // The atom of `name`, interned on first use; XCB_ATOM_NONE when the server refuses.
    xcb_atom_t atom(const char* name);
    // Interns all `names` with one round trip (results cached).
    void preloadAtoms(std::initializer_list<const char*> names);

    // The whole value of a property, or none when the window has no such property, the
    // window is gone, or the value's type differs from `type` (XCB_ATOM_ANY accepts all).
    XcbReply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t property,
                                                xcb_atom_t type = XCB_ATOM_ANY);
    // A 32-bit property as a list of values (windows, atoms, cardinals).
    std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    // A text property decoded by its type: UTF8_STRING as UTF-8, STRING as Latin-1, any
    // other text type in the local 8-bit encoding.
    std::optional<QString> text(xcb_window_t window, xcb_atom_t property);

    // The top-level window (a child of the root) that holds `window`: the window manager's
    // frame when there is one, else the window itself. None when the window is gone.
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window);

    // True when an EWMH window manager announces itself (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRuns();
    // The top-level windows front to back: the window manager's clients
    // (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST), or without a window manager the
    // root's input-output children that are not override-redirect — only the mapped ones
    // when `viewableOnly`.
    std::vector<xcb_window_t> topLevelWindowsFrontToBack(bool viewableOnly);
    // This machine's host name, as WM_CLIENT_MACHINE names it; empty when unknown.
    static QString hostName();

    // Bits per pixel of images of `depth` (0 when the server lists no such depth).
    int bitsPerPixel(uint8_t depth) const;
    // True when 32-bit pixels of `visual` read as B, G, R, X bytes on this machine.
    bool isBgrx(xcb_visualid_t visual) const;

private:
    XConnection(XcbConnection connection, const xcb_screen_t* screen)
        : connection_(std::move(connection)), screen_(screen)
    {
    }

    XcbConnection connection_;
    const xcb_screen_t* screen_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;
};

} // namespace vantrel::x11
