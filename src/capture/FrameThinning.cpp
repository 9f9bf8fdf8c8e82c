#include "capture/FrameThinning.h"

#include <algorithm>
#include <cmath>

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
    else if (backlog <= caughtUpMark(limit) || encoderKeepsPace(now, backlog))
        keepOneIn_ = 1;
    else if (keepOneIn_ == 3)
        keepOneIn_ = 2;
    remember(now, backlog);
    if (keepOneIn_ == 1 || !lastTaken_)
        return false;
    // Half a tick of slack either way: the loop's ticks wake a few milliseconds late now and
    // then. A tick lost for any other reason counts as one left out.
    return now - *lastTaken_ < (keepOneIn_ - 0.5) * frameSec;
}

void FrameThinning::taken(double now)
{
    lastTaken_ = now;
    ++taken_;
}

void FrameThinning::reset()
{
    keepOneIn_ = 1;
    lastTaken_.reset();
    taken_ = 0;
    sampleCount_ = 0;
    next_ = 0;
}

void FrameThinning::remember(double now, int backlog)
{
    samples_[next_] = Sample{now, backlog, taken_};
    next_ = (next_ + 1) % samples_.size();
    sampleCount_ = std::min(sampleCount_ + 1, samples_.size());
}

// Whether, over at least the last paceWindowSec, the encoder took at least a frame per tick:
// the frames taken since minus how much the backlog grew is what it encoded.
bool FrameThinning::encoderKeepsPace(double now, int backlog) const
{
    // The newest tick at least a window ago.
    for (std::size_t back = 1; back <= sampleCount_; ++back) {
        const Sample& then = samples_[(next_ + samples_.size() - back) % samples_.size()];
        const double elapsed = now - then.now;
        if (elapsed < paceWindowSec - frameSec / 2)
            continue;
        const int64_t encoded = (taken_ - then.taken) - (backlog - then.backlog);
        return encoded >= std::llround(elapsed / frameSec);
    }
    return false;
}

} // namespace vantrel
