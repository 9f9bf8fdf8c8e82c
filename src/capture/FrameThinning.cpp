#include "capture/FrameThinning.h"

#include <algorithm>

namespace vantrel {

int FrameThinning::behindMark(int limit)
{
    return std::max(2, (limit + 1) / 2);
}

int FrameThinning::farBehindMark(int limit)
{
    return std::max(behindMark(limit) + 1, limit * 3 / 4);
}

int FrameThinning::caughtUpMark(int limit)
{
    return std::clamp(limit / 8, 0, behindMark(limit) - 1);
}

bool FrameThinning::leaveOut(double now, int backlog, int limit)
{
    if (backlog >= farBehindMark(limit))
        keepOneIn_ = 3;
    else if (backlog >= behindMark(limit))
        keepOneIn_ = std::max(keepOneIn_, 2);
    else if (backlog <= caughtUpMark(limit))
        keepOneIn_ = 1;
    else if (keepOneIn_ == 3)
        keepOneIn_ = 2;
    if (keepOneIn_ == 1 || !lastTaken_)
        return false;
    // Half a tick of slack either way: the loop's ticks wake a few milliseconds late now and
    // then. A tick lost for any other reason counts as one left out.
    return now - *lastTaken_ < (keepOneIn_ - 0.5) * frameSec;
}

void FrameThinning::taken(double now)
{
    lastTaken_ = now;
}

void FrameThinning::reset()
{
    keepOneIn_ = 1;
    lastTaken_.reset();
}

} // namespace vantrel
