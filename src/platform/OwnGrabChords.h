#pragma once

#include <QtGlobal>

#include <optional>

class QKeyEvent;

namespace vantrel {

// For a window of ours that holds the keyboard (the X server then activates no grab): hands
// presses of our own chords on to the hot keys (GlobalShortcuts::activateFromOwnGrab), once per
// press. A held chord's repeats are swallowed, those Qt marks as repeats and those it does not
// (while the grab moves between windows the server sends a repeat as a release and a press
// with one time stamp, or as a press alone).
class OwnGrabChords {
public:
    // True when `press` was one of our chords, now handed on, or a repeat of the one held: the
    // window takes it no further. Any other press gives false and forgets the chord held.
    bool press(const QKeyEvent& press);
    // Notes a release of the chord's key (a release at another time than the next press is the
    // key let go).
    void release(const QKeyEvent& release);

private:
    struct Held {
        quint32 scanCode = 0;
        ulong lastPress = 0;
        std::optional<ulong> released;
    };
    bool isRepeatOfHeld(const QKeyEvent& press) const;

    std::optional<Held> held_;
};

} // namespace vantrel
