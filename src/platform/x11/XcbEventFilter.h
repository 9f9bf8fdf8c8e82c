#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <functional>
#include <utility>

namespace vantrel::x11 {

// Sees every event Qt reads on its own connection (qtConnection()) before Qt handles it, on
// the main thread: `handle` returns true for an event it has taken, which Qt then never sees.
// Installed for the filter's lifetime; it must be made after the application object.
class XcbEventFilter final : public QAbstractNativeEventFilter {
public:
    using Handler = std::function<bool(const xcb_generic_event_t&)>;

    explicit XcbEventFilter(Handler handle) : handle_(std::move(handle))
    {
        if (auto* app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }
    ~XcbEventFilter() override
    {
        if (auto* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }
    XcbEventFilter(const XcbEventFilter&) = delete;
    XcbEventFilter& operator=(const XcbEventFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        return handle_(*static_cast<const xcb_generic_event_t*>(message));
    }

private:
    Handler handle_;
};

} // namespace vantrel::x11
