#include "platform/x11/QtConnection.h"

#include "platform/x11/XcbReply.h"

#include <xcb/xfixes.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

namespace vantrel::x11 {

xcb_connection_t* qtConnection()
{
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return nullptr;
    xcb_connection_t* c = x11->connection();
    if (!c || xcb_connection_has_error(c))
        return nullptr;
    return c;
}

int qtScreenNumber()
{
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    const char* dot = std::strrchr(display, '.');
    const char* colon = std::strrchr(display, ':');
    if (dot && colon && dot > colon)
        return std::atoi(dot + 1);
    return 0;
}

const xcb_screen_t* qtScreen(xcb_connection_t* connection)
{
    if (!connection)
        return nullptr;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = qtScreenNumber(); i > 0 && it.rem; --i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

int xfixesMajorVersion(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return 0;
    XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    return version ? int(version->major_version) : 0;
}

} // namespace vantrel::x11
