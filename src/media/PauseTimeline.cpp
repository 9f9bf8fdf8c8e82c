/*
 * Keeps the sum of closed pauses and takes it off sample times.
 */
#include "media/PauseTimeline.h"

#include <cmath>

namespace vantrel {

void PauseTimeline::pause(double at)
{
    if (!pauseStart && std::isfinite(at))
        pauseStart = at;
}

void PauseTimeline::resume(double at)
{
    if (!pauseStart)
        return;
    const double gap = at - *pauseStart;
    if (std::isfinite(gap) && gap > 0.0)
        pausedTotal += gap;
    pauseStart.reset();
}

std::optional<double> PauseTimeline::adjusted(double time) const
{
    if (!std::isfinite(time))
        return std::nullopt;
    if (pauseStart && time >= *pauseStart)
        return std::nullopt;
    // After a pause from 10 to 14 has closed, a sample at 15 lands at 11.
    return time - pausedTotal;
}

} // namespace vantrel
