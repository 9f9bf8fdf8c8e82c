#include "capture/FrameThinning.h"

#include <algorithm>

namespace vantrel {

int FrameThinning::behindMark(int limit)
{
    return std::max(2, (limit + 1) / 2);
}

int FrameThinning::caughtUpMark(int limit)
{
    return std::clamp(limit / 8, 0, behindMark(limit) - 1);
}

bool FrameThinning::leaveOut(double now, int backlog, int limit)
{
    if (backlog >= behindMark(limit))
        thinning_ = true;
    else if (backlog <= caughtUpMark(limit))
        thinning_ = false;
    if (!thinning_ || !lastTaken_)
        return false;
    // Half a tick of slack either way: the loop's ticks wake a few milliseconds late now and
    // then. A tick lost for any other reason leaves the next one to be taken.
    return now - *lastTaken_ < 1.5 * frameSec;
}

void FrameThinning::taken(double now)
{
    lastTaken_ = now;
}

void FrameThinning::reset()
{
    thinning_ = false;
    lastTaken_.reset();
}

} // namespace vantrel
