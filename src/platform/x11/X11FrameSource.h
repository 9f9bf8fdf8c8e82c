#pragma once

#include "platform/PixelBuffer.h"
#include "platform/ScreenSource.h"
#include "platform/x11/ShmRing.h"
#include "platform/x11/XConnection.h"

#include <QString>

#include <expected>
#include <memory>

namespace vantrel::x11 {

// Takes the pictures of one GrabRequest on a connection of its own: MIT-SHM grabs of the
// root for an area; for a window, Composite's pixmap of its window-manager frame (named
// again for every picture, so a resized or re-mapped window is followed), grabbed the same
// way. Every frame is BGRX with the fourth byte forced to 255 and exactly the requested
// output size. Used by one thread at a time.
class X11FrameSource {
public:
    struct Failure {
        bool fatal = false; // the source can give no more pictures (window closed, server gone)
        QString message;    // user-facing
    };

    // Checks the request against the server (MIT-SHM, Composite for windows, a 32-bit
    // BGRX picture format, the area inside the screen) and sets up the source.
    static std::expected<std::unique_ptr<X11FrameSource>, QString> create(const GrabRequest& request, int ringCapacity);
    ~X11FrameSource();
    X11FrameSource(const X11FrameSource&) = delete;
    X11FrameSource& operator=(const X11FrameSource&) = delete;

    // One picture. A failure that is not fatal (a window that is minimised, every buffer
    // still held by readers) means: nothing this time, try again later.
    std::expected<PixelBufferRef, Failure> grab();

private:
    X11FrameSource(XConnection connection, const GrabRequest& request, int ringCapacity);

    struct Source {
        xcb_drawable_t drawable = XCB_NONE;
        QRect rect; // the part of the drawable to take
    };
    std::expected<PixelBufferRef, Failure> grabSource(const Source& source, uint8_t depth);
    std::expected<void, Failure> shmGet(const Source& source, const ShmRing::SegmentRef& segment);

    XConnection connection_;
    GrabRequest request_;
    ShmRing ring_;
    ShmRing::SegmentRef scratch_;
    xcb_window_t frameWindow_ = XCB_NONE;
    bool redirected_ = false;
};

} // namespace vantrel::x11
