/*
 * Wraps a private X server connection together with its screen and a cache of atoms, and answers
 * questions about windows and pixel formats. open() connects and finds the default screen; the
 * other queries build on each other, with cardinals() and text() reading through property(), and
 * the window list using atom() and cardinals(). Most failures show up as an empty, null or zero
 * result rather than an error.
 */
#include "platform/x11/XConnection.h"

#include <climits>
#include <unistd.h>

#include <QSysInfo>

#include <cstring>
#include <mutex>

namespace vantrel::x11 {

// The static lock is shared by all callers, so connections made through here are opened one at a
// time.
xcb_connection_t* connectXcb(const char* displayName, int* screenNumber)
{
    static std::mutex opening;
    std::lock_guard lock(opening);
    return xcb_connect(displayName, screenNumber);
}

std::expected<XConnection, QString> XConnection::open()
{
    int screenNumber = 0;
    XcbConnection connection(connectXcb(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::unexpected(QStringLiteral("no X server answers on DISPLAY"));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to the screen that DISPLAY selected: ":0.1" gives screenNumber 1 and one step. Running
    // out of screens leaves rem at 0, which is tested next.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return std::unexpected(QStringLiteral("the X server reports no screen"));
    // Points into the connection's setup data, so it is valid only while that connection lives.
    const xcb_screen_t* screen = it.data;
    return XConnection(std::move(connection), screen);
}

xcb_atom_t XConnection::atom(const char* name)
{
    if (auto it = atoms_.find(name); it != atoms_.end())
        return it->second;
    // A failed intern stores nothing, so the caller gets None and a later call asks again.
    preloadAtoms({name});
    auto it = atoms_.find(name);
    if (it == atoms_.end())
        return XCB_ATOM_NONE;
    return it->second;
}

// All requests are sent before the first reply is awaited, so many names cost about one round trip
// instead of one each.
void XConnection::preloadAtoms(std::initializer_list<const char*> names)
{
    std::vector<std::pair<const char*, xcb_intern_atom_cookie_t>> cookies;
    for (const char* name : names) {
        if (atoms_.contains(name))
            continue;
        cookies.emplace_back(name, xcb_intern_atom(get(), 0, static_cast<uint16_t>(std::strlen(name)), name));
    }
    for (auto& [name, cookie] : cookies) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(get(), cookie, nullptr));
        if (reply)
            atoms_[name] = reply->atom;
    }
}

// Returns null alike for a failed request, an absent property and a type mismatch, so a non-null
// reply has the type asked for. The length limit counts 4-byte units, which allows 4 MiB.
XcbReply<xcb_get_property_reply_t> XConnection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return nullptr;
    // Long enough for any title or window list; the server cuts at the value's end.
    constexpr uint32_t maxLength32 = 1u << 20;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(get(), xcb_get_property(get(), 0, window, property, type, 0, maxLength32), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return nullptr;
    if (type != XCB_ATOM_ANY && reply->type != type)
        return nullptr;
    return reply;
}

std::vector<uint32_t> XConnection::cardinals(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type)
{
    auto reply = property(window, prop, type);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<uint32_t>(values, values + count);
}

std::optional<QString> XConnection::text(xcb_window_t window, xcb_atom_t prop)
{
    auto reply = property(window, prop);
    if (!reply || reply->format != 8)
        return std::nullopt;
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->type == atom("UTF8_STRING"))
        return QString::fromUtf8(bytes, length);
    if (reply->type == XCB_ATOM_STRING)
        return QString::fromLatin1(bytes, length);
    return QString::fromLocal8Bit(bytes, length);
}

// Climbs parent by parent to the ancestor directly below the root: for a client inside a
// decoration inside a frame, it returns the frame. A window already there is returned itself.
// Nothing comes back if a window vanishes on the way or 64 steps do not reach the top.
std::optional<xcb_window_t> XConnection::topLevelOf(xcb_window_t window)
{
    xcb_window_t current = window;
    for (int depth = 0; depth < 64; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(get(), xcb_query_tree(get(), current), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_NONE)
            return current;
        current = tree->parent;
    }
    return std::nullopt;
}

// Depth and storage size differ: a depth of 24 is commonly stored in 32 bits. An unlisted depth
// gives 0, which fails the callers' test for 32.
int XConnection::bitsPerPixel(uint8_t depth) const
{
    const xcb_setup_t* setup = xcb_get_setup(get());
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    }
    return 0;
}

// The masks describe a pixel as a number, so server and client must agree on byte order to read
// the same one. On a little-endian machine 0x00RRGGBB then lies in memory as blue, green, red and
// a spare byte.
bool XConnection::isBgrx(xcb_visualid_t visual) const
{
    const xcb_setup_t* setup = xcb_get_setup(get());
    const bool serverLsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (serverLsbFirst != (QSysInfo::ByteOrder == QSysInfo::LittleEndian))
        return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem; xcb_depth_next(&depths)) {
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != visual)
                continue;
            return v.data->red_mask == 0xff0000u && v.data->green_mask == 0x00ff00u && v.data->blue_mask == 0x0000ffu;
        }
    }
    return false;
}

// The named window must carry the property too and point to itself. This rules out a stale root
// property left by a window manager that has exited.
bool XConnection::windowManagerRuns()
{
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    auto fromRoot = cardinals(root(), check, XCB_ATOM_WINDOW);
    if (fromRoot.empty())
        return false;
    auto fromChild = cardinals(fromRoot.front(), check, XCB_ATOM_WINDOW);
    return !fromChild.empty() && fromChild.front() == fromRoot.front();
}

// viewableOnly filters only the fallback without a window manager; the manager's own list is
// returned whole, minimised windows included.
std::vector<xcb_window_t> XConnection::topLevelWindowsFrontToBack(bool viewableOnly)
{
    std::vector<xcb_window_t> list;
    if (windowManagerRuns()) {
        auto stacking = cardinals(root(), atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        if (stacking.empty())
            stacking = cardinals(root(), atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        list.assign(stacking.rbegin(), stacking.rend()); // the list runs bottom to top
        return list;
    }
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(get(), xcb_query_tree(get(), root()), nullptr));
    if (!tree)
        return list;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(count);
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(get(), children[i]));
    std::vector<bool> keep(count, false);
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(get(), cookies[i], nullptr));
        // Leaves out override-redirect windows, such as menus and tooltips, and input-only
        // windows, which have no pixels. A window that vanished meanwhile has no reply and is
        // dropped.
        keep[i] = attributes && !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
                  && (!viewableOnly || attributes->map_state == XCB_MAP_STATE_VIEWABLE);
    }
    for (int i = count - 1; i >= 0; --i) // the tree lists children bottom to top
        if (keep[i])
            list.push_back(children[i]);
    return list;
}

QString XConnection::hostName()
{
    // The zeroed buffer is one byte longer than the size passed on, so the name is terminated even
    // when cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buffer);
}

} // namespace vantrel::x11
