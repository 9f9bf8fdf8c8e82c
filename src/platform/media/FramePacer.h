#pragma once

#include "platform/media/MediaTime.h"

#include <algorithm>
#include <cmath>

namespace vantrel::media {

// Whether a player that decodes ahead draws its next frame or goes past it. A frame is worth
// drawing only when it is still the one to show once it is drawn: its time plus a frame lies
// past the clock plus what a drawing takes. A player that keeps up draws every frame; one
// that falls behind goes past whole frames, as many as a drawing takes, so the frames it does
// draw come evenly and never more than a frame behind the clock, which stays the sound's.
//
// Fed the time each drawing took on the player's clock; keeps a moving average.
class FramePacer {
public:
    // A drawing took `seconds`.
    void drew(double seconds)
    {
        if (!std::isfinite(seconds) || seconds < 0.0)
            return;
        cost_ = drawings_ == 0 ? seconds : cost_ + (seconds - cost_) * weight;
        ++drawings_;
    }

    // What a drawing is expected to take, in seconds.
    double expectedCost() const { return cost_; }

    // Whether the frame at `frameTime`, of `frameDuration`, is drawn with the clock at `clock`.
    bool shouldDraw(MediaTime frameTime, MediaTime clock, MediaTime frameDuration) const
    {
        if (!frameTime.isValid() || !clock.isValid() || !frameDuration.isValid())
            return true;
        const double ready = clock.seconds() + cost_;
        return frameTime.seconds() + frameDuration.seconds() > ready;
    }

    void reset()
    {
        cost_ = 0.0;
        drawings_ = 0;
    }

private:
    // The newest drawing's share of the average: a change of load shows within a few frames.
    static constexpr double weight = 0.25;
    double cost_ = 0.0;
    int drawings_ = 0;
};

} // namespace vantrel::media
