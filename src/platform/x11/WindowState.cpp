/*
 * Reads and changes how X11 windows stand with the window manager: the skip-taskbar state, whether
 * a compositor runs, where the keyboard focus is and whether a window's frame is on screen. Each
 * public function starts from Qt's own connection and gives its failure value without one.
 * setSkipTaskbar() and skipsTaskbar() share the atom cache and readState(), while both focus
 * queries go through serverFocus(). Queries block until the server replies, so they cost round
 * trips.
 */
#include "platform/WindowState.h"

#include "platform/x11/QtConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::WindowState {
namespace {

// Replies and errors from xcb come from malloc, so they must be released with free, not delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// EWMH _NET_WM_STATE client-message actions.
constexpr uint32_t kNetWmStateRemove = 0;
constexpr uint32_t kNetWmStateAdd = 1;
// Source indication of a request made by a normal application.
constexpr uint32_t kSourceApplication = 1;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct Atoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    bool valid() const { return state != XCB_ATOM_NONE && skipTaskbar != XCB_ATOM_NONE; }
};

Atoms atoms(xcb_connection_t* c)
{
    // Interned once per connection; Qt keeps one connection for the application's life.
    static xcb_connection_t* cachedFor = nullptr;
    static Atoms cached;
    // An incomplete pair does not count as cached: if either atom failed to intern, the next call
    // asks again.
    if (cachedFor != c || !cached.valid()) {
        cached.state = internAtom(c, "_NET_WM_STATE");
        cached.skipTaskbar = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
        cachedFor = c;
    }
    return cached;
}

// Gives nothing only when no reply comes, for instance because the window is gone. An absent
// property or one of another type gives an empty list, which lets callers tell "no states" from
// "could not ask". The length 1024 counts 32-bit units, so at most 1024 atoms are read.
std::optional<std::vector<xcb_atom_t>> readState(xcb_connection_t* c, xcb_window_t w, const Atoms& a)
{
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, a.state, XCB_ATOM_ATOM, 0, 1024), &error));
    Reply<xcb_generic_error_t> ownedError(error);
    if (!reply)
        return std::nullopt;
    std::vector<xcb_atom_t> list;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        list.assign(data, data + count);
    }
    return list;
}

// The window the server's keyboard focus is on, None and PointerRoot included; nothing when
// the server cannot be asked.
std::optional<xcb_window_t> serverFocus(xcb_connection_t* c)
{
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus)
        return std::nullopt;
    return focus->focus;
}

} // namespace

bool isAvailable()
{
    return x11::qtConnection() != nullptr;
}

// The handle is tested before winId() is called, because winId() would create a native window as a
// side effect. True means the request was sent; for a mapped window the window manager may still
// ignore it.
bool setSkipTaskbar(QWindow* window, bool skip)
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c || !window || !window->handle())
        return false;
    const Atoms a = atoms(c);
    if (!a.valid())
        return false;
    const auto w = static_cast<xcb_window_t>(window->winId());

    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &error));
    Reply<xcb_generic_error_t> ownedError(error);
    if (!attrs)
        return false;

    if (attrs->map_state == XCB_MAP_STATE_UNMAPPED) {
        // Withdrawn: the property is ours to write; keep every other state in it.
        auto list = readState(c, w, a).value_or(std::vector<xcb_atom_t>{});
        // Erasing before appending avoids duplicates: with skip true, {A, S, S} becomes {A, S};
        // with skip false it becomes {A}.
        std::erase(list, a.skipTaskbar);
        if (skip)
            list.push_back(a.skipTaskbar);
        if (list.empty())
            xcb_delete_property(c, w, a.state);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a.state, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(list.size()), list.data());
        xcb_flush(c);
        return true;
    }

    // Mapped: ask the window manager.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    // The tree reply is needed for its root, the destination of the message on the screen this
    // window is on.
    if (!tree)
        return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = a.state;
    event.data.data32[0] = skip ? kNetWmStateAdd : kNetWmStateRemove;
    event.data.data32[1] = a.skipTaskbar;
    event.data.data32[2] = 0;
    event.data.data32[3] = kSourceApplication;
    // EWMH wants state changes sent to the root with both substructure masks, which is how the
    // window manager receives them. The window concerned is the one in event.window, not the
    // destination.
    xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    return true;
}

std::optional<bool> skipsTaskbar(WId window)
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c || window == 0)
        return std::nullopt;
    const Atoms a = atoms(c);
    if (!a.valid())
        return std::nullopt;
    auto list = readState(c, static_cast<xcb_window_t>(window), a);
    if (!list)
        return std::nullopt;
    return std::find(list->begin(), list->end(), a.skipTaskbar) != list->end();
}

bool compositorRunning()
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c)
        return false;
    // A compositor owns a selection named after its screen, so screen 0 is looked up as
    // _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(x11::qtScreenNumber());
    const xcb_atom_t selection = internAtom(c, name.c_str());
    if (selection == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Failing to ask counts as elsewhere, so nowhere is answered only on the strength of a server
// reply.
FocusPlace keyboardFocusPlace(WId window)
{
    xcb_connection_t* c = x11::qtConnection();
    const xcb_screen_t* screen = c ? x11::qtScreen(c) : nullptr;
    if (!screen)
        return FocusPlace::elsewhere;
    const std::optional<xcb_window_t> asked = serverFocus(c);
    if (!asked)
        return FocusPlace::elsewhere;
    const xcb_window_t focused = *asked;
    if (window != 0 && focused == window)
        return FocusPlace::onWindow;
    if (focused == XCB_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT || focused == screen->root)
        return FocusPlace::nowhere;
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return FocusPlace::elsewhere;
    // A window manager may park the focus on its own check window when no client has it, so a
    // match with the window named on the root counts as nowhere. Type and length are tested before
    // the value is read, since an absent property has none.
    Reply<xcb_get_property_reply_t> manager(
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    const bool managers = manager && manager->type == XCB_ATOM_WINDOW
                          && xcb_get_property_value_length(manager.get()) == sizeof(xcb_window_t)
                          && *static_cast<const xcb_window_t*>(xcb_get_property_value(manager.get())) == focused;
    return managers ? FocusPlace::nowhere : FocusPlace::elsewhere;
}

WId keyboardFocusWindow()
{
    xcb_connection_t* c = x11::qtConnection();
    const xcb_screen_t* screen = c ? x11::qtScreen(c) : nullptr;
    const std::optional<xcb_window_t> focused = screen ? serverFocus(c) : std::nullopt;
    if (!focused || *focused == XCB_NONE || *focused == XCB_INPUT_FOCUS_POINTER_ROOT || *focused == screen->root)
        return 0;
    return *focused;
}

bool frameShown(WId window)
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c || window == 0)
        return false;
    // The window manager may destroy the frame meanwhile: the errors are answers, kept from Qt's
    // queue (where they would be logged as faults).
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(window)), &error));
    // Nulling the pointer here means the last free can only release an error from the second
    // query.
    std::free(std::exchange(error, nullptr));
    // A parent that is the root means the window has no frame around it, so the answer is false.
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root)
        return false;
    Reply<xcb_get_window_attributes_reply_t> parent(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, tree->parent), &error));
    std::free(error);
    return parent && parent->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace vantrel::WindowState
