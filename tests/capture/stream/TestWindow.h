#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::test {

// A plain X window filled with one colour, made on a connection of the test's own so that
// it carries no _NET_WM_PID of this process (unless asked to) and is listed like any other
// program's window. The window manager places it where asked (USPosition).
class TestWindow {
public:
    struct Options {
        QRect geometry{200, 200, 320, 240}; // of the client area
        uint32_t rgb = 0xff0000;
        QString title = QStringLiteral("Vantrel test window");
        // "instance\0Class\0"; empty: no WM_CLASS at all.
        QByteArray wmClass = QByteArray("vantrel-test\0VantrelTest\0", 25);
        std::optional<uint32_t> pid; // _NET_WM_PID to set, none by default
    };

    explicit TestWindow(Options options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    xcb_window_t id() const { return window_; }

    // Maps the window and waits until it is viewable and, with a window manager, listed by it.
    bool show();
    // Asks the window manager to minimise the window and waits until it is no longer viewable.
    bool minimise();
    // Moves and resizes the client area, and waits until the server reports the new size.
    bool setGeometry(const QRect& geometry);
    // Fills the window with another colour.
    void setColour(uint32_t rgb);
    // Destroys the window and waits until the window manager has let go of it.
    void destroy();
    // Waits until the screen shows `rgb` at `point` (root coordinates). A window that is
    // viewable may still be stacked, framed or painted a moment later; a test that reads the
    // screen after a map or a destroy waits for what it expects to be drawn there.
    bool waitUntilScreenShows(QPoint point, uint32_t rgb, int timeoutMs = 20000) const;

    // The top-level window that holds this one (the window manager's frame) and its rectangle.
    QRect frameGeometry() const;
    // The client area in root coordinates.
    QRect clientGeometry() const;

private:
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) const;
    bool listedByWindowManager() const;
    bool viewable() const;
    bool frameViewable() const;
    xcb_window_t frameWindow() const;
    xcb_atom_t atom(const char* name) const;
    void sync() const;

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
};

} // namespace vantrel::test
