#pragma once

#include "platform/PixelBuffer.h"

#include <mutex>

namespace vantrel {

// The newest complete screen frame of the stream, behind one lock. The capture thread puts
// every new frame in (the previous one is released); the render loop reads it as often as
// it likes. A reader gets its own reference to the frame, so the frame stays usable after a
// newer one replaces it; the lock is held only for that reference copy.
class LatestFrameBox {
public:
    // The frame in the box, without emptying it (a null buffer when the box is empty).
    TimedFrame take() const;
    bool isEmpty() const;

    // Replaces the frame.
    void store(TimedFrame frame);
    // Puts `frame` in only when the box is empty; true when it did.
    bool storeIfEmpty(TimedFrame frame);
    // Empties the box.
    void clear();

private:
    mutable std::mutex lock_;
    TimedFrame frame_;
};

} // namespace vantrel
