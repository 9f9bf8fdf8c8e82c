#pragma once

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
// under behindMark(). Once it is down to caughtUpMark() every frame is taken again.
//
// Times are seconds of the clock's uptime, as the render loop stamps its frames. One thread
// at a time (the render loop's).
class FrameThinning {
public:
    static constexpr double frameSec = 1.0 / 60.0;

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
    int keepOneIn_ = 1;
    std::optional<double> lastTaken_;
};

} // namespace vantrel
