#include "export/gif/GIFFrameSchedule.h"

#include <cmath>
#include <limits>

namespace vantrel {

GIFFrameSchedule::GIFFrameSchedule(double duration, int fps) : fps_(fps >= 1 ? fps : 1)
{
    frameDelay = 1.0 / fps_;
    if (!std::isfinite(duration) || duration <= 0)
        return;
    // A duration too long for the slotTotal to be counted leaves the schedule empty, like any
    // other duration that cannot be exported.
    const double slotTotal = std::ceil(duration * fps_);
    if (!(slotTotal <= static_cast<double>(std::numeric_limits<int>::max() / 100)))
        return;
    frameTimes.reserve(static_cast<size_t>(slotTotal));
    for (int i = 0; i < static_cast<int>(slotTotal); ++i)
        frameTimes.push_back(static_cast<double>(i) / fps_);
}

int GIFFrameSchedule::dueSlots(double time) const
{
    int count = 0;
    for (int i = nextIndex; i < slotCount() && time + tolerance >= frameTimes[static_cast<size_t>(i)]; ++i)
        ++count;
    return count;
}

int64_t GIFFrameSchedule::centiseconds(int first, int end, int fps)
{
    const int64_t rate = fps >= 1 ? fps : 1;
    // Round half up: n × 100 / rate to the nearest whole hundredth.
    const auto boundary = [rate](int64_t slot) { return (slot * 200 + rate) / (2 * rate); };
    return boundary(end) - boundary(first);
}

} // namespace vantrel
