#pragma once

#include <QObject>

#include <memory>

namespace vantrel {

// Follows whether a compositing manager runs on the application's screen: one runs while a
// client owns the _NET_WM_CM_Sn selection (see WindowState::compositorRunning()). Windows
// that draw translucent content change their form when it comes or goes.
//
// The selection's owner changes are reported by the server (XFixes) through Qt's own
// connection, so the signal comes from the event loop, with no polling. Outside X11, or
// without XFixes, running() is false and the signal never comes. Main thread.
class CompositorWatch : public QObject {
    Q_OBJECT
public:
    explicit CompositorWatch(QObject* parent = nullptr);
    ~CompositorWatch() override;

    bool running() const { return running_; }
    // True when changes are reported (X11 with XFixes).
    bool isWatching() const;

signals:
    // A compositing manager started (true) or stopped (false).
    void runningChanged(bool running);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool running_ = false;
};

} // namespace vantrel
