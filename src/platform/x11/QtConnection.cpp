#include "platform/x11/QtConnection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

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

} // namespace vantrel::x11
