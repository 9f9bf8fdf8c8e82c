#pragma once

#include "platform/media/MediaTime.h"

#include <algorithm>
#include <optional>

namespace vantrel::media {

// When a playing player hands its decoded frames to the view, and when it looks at its clock
// again. A frame is handed over a little ahead of its time, by what the view takes to paint
// it once told (a few milliseconds on this machine, hand-over to painting), so that it shows
// at its time rather than after it. The next look is timed to the next queued frame's
// hand-over, not left to a fixed check that would find it up to a check late, and comes at
// least every `longestLook` for the reports, the end and a frame still being decoded.
struct FrameHandOver {
    static constexpr MediaTime ahead{1, 250};      // 4 ms
    static constexpr double longestLook = 0.004;   // seconds
    static constexpr double shortestLook = 0.0005; // a clock that lags the timer does not spin it

    // Whether the frame at `frameTime` is handed over with the clock at `clock`.
    static bool isDue(MediaTime frameTime, MediaTime clock) { return frameTime - ahead <= clock; }

    // Seconds from `clock` to the next look, given the time of the next queued frame (none:
    // nothing queued yet).
    static double untilNextLook(std::optional<MediaTime> nextFrame, MediaTime clock)
    {
        if (!nextFrame || !nextFrame->isValid() || !clock.isValid())
            return longestLook;
        const double until = (*nextFrame - ahead - clock).seconds();
        return std::clamp(until, shortestLook, longestLook);
    }
};

} // namespace vantrel::media
