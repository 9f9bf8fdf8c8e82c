#include "capture/LatestFrameBox.h"

#include <utility>

namespace vantrel {

TimedFrame LatestFrameBox::take() const
{
    std::lock_guard guard(lock_);
    return frame_;
}

bool LatestFrameBox::isEmpty() const
{
    std::lock_guard guard(lock_);
    return !frame_.buffer;
}

void LatestFrameBox::store(TimedFrame frame)
{
    TimedFrame previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(frame_, std::move(frame));
    }
    // `previous` is released here, outside the lock: giving a buffer back to its pool
    // runs the pool's code.
}

bool LatestFrameBox::storeIfEmpty(TimedFrame frame)
{
    std::lock_guard guard(lock_);
    if (frame_.buffer)
        return false;
    frame_ = std::move(frame);
    return true;
}

void LatestFrameBox::clear()
{
    TimedFrame previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(frame_, TimedFrame{});
    }
}

} // namespace vantrel
