#include "platform/KeyboardLocks.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vantrel::KeyboardLocks {
namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

bool capsLockOn()
{
    auto* app = qGuiApp;
    if (!app)
        return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* c = x11->connection();
    if (!c || xcb_connection_has_error(c))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return false;
    // The pointer query answers with the core keyboard state, whose Lock bit is set while
    // Caps Lock is on (Num Lock is one of Mod1...Mod5 and is not asked for).
    const std::unique_ptr<xcb_query_pointer_reply_t, FreeReply> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screens.data->root), nullptr));
    return reply && (reply->mask & XCB_MOD_MASK_LOCK) != 0;
}

} // namespace vantrel::KeyboardLocks
