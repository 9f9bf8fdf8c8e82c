/*
 * Tracks whether a compositing manager runs on Qt's X screen by following who owns that screen's
 * _NET_WM_CM_S selection. The constructor asks XFixes for ownership events, installs a filter on
 * them and then reads the current owner once. From then on the filter alone keeps running_ up to
 * date and emits runningChanged when the value flips.
 */
#include "platform/CompositorWatch.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbEventFilter.h"
#include "platform/x11/XcbReply.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <optional>
#include <string>

namespace vantrel {

struct CompositorWatch::Impl {
    xcb_connection_t* connection = nullptr;
    // An unmapped window of our own that the notifications are reported to, so that no other
    // selection of the connection (on the root, say) is touched.
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    uint8_t firstEvent = 0;
    std::optional<x11::XcbEventFilter> filter;
};

CompositorWatch::CompositorWatch(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>())
{
    xcb_connection_t* c = x11::qtConnection();
    const xcb_screen_t* screen = x11::qtScreen(c);
    if (!c || !screen)
        return;
    if (x11::xfixesMajorVersion(c) < 1) // SelectSelectionInput
        return;
    const std::string name = "_NET_WM_CM_S" + std::to_string(x11::qtScreenNumber());
    // The 0 has the server create the atom if it does not exist yet, so a compositor that first
    // starts later is still noticed.
    x11::XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr));
    if (!atom)
        return;

    // Set only once every check has passed: after an early return it stays null, which makes
    // isWatching() false and the destructor skip the X cleanup.
    impl_->connection = c;
    impl_->selection = atom->atom;
    impl_->firstEvent = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    impl_->window = xcb_generate_id(c);
    xcb_create_window(c, 0, impl_->window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(c, impl_->window, impl_->selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    impl_->filter.emplace([this](const xcb_generic_event_t& event) {
        // The top bit marks events that another client made with SendEvent; only those from the
        // server count.
        if (event.response_type & 0x80
            || (event.response_type & 0x7f) != impl_->firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.window != impl_->window || notify.selection != impl_->selection)
            return false;
        // A destroyed owner window or a closed owner client arrives with its own subtype, so both
        // count as not running whatever `owner` holds.
        const bool owned = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                           && notify.owner != XCB_WINDOW_NONE;
        if (owned != running_) {
            running_ = owned;
            emit runningChanged(owned);
        }
        return true;
    });

    // Read after the selection of events, so that no change falls between the two.
    x11::XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, impl_->selection), nullptr));
    running_ = owner && owner->owner != XCB_WINDOW_NONE;
}

CompositorWatch::~CompositorWatch()
{
    // The filter's callback uses this object and impl_, so it goes before anything else is torn
    // down.
    impl_->filter.reset();
    xcb_connection_t* c = x11::qtConnection();
    // The window id means something only on the connection it was created on.
    if (!c || c != impl_->connection)
        return;
    xcb_destroy_window(c, impl_->window);
    xcb_flush(c);
}

bool CompositorWatch::isWatching() const
{
    return impl_->connection != nullptr && impl_->connection == x11::qtConnection();
}

} // namespace vantrel
