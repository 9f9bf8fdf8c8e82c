#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantrel {

// What the render loop leaves out while the movie's encoder is behind: frames spread evenly,
// instead of whole runs of frames once the writer's queues are full.
//
// The writer's backlog (frames appended and not yet taken by the encoder) absorbs short
// stalls at the full rate. Once it reaches behindMark() of the backlog's limit, the encoder
// is behind: from then on a frame due one tick after the last one taken is left out, so the
// encoder gets half the rate and catches up, while the movie still has a frame every second
// tick. Should the backlog still grow to farBehindMark() (an encoder below half the rate, the
// slow start of a loaded machine), two of every three frames are left out until it is back
// under behindMark(). Once it is down to caughtUpMark() every frame is taken again, or as soon
// as it is under behindMark() and the encoder has kept pace with the full rate over the last
// paceWindowSec (it took at least a frame a tick from the backlog): an encoder that has come
// back from a stall empties its backlog while it takes every frame, and leaving frames out
// for it then would lose them for nothing.
//
// Times are seconds of the clock's uptime, as the render loop stamps its frames. One thread
// at a time (the render loop's).
class FrameThinning {
public:
    static constexpr double frameSec = 1.0 / 60.0;
    // How long the encoder's pace is judged over before thinning ends early.
    static constexpr double paceWindowSec = 0.2;

    // Backlogs at and above it mean the encoder is behind (never below 2).
    static int behindMark(int limit);
    // Backlogs at and above it mean it is far behind (above behindMark()).
    static int farBehindMark(int limit);
    // Backlogs at and below it mean it has caught up.
    static int caughtUpMark(int limit);

    // Whether the frame due at `now` is to be left out, with `backlog` of at most `limit`
    // frames waiting for the encoder.
    bool leaveOut(double now, int backlog, int limit);
    // The frame due at `now` went to the writer.
    void taken(double now);
    // A new recording: nothing is behind, nothing was taken.
    void reset();

    bool isThinning() const { return keepOneIn_ > 1; }
    // 1: every frame; 2: every other; 3: one in three.
    int keepOneIn() const { return keepOneIn_; }

private:
    // One tick as leaveOut() saw it: its time, the backlog then and the frames taken before it.
    struct Sample {
        double now = 0.0;
        int backlog = 0;
        int64_t taken = 0;
    };
    void remember(double now, int backlog);
    bool encoderKeepsPace(double now, int backlog) const;

    int keepOneIn_ = 1;
    std::optional<double> lastTaken_;
    int64_t taken_ = 0;
    // The last ticks, oldest first once full (a ring from next_); enough for paceWindowSec at
    // the loop's rate with room for late ticks.
    std::array<Sample, 32> samples_{};
    std::size_t sampleCount_ = 0;
    std::size_t next_ = 0;
};

} // namespace vantrel
