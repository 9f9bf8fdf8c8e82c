/*
 * Talks to the test's X server directly through xcb, on a connection opened for each call and
 * separate from Qt's own. The server is the one DISPLAY names, so the session must be up first.
 * One helper closes open window manager menus, and the other sets a window's background on the
 * server's side.
 */
#include "support/XSession.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vantrel::test {

namespace {

// xcb hands out replies allocated with malloc(), which the caller has to release with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// True when a window manager menu (a mapped top-level of type popup menu) is open.
bool menuOpen(xcb_connection_t* c)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto atom = [c](const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t popupMenu = atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // A window can vanish after the tree was read. Its request then fails without a reply, and
        // it is skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        Reply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], type, XCB_ATOM_ATOM, 0, 8), nullptr));
        if (!property)
            continue;
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
        // The length is in bytes: 8 bytes hold two atoms of 4. At most eight atoms were asked for,
        // and a window without the property gives a count of 0.
        const int count = xcb_get_property_value_length(property.get()) / int(sizeof(xcb_atom_t));
        for (int t = 0; t < count; ++t)
            if (types[t] == popupMenu)
                return true;
    }
    return false;
}

} // namespace

bool closeDesktopMenus()
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    // Without a connection this reports success, just as when no menu is open.
    if (xcb_connection_has_error(c.get()) || !menuOpen(c.get()))
        return true;
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    // The key press takes effect some time later, so the window tree is read again until the menu
    // is gone or 20 seconds have passed.
    return waitFor([&] { return !menuOpen(c.get()); }, 20000);
}

bool fillFromTheServer(QWidget* window, QColor colour)
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (!window || xcb_connection_has_error(c.get()))
        return false;
    // The test windows use the screen's own visual, 24 bits of red, green and blue.
    const uint32_t pixel = colour.rgb() & 0xffffffu;
    // The top-level window is the one changed, even when a child widget is passed; winId() creates
    // the native window if there is none yet.
    const auto id = xcb_window_t(window->window()->winId());
    // The checked form waits for the server's verdict, and a null error means accepted. Setting
    // the background repaints nothing by itself: the colour shows where the server next clears the
    // window.
    xcb_generic_error_t* error = xcb_request_check(
        c.get(), xcb_change_window_attributes_checked(c.get(), id, XCB_CW_BACK_PIXEL, &pixel));
    const bool taken = error == nullptr;
    std::free(error);
    return taken;
}

} // namespace vantrel::test
