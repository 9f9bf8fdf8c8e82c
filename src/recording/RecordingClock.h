#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The recorded time of one recording without its pauses, on the steady-clock uptime (the
// clock of the mouse samples and the zoom engine).
struct RecordingClock {
    double startUptime = 0.0;             // when the recording began
    double pausedTotal = 0.0;             // summed length of the closed pauses
    std::optional<double> pauseStartedAt; // start of the pause open now; none while running

    // The recorded time at `now`: time since the start less every pause (the open one up to
    // `now`), never below 0.
    double elapsed(double now) const;
    // Opens a pause at `now`; a pause already open keeps its start.
    void pause(double now);
    // Closes the open pause at `now` (its length counts at least 0); nothing when none is open.
    void resume(double now);
    bool isPaused() const { return pauseStartedAt.has_value(); }

    // The elapsed text: "MM:SS" below an hour, "H:MM:SS" from an hour on; whole seconds,
    // rounded down; negative values count as 0.
    static QString format(double seconds);

    friend bool operator==(const RecordingClock&, const RecordingClock&) = default;
};

} // namespace vantrel
