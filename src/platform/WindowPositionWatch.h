#pragma once

#include <QObject>

#include <memory>

class QWindow;

namespace vantrel {

// Keeps Qt's idea of where one of our top-level windows lies in step with the X server's.
//
// Qt learns a window's position from the configure events of the window itself: from a real
// one it asks the server where the window is, a synthetic one (a window manager's) it takes as
// told. A window manager that frames the window moves the frame, which sends the window no
// event of its own: when it puts the frame in place only after Qt asked (as it may while it
// frames a window being mapped, the new frame starting at the screen's corner) and sends no
// synthetic event because the window ends where it asked to be, Qt keeps the corner for good,
// while the server, and so every click, has the window where it really is.
//
// The watch follows the window and the windows that hold it (its frame) and, whenever the
// server has the window elsewhere than Qt thinks, tells Qt where it is with the synthetic
// configure event a window manager sends: Qt then moves the window as for any move, so its
// position, its move events and its xChanged()/yChanged() signals are the server's.
//
// Outside X11 it does nothing. Main thread only; it lives as long as `window`, its parent.
class WindowPositionWatch final : public QObject {
    Q_OBJECT
public:
    explicit WindowPositionWatch(QWindow* window);
    ~WindowPositionWatch() override;

private:
    // Compares Qt's position of the window with the server's now, and tells Qt when they
    // differ.
    void check();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel
