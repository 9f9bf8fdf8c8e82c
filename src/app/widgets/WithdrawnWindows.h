#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vantrel {

class Clock;

// Windows of ours taken off the screen ahead of a grab of it, since X11 cannot leave a window
// out of a grab of the root (a screenshot, a recording's first frame). Each visible one is
// withdrawn (CaptureExclusion::withdraw); when one was, a round trip to the X server makes sure
// the unmapping is done, and the grab then waits for the settle time counted from there, so
// that the windows below have repainted. restore() gives back those their owners did not
// close meanwhile (CaptureExclusion::hide).
//
// Main thread only.
class WithdrawnWindows {
public:
    // The time the windows below get to repaint once ours have left the screen.
    static constexpr double settleSec = 0.12;

    // Withdraws the visible windows among `windows`; when one was, waits for the server and
    // starts the settle time at `clock`'s now. True when one was withdrawn.
    bool withdraw(const QList<QWidget*>& windows, Clock& clock);
    // Takes over the windows `other` withdrew, with their settle time; `other` is left empty.
    void takeOver(WithdrawnWindows& other);
    // What is left at `clock`'s now of a settle time of `settle` seconds; none when nothing
    // is withdrawn.
    double settleLeft(Clock& clock, double settle = settleSec) const;
    bool isEmpty() const { return windows_.isEmpty(); }
    // Shows the windows again, except those their owners closed meanwhile.
    void restore();

private:
    QList<QPointer<QWidget>> windows_;
    double withdrawnAt_ = 0.0; // the clock's uptime when the last one left the screen
};

} // namespace vantrel
