#pragma once

#include "capture/MouseSample.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>

namespace vantrel {

class InputTap;

// Sees every click, scroll and pointer movement of the session while a recording runs and
// hands each one to `onSample` on the main thread.
//
// The tap is an InputTap on a thread of its own ("vt-mouse"): raw
// button events of all master devices, each read together with the pointer position at the
// moment it arrives (raw events carry none). Button 1 gives leftDown and leftUp, button 3
// rightDown, one step of buttons 4-7 one scroll sample; the middle button, a right release
// and any other button give nothing. Movement comes from raw motion and from reading the
// pointer at the frame rate, because a warped pointer sends no raw motion; a move sample is
// made only when the position changed. Positions are global pixels from the top left.
//
// When the tap cannot begin (no raw input, no display server to listen on), the monitor falls back
// to what Qt sees: mouse events of the application's own windows and the pointer position
// read at the frame rate. That fallback misses clicks in other programs.
//
// start() and stop() belong to the thread that owns the monitor (the main thread); samples of
// a tap that has been stopped since are dropped, so none arrives after stop().
class MouseEventMonitor final : public QObject {
    Q_OBJECT
public:
    // How often the pointer position is read for movement: the frame rate.
    static constexpr double pointerPollIntervalSec = 1.0 / 60.0;

    explicit MouseEventMonitor(QObject* parent = nullptr);
    // `clock` stamps the samples (its uptime() is read on the tap thread) and paces the
    // fallback's pointer reads.
    explicit MouseEventMonitor(Clock& clock, QObject* parent = nullptr);
    ~MouseEventMonitor() override;

    MouseEventMonitor(const MouseEventMonitor&) = delete;
    MouseEventMonitor& operator=(const MouseEventMonitor&) = delete;

    // Called on the main thread for every sample. Set before start().
    std::function<void(const MouseSample&)> onSample;
    // Called on the main thread once per start() with whether input monitoring works in this
    // session. Set before start().
    std::function<void(bool granted)> onPermissionStatus;

    // Checks and reports input-monitoring access, then starts the tap thread unless one is
    // already running.
    void start();
    // Ends the tap thread and removes the fallback.
    void stop();

    // The tap listens right now (its selection is in place).
    bool isTapActive() const { return tapActive_; }
    bool isFallbackActive() const { return fallbackActive_; }

    // The X display the tap listens on; empty (the default) is the one named by $DISPLAY.
    // Takes effect at the next start of the tap thread.
    void setDisplayName(const QByteArray& displayName) { displayName_ = displayName; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startTapThread();
    void endTapThread();
    void tapReady(quint64 generation);
    void tapEnded(quint64 generation);
    void startFallback(const QString& reason);
    void stopFallback();
    void pollFallbackPointer();
    void postSample(MouseSample sample, quint64 generation);
    void emitSample(const MouseSample& sample);

    Clock& clock_;
    QByteArray displayName_;
    std::unique_ptr<InputTap> tap_;
    // Raised by every start of a tap thread and by every stop; a sample or report of a tap
    // whose generation is no longer current is dropped.
    quint64 tapGeneration_ = 0;
    bool tapActive_ = false;
    bool fallbackActive_ = false;
    std::unique_ptr<TimerHandle> fallbackPoll_;
    QPointF fallbackLastPosition_;
};

} // namespace vantrel
