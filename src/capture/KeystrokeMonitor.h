#pragma once

#include "capture/KeystrokeBuffer.h"
#include "capture/KeystrokeDisplay.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

class GrabbedChords;
class InputTap;

// Collects the keys typed anywhere in the session while a recording shows keystrokes, for
// the pill drawn into each frame.
//
// The tap is an input tap of its own on the thread "vt-keys": raw key
// events of all master devices, read through a keyboard state that follows the
// held modifiers and the keymap (a press of a key already held is an automatic repeat and is
// ignored). Each press is formatted by KeystrokeFormatter on the tap thread and appended
// straight to the lock-guarded buffer; nothing waits for the main thread.
//
// Our own chords stay out of the pill: a press that the display server hands to one of the
// application's grabs (setOwnChords()) is dropped, so the chord that stops a recording is
// never drawn into its last frames. Modifier keys pressed on their own show nothing either.
//
// When the tap cannot begin (no display server to listen on, no raw input or keymap), an error
// is logged and the monitor falls back to the key presses Qt delivers to the application's
// own windows; keys typed into other programs are then missed.
//
// start(), setPaused() and stop() run on the main thread; display() on the render thread.
class KeystrokeMonitor final : public QObject {
    Q_OBJECT
public:
    explicit KeystrokeMonitor(QObject* parent = nullptr);
    // `clock` stamps the presses (its uptime() is read on the tap thread).
    explicit KeystrokeMonitor(Clock& clock, QObject* parent = nullptr);
    ~KeystrokeMonitor() override;

    KeystrokeMonitor(const KeystrokeMonitor&) = delete;
    KeystrokeMonitor& operator=(const KeystrokeMonitor&) = delete;

    // Empties the buffer and clears the pause, then starts the tap thread unless one runs.
    void start();
    // Pausing ignores presses from now on and empties the buffer; resuming only lets presses
    // in again.
    void setPaused(bool paused);
    // What the pill shows at `uptime`. Safe from any thread.
    std::optional<KeystrokeDisplay> display(double uptime) const;
    // Ends the tap thread, removes the fallback and empties the buffer; the pause stays.
    void stop();

    // The tap is listening right now (its keyboard state is read and its selection is in place).
    bool isTapActive() const { return tapActive_.load(); }
    bool isFallbackActive() const { return fallbackActive_; }

    // The chords the application holds grabbed (GlobalShortcuts::grabbedChords()); presses
    // of them are never shown. None: every press is shown. Takes effect at the next start
    // of the tap thread.
    void setOwnChords(std::shared_ptr<const GrabbedChords> chords) { ownChords_ = std::move(chords); }

    // The display the tap listens on; empty (the default) is the one named by $DISPLAY.
    // Takes effect at the next start of the tap thread.
    void setDisplayName(const QByteArray& displayName) { displayName_ = displayName; }

    // A copy of the buffer as it stands.
    KeystrokeBuffer buffer() const;
    // How many presses have been recorded since the start, shown or not (paused).
    quint64 recordedPresses() const;

    // Records one press: formats it and, unless paused, appends it to the buffer stamped with
    // the clock's uptime. Safe from any thread.
    void record(uint32_t keysym, uint64_t flags, const QString& characters);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tapFailed(quint64 generation, const QString& reason);
    void startFallback(const QString& reason);
    void stopFallback();

    Clock& clock_;
    QByteArray displayName_;
    std::shared_ptr<const GrabbedChords> ownChords_;

    mutable std::mutex lock_; // guards buffer_ and paused_
    KeystrokeBuffer buffer_;
    quint64 recordedPresses_ = 0;
    bool paused_ = false;

    std::mutex tapLock_; // guards tap_ and tapGeneration_
    std::unique_ptr<InputTap> tap_;
    // Raised by every start of a tap thread and by every stop; a report of a tap whose
    // generation is no longer current is dropped.
    quint64 tapGeneration_ = 0;
    std::atomic<bool> tapActive_{false};

    bool fallbackActive_ = false; // main thread only
};

} // namespace vantrel
