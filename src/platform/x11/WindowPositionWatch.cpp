#include "platform/WindowPositionWatch.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbEventFilter.h"
#include "platform/x11/XcbReply.h"

#include <QPointer>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vantrel {

struct WindowPositionWatch::Impl {
    QPointer<QWindow> window;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    // The windows that hold ours up to the root (its frame, and any window the frame nests it
    // in): a move of any of them moves ours without telling it.
    std::vector<xcb_window_t> holders;
    std::optional<x11::XcbEventFilter> filter;
    bool pending = false; // a check is due after the event being seen

    xcb_window_t id() const
    {
        return window && window->handle() ? xcb_window_t(window->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Our own selection of the holders' structure events (a client's selection on a window is
    // its own: the window manager's stays as it is). A holder gone meanwhile is no error.
    void select(xcb_window_t holder, uint32_t mask)
    {
        const xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(connection, holder, XCB_CW_EVENT_MASK,
                                                                              &mask);
        xcb_discard_reply(connection, cookie.sequence);
    }

    // Follows the windows that hold ours now.
    void followHolders()
    {
        for (xcb_window_t holder : holders)
            select(holder, XCB_EVENT_MASK_NO_EVENT);
        holders.clear();
        xcb_window_t current = id();
        while (current != XCB_WINDOW_NONE) {
            x11::XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
            if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
                break;
            current = tree->parent;
            holders.push_back(current);
            select(current, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
    }

    bool isHolder(xcb_window_t window) const
    {
        return std::find(holders.begin(), holders.end(), window) != holders.end();
    }

    // Notes the events after which the server may have the window elsewhere than Qt: its
    // mapping, its real moves (Qt asks the server, which may not be done with the frame yet),
    // a new holder and any move of a holder. Qt sees every event as well: it ignores those of
    // the holders, which are not its windows.
    void note(const xcb_generic_event_t& event)
    {
        const xcb_window_t own = id();
        if (own == XCB_WINDOW_NONE)
            return;
        switch (event.response_type & 0x7f) {
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (reparent.window == own || isHolder(reparent.window)) {
                followHolders();
                pending = true;
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            pending = pending || reinterpret_cast<const xcb_map_notify_event_t&>(event).window == own;
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            const bool synthetic = event.response_type & 0x80;
            if ((configure.window == own && !synthetic) || isHolder(configure.window))
                pending = true;
            break;
        }
        default:
            break;
        }
    }
};

WindowPositionWatch::WindowPositionWatch(QWindow* window) : QObject(window), impl_(std::make_unique<Impl>())
{
    xcb_connection_t* c = x11::qtConnection();
    const xcb_screen_t* screen = x11::qtScreen(c);
    if (!c || !screen || !window)
        return;
    impl_->window = window;
    impl_->connection = c;
    impl_->root = screen->root;
    impl_->filter.emplace([this](const xcb_generic_event_t& event) {
        impl_->note(event);
        if (impl_->pending) {
            impl_->pending = false;
            // After Qt has handled the event, so that it is Qt's answer to it that is compared.
            QMetaObject::invokeMethod(this, &WindowPositionWatch::check, Qt::QueuedConnection);
        }
        return false;
    });
    // Selected before the first look, so that no move falls between the two.
    impl_->followHolders();
    check();
}

WindowPositionWatch::~WindowPositionWatch()
{
    impl_->filter.reset();
    if (impl_->connection && impl_->connection == x11::qtConnection()) {
        for (xcb_window_t holder : impl_->holders)
            impl_->select(holder, XCB_EVENT_MASK_NO_EVENT);
        xcb_flush(impl_->connection);
    }
}

void WindowPositionWatch::check()
{
    xcb_connection_t* c = impl_->connection;
    QWindow* window = impl_->window;
    if (!c || c != x11::qtConnection() || !window || !window->handle() || !window->isVisible())
        return;
    const xcb_window_t own = impl_->id();
    const auto translateCookie = xcb_translate_coordinates(c, own, impl_->root, 0, 0);
    const auto geometryCookie = xcb_get_geometry(c, own);
    x11::XcbReply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, translateCookie, nullptr));
    x11::XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    if (!place || !geometry)
        return;
    // Qt's position in the server's pixels.
    const QRect known = window->handle()->geometry();
    if (known.topLeft() == QPoint(place->dst_x, place->dst_y))
        return;
    // What a window manager sends a client it moved without resizing (ICCCM 4.1.5): the
    // position relative to the root, which Qt takes from a synthetic event as it is.
    xcb_configure_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = own;
    notify.window = own;
    notify.above_sibling = XCB_WINDOW_NONE;
    notify.x = place->dst_x;
    notify.y = place->dst_y;
    notify.width = geometry->width;
    notify.height = geometry->height;
    notify.border_width = geometry->border_width;
    notify.override_redirect = 0;
    xcb_send_event(c, 0, own, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

} // namespace vantrel
