#pragma once

#include <optional>

namespace vantrel {

// The pause bookkeeping of one recording, in seconds of steady-clock uptime: the summed
// length of the closed pauses and the start of the pause open now. A sample's time on the
// movie's line is its uptime minus the paused total, so the movie plays without gaps.
struct PauseTimeline {
    double pausedTotal = 0.0;
    std::optional<double> pauseStart;

    bool isPaused() const { return pauseStart.has_value(); }

    // Opens a pause at `at`. A pause already open keeps its start; a time that is not a
    // finite number opens nothing.
    void pause(double at);
    // Closes the open pause at `at`, adding its length to the total when `at` is a finite
    // time after the start; a resume at or before the start closes the pause without
    // shifting anything. Without an open pause nothing happens.
    void resume(double at);
    // The sample's time on the movie's line, or nothing when the sample is to be dropped:
    // it falls at or after the start of the open pause, or its time is not a finite number.
    std::optional<double> adjusted(double time) const;

    bool operator==(const PauseTimeline&) const = default;
};

} // namespace vantrel
