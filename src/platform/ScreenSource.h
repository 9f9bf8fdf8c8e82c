#pragma once

#include "platform/PixelBuffer.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// Coordinates here are X11 pixels of the root window, origin at its top-left corner and y
// growing downwards. The desktop is not scaled on X11, so these are also the "points" of
// the global display space the rest of the application speaks in.

// One display: a RandR monitor (or the whole root where RandR has no monitors).
struct ScreenDisplay {
    // The display mode the display currently shows: its width in pixels and in points.
    struct Mode {
        int pixelWidth = 0;
        int width = 0;
    };

    quint32 id = 0; // the monitor's name atom: stable for the server's lifetime
    QString name;   // the monitor's name ("DP-1"); empty when unknown
    QRect bounds;   // in global pixels
    std::optional<Mode> mode;
    bool primary = false;
};

// One top-level window as the window manager lists it.
struct ScreenWindow {
    quint32 id = 0;                 // the client window (what the window manager lists)
    QString title;                  // _NET_WM_NAME, else WM_NAME; empty when neither is set
    std::optional<QString> appName; // the WM_CLASS class (else instance); none without WM_CLASS
    qint64 pid = 0;                 // _NET_WM_PID; 0 when not set
    bool ownProcess = false;        // the window belongs to this process
    QRect frame;                    // global, including the window manager's decorations
    double scale = 1.0;             // pixels per point of the window's content
    bool onScreen = false;          // mapped and viewable
    bool desktop = false;           // a desktop window (_NET_WM_WINDOW_TYPE_DESKTOP)
};

// What can be captured right now.
struct ShareableContent {
    std::vector<ScreenDisplay> displays; // RandR's order, primary first
    std::vector<ScreenWindow> windows;   // front to back
};

// One picture to take, again and again for a stream or once for a still.
struct GrabRequest {
    enum class Kind {
        area,   // a rectangle of the root window (a display, or a region of one)
        window, // one window with its decorations, through Composite: its own pixels even
                // where other windows cover it
    };
    Kind kind = Kind::area;
    QRect area;         // Kind::area: in global pixels
    quint32 window = 0; // Kind::window: the listed (client) window id
    QSize outputSize;   // every frame has exactly this size

    // How a source that is not the output's size is fitted: when it is at least as large
    // and at most one pixel larger in each direction (an odd side rounded down to even),
    // its top-left part is taken as it is; otherwise the whole source is scaled to fit,
    // its aspect kept, centred on black. A window that the user resizes while it is
    // recorded takes the second road.

    friend bool operator==(const GrabRequest&, const GrabRequest&) = default;
};

// The screen as X11 shows it. Every call opens its own short connection, so it may run on
// any thread. Frames come as BGRX with the fourth byte set to 255.
//
// X11 cannot leave any window out of a grab of the root: our own panels appear in display
// and region grabs wherever they cover the captured area.
namespace ScreenSource {

struct ContentOptions {
    bool excludeDesktopWindows = false; // leave out _NET_WM_WINDOW_TYPE_DESKTOP windows
    bool onScreenOnly = true;           // leave out unmapped (minimised, other desktop) windows
};

// The displays and windows. With a window manager the windows are its client list
// (_NET_CLIENT_LIST_STACKING); without one, the mapped top-level windows that are not
// override-redirect. The error is a developer text.
std::expected<ShareableContent, QString> shareableContent(ContentOptions options = {});

// The displays alone (RandR's order, primary first).
std::expected<std::vector<ScreenDisplay>, QString> displays();

// Where the pointer is, in global pixels.
std::expected<QPoint, QString> pointerPosition();

// One still picture. The error is a user-facing text.
std::expected<PixelBufferRef, QString> captureOnce(const GrabRequest& request);

// A still picture whose set-up is done ahead, while the user waits anyway (the full-screen
// capture's wait): the connection is open and the shared-memory segment made, attached and
// written once by the server, so that its pages are mapped on both sides. take() then costs
// only the server's copy of the screen. Holds the picture's memory until it is taken or
// dropped. Any thread; one thread at a time.
class PreparedGrab {
public:
    // The error is a user-facing text, as captureOnce() gives it.
    static std::expected<std::unique_ptr<PreparedGrab>, QString> prepare(const GrabRequest& request);
    ~PreparedGrab();
    PreparedGrab(const PreparedGrab&) = delete;
    PreparedGrab& operator=(const PreparedGrab&) = delete;

    const GrabRequest& request() const;
    // The screen as it is now (never the picture taken while preparing), as captureOnce()
    // gives it.
    std::expected<PixelBufferRef, QString> take();

private:
    class Impl;
    explicit PreparedGrab(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ScreenSource
} // namespace vantrel
