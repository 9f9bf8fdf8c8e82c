#pragma once

#include <QtGlobal>

#include <memory>

namespace vantrel {

// Keeps one window's frame redirected off screen (Composite, automatic) while it lives.
// A window that was not redirected before has, at first, only what the screen showed of
// it, covered parts included; once redirected its program repaints the exposed parts into
// the off-screen picture. Holding the redirection across the grab lets that repaint land
// before the picture is taken. Any thread.
class WindowRedirect {
public:
    // None when there is no X server, no Composite, or the window is gone.
    static std::unique_ptr<WindowRedirect> hold(quint32 clientWindow);
    ~WindowRedirect();
    WindowRedirect(const WindowRedirect&) = delete;
    WindowRedirect& operator=(const WindowRedirect&) = delete;

private:
    struct State;
    explicit WindowRedirect(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace vantrel
