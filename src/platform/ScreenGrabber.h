#pragma once

#include "platform/Clock.h"
#include "platform/PixelBuffer.h"
#include "platform/ScreenSource.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace vantrel {

// The live screen stream: a capture thread of its own ("vt-grab") grabs
// the request's picture at a fixed rate with MIT-SHM and hands every frame, stamped with
// the uptime at which it was taken, to `onFrame`. Frames live in a small ring of shared
// memory buffers (at most 6): a buffer is reused only after every reference to its frame
// is gone, and when all are still held the grab of that tick is skipped.
//
// A window that is minimised gives no frames until it is shown again. When the source can
// give no more frames (the window was closed, the X server went away) `onStop` is called
// once with a user-facing message and grabbing ends; the grabber stays until stop().
//
// X11 cannot leave our own windows out of a grab of the root: in display and region
// streams our panels appear wherever they cover the captured area.
class ScreenGrabber {
public:
    using FrameHandler = std::function<void(const TimedFrame&)>;
    using StopHandler = std::function<void(const QString&)>;

    // Sets up the source (its failure is a user-facing text) and starts the thread; the
    // first grab is taken at once. `clock` stamps the frames.
    static std::expected<std::unique_ptr<ScreenGrabber>, QString> start(const GrabRequest& request, int framesPerSecond,
                                                                        FrameHandler onFrame, StopHandler onStop,
                                                                        Clock& clock = Clock::system());
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Ends the thread; when it returns, no handler is running or will run. Must not be
    // called from a handler. Calling it again does nothing.
    void stop();

private:
    class Impl;
    explicit ScreenGrabber(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel
