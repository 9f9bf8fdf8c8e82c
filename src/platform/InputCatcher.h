#pragma once

#include <QPoint>
#include <QRect>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel {

// One pointer event taken by an InputCatcher.
struct CaughtPointerEvent {
    enum class Kind { press, release, move, enter, leave };

    Kind kind = Kind::move;
    // The button pressed or released; Qt::NoButton for the other kinds.
    Qt::MouseButton button = Qt::NoButton;
    // The buttons held once the event has happened (a press's button included, a release's
    // left out), as Qt's mouse events give them.
    Qt::MouseButtons buttons;
    // Shift, Control, Alt (the X Mod1 bit) and Meta (Mod4) as held at the event.
    Qt::KeyboardModifiers modifiers;
    // In the catcher's coordinates: the pointer's root position less the catcher's origin.
    QPoint position;
    // The X server's time of the event, in milliseconds.
    uint32_t timestamp = 0;

    friend bool operator==(const CaughtPointerEvent&, const CaughtPointerEvent&) = default;
};

// A window that takes the pointer without showing anything: an X InputOnly window, a child
// of the root that bypasses the window manager, covering the root (or the rectangle given).
//
// X hands a press to the topmost window whose shape holds the pointer, so a window shaped to
// what it draws gets no press between its pixels. Stacked directly below such a window, the
// catcher takes those presses, their motion and their release, and hands them to `handler`.
// It never draws and never grabs: the implicit grab of a press still brings the motion and
// the release that follow, wherever the pointer goes. Scroll buttons (4 to 7) are dropped.
//
// The catcher is made on Qt's own connection, so that its requests and events are ordered
// with those of Qt's windows. Outside X11 it does nothing (isValid() is false). Coordinates
// are the X server's pixels. Main thread; the handler is called from the event loop and must
// not destroy the catcher (deleteLater() its owner instead).
class InputCatcher {
public:
    using Handler = std::function<void(const CaughtPointerEvent&)>;

    // Creates the window (unmapped, at the top of the stack until placed) covering the root.
    explicit InputCatcher(Handler handler);
    ~InputCatcher();
    InputCatcher(const InputCatcher&) = delete;
    InputCatcher& operator=(const InputCatcher&) = delete;

    // True when the window exists (X11).
    bool isValid() const;
    WId winId() const;

    // The rectangle the catcher covers, in root coordinates.
    QRect geometry() const;
    void setGeometry(const QRect& rootRect);

    // Stacks the catcher directly below `window`, a child of the root such as a window that
    // bypasses the window manager. Call again when that window has been raised. False when
    // the server refused (no such window, not a sibling) or outside X11.
    bool placeBelow(WId window);

    // Maps or unmaps the window; unmapped, presses go to whatever lies below it.
    void setMapped(bool mapped);
    bool isMapped() const;

    // The pointer's shape over the catcher, a glyph of the X cursor font named (XFixes) as
    // the font names it ("crosshair", "xterm", ...). Shapes without a glyph of their own (a
    // bitmap cursor, the drag cursors) show as the arrow ("left_ptr").
    void setCursor(Qt::CursorShape shape);
    Qt::CursorShape cursor() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel
