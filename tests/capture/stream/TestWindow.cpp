/*
 * Puts a plain X11 window on the screen over its own xcb connection, so that tests have something
 * with a known colour, title, class and place to capture. The constructor creates the window
 * unmapped with its properties set, and show() then maps it. Because the X server and the window
 * manager act asynchronously, show(), minimise(), setGeometry() and destroy() send their request,
 * flush it and poll the server until the change is visible. Queries work on the window itself or
 * on the outermost frame that the window manager put around it.
 */
#include "TestWindow.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace vantrel::test {
namespace {

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope. Copying is
// disabled because two owners would free the same memory twice. A null reply is allowed: it tests
// false, and free() accepts null.
template <class T> struct Reply {
    explicit Reply(T* p) : ptr(p) {}
    ~Reply() { std::free(ptr); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    T* ptr;
};

} // namespace

TestWindow::TestWindow(Options options)
{
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for. The
    // destructor still disconnects it, which also releases a failed connection.
    if (xcb_connection_has_error(connection_))
        return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The server's screens form a list without random access, so the iterator advances once per
    // screen: number 0 stays on the first, number 1 steps once.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    screen_ = it.data;

    window_ = xcb_generate_id(connection_);
    // xcb expects the values in the order of their mask bits, lowest first, so the background
    // pixel must come before the event mask.
    const uint32_t values[] = {options.rgb, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root,
                      static_cast<int16_t>(options.geometry.x()), static_cast<int16_t>(options.geometry.y()),
                      static_cast<uint16_t>(options.geometry.width()), static_cast<uint16_t>(options.geometry.height()),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);

    const QByteArray title = options.title.toUtf8();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    if (!options.wmClass.isEmpty())
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(options.wmClass.size()), options.wmClass.constData());
    // The property is left out when no process id was given, so the window then makes no claim
    // about its owner.
    if (options.pid)
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &*options.pid);

    // Kept above ordinary windows, so that windows of suites running at the same time do
    // not cover the pixels a test reads off the screen.
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    // This is set before the window is mapped, when the window manager reads the initial state.
    // Once a window is mapped, changes to the state have to be requested by message instead.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                        &above);

    // WM_NORMAL_HINTS with USPosition | USSize: the window manager keeps the asked place.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;
    hints[1] = static_cast<uint32_t>(options.geometry.x());
    hints[2] = static_cast<uint32_t>(options.geometry.y());
    hints[3] = static_cast<uint32_t>(options.geometry.width());
    hints[4] = static_cast<uint32_t>(options.geometry.height());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
    xcb_flush(connection_);
}

TestWindow::~TestWindow()
{
    if (connection_) {
        // Destroying needs a working connection because it waits for answers from the server;
        // disconnecting is done either way.
        if (window_ != XCB_NONE && !xcb_connection_has_error(connection_))
            destroy();
        xcb_disconnect(connection_);
    }
}

// Waits for the server's answer and creates the name if it doesn't exist yet, because the second
// argument of the request is 0.
xcb_atom_t TestWindow::atom(const char* name) const
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    if (!reply)
        return XCB_ATOM_NONE;
    return reply->atom;
}

// Waits until the server has handled everything sent so far. Requests on a connection are
// processed in order, so the answer to this harmless question can't arrive before the earlier ones
// are done. The answer itself is dropped.
void TestWindow::sync() const
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// The condition is checked before the deadline, so it runs at least once even with a timeout of 0.
// The steady clock keeps changes to the system time from altering the wait.
bool TestWindow::waitFor(const std::function<bool()>& condition, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Drain our events so the queue does not grow; we only wait for the server's state.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool TestWindow::waitUntilScreenShows(QPoint point, uint32_t rgb, int timeoutMs) const
{
    return waitFor(
        [&] {
            // Reads a single pixel from the root window, so the result is what is visible at that
            // point, including any window lying on top.
            Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<int16_t>(point.x()),
                              static_cast<int16_t>(point.y()), 1, 1, ~0u),
                nullptr));
            if (!reply || xcb_get_image_data_length(reply.ptr) < 4)
                return false;
            uint32_t pixel = 0;
            std::memcpy(&pixel, xcb_get_image_data(reply.ptr), sizeof pixel);
            // The top byte is ignored on both sides, so 0xffff0000 and 0xff0000 count as the same
            // red.
            return (pixel & 0xffffffu) == (rgb & 0xffffffu);
        },
        timeoutMs);
}

// Viewable means that the window and all its ancestors are mapped. A window that no longer exists
// gives no reply and counts as not viewable.
bool TestWindow::viewable() const
{
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool TestWindow::listedByWindowManager() const
{
    const xcb_atom_t list = atom("_NET_CLIENT_LIST_STACKING");
    // The window manager publishes its windows in a property of the root window. The length is
    // counted in 32-bit units, so up to 4096 ids are read.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, screen_->root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.ptr));
    // The length comes back in bytes and each id takes 4, so 12 bytes mean 3 windows.
    const int count = xcb_get_property_value_length(reply.ptr) / 4;
    for (int i = 0; i < count; ++i) {
        if (windows[i] == window_)
            return true;
    }
    return false;
}

bool TestWindow::show()
{
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    // Being mapped isn't enough, since the window manager may add the window to its list a little
    // later. The result is false if either is still missing at the timeout.
    const bool ok = waitFor([this] { return viewable() && listedByWindowManager(); });
    sync();
    return ok;
}

bool TestWindow::minimise()
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3; // IconicState
    // The message goes to the root window with both substructure masks, which is how a window
    // manager receives requests from clients.
    xcb_send_event(connection_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    // The window manager unmaps the client and its frame; wait for both.
    return waitFor([this] { return !viewable() && !frameViewable(); });
}

bool TestWindow::setGeometry(const QRect& geometry)
{
    const uint32_t values[] = {static_cast<uint32_t>(geometry.x()), static_cast<uint32_t>(geometry.y()),
                               static_cast<uint32_t>(geometry.width()), static_cast<uint32_t>(geometry.height())};
    xcb_configure_window(connection_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection_);
    // Only the size is awaited, not the position. The frame is checked as well because the window
    // manager resizes it separately: after growing from 401 to 802, a frame still near 401 wide
    // keeps the wait going.
    const bool ok = waitFor(
        [&] { return clientGeometry().size() == geometry.size() && frameGeometry().width() >= geometry.width(); });
    sync();
    return ok;
}

void TestWindow::setColour(uint32_t rgb)
{
    xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &rgb);
    // Changing the background doesn't repaint what is already shown, so the window is cleared with
    // the new colour. A width and height of 0 reach to the far edges, which covers the whole
    // window.
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    sync();
}

void TestWindow::destroy()
{
    if (window_ == XCB_NONE)
        return;
    const xcb_window_t gone = window_;
    xcb_destroy_window(connection_, gone);
    xcb_flush(connection_);
    // The stored id is cleared after this wait because the list is searched for it. Once it is
    // cleared, a second call returns at once.
    waitFor([this] { return !listedByWindowManager(); });
    window_ = XCB_NONE;
}

// Climbs from the window to its ancestor directly below the root, which is the decorated frame
// under a window manager that reparents. Without reparenting the window itself is returned. The
// climb is limited to 16 steps, and a failed query gives XCB_NONE.
xcb_window_t TestWindow::frameWindow() const
{
    xcb_window_t current = window_;
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
        if (!tree)
            return XCB_NONE;
        if (tree->parent == tree->root)
            break;
        current = tree->parent;
    }
    return current;
}

bool TestWindow::frameViewable() const
{
    // If no frame was found the request fails and there is no reply, so the frame counts as not
    // viewable.
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, frameWindow()), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QRect TestWindow::frameGeometry() const
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, frameWindow()), nullptr));
    if (!geometry)
        return {};
    // X reports sizes without the border, so it is added on both sides: a width of 320 with a
    // border of 1 gives 322. The position needs no conversion because the frame's parent is the
    // root.
    return QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                 geometry->height + 2 * geometry->border_width);
}

QRect TestWindow::clientGeometry() const
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr));
    if (!geometry)
        return {};
    // The position in the geometry reply is relative to the parent, which may be the frame.
    // Translating the window's own corner 0,0 to the root gives the place on the screen: 4,24
    // inside a frame at 300,200 becomes 304,224.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window_, screen_->root, 0, 0), nullptr));
    if (!origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

} // namespace vantrel::test
