#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel {

// A 32-bit picture in memory, 4 bytes per pixel in the order B, G, R, A (QImage's
// Format_ARGB32 / Format_RGB32 on little-endian machines). Screen grabs are BGRX with the
// fourth byte forced to 255, so they can be read as opaque BGRA.
//
// A buffer is shared by reference (PixelBufferRef). Its memory may belong to someone else
// (a shared-memory segment of the screen grabber, a pool of the compositor): the release
// function runs when the last reference goes, which is how a pool gets its buffer back.
// A buffer is written only by whoever made it, before handing it on.
class PixelBuffer {
public:
    PixelBuffer(int width, int height, int strideBytes, uint8_t* data, std::function<void()> release);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // A buffer on the heap with a 64-byte aligned stride, contents undefined.
    static std::shared_ptr<PixelBuffer> allocate(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    const uint8_t* row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    uint8_t* row(int y) { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }

    // A QImage over the same memory (no copy), valid while this buffer lives.
    QImage wrapped(QImage::Format format = QImage::Format_ARGB32_Premultiplied) const;

private:
    int width_;
    int height_;
    int stride_;
    uint8_t* data_;
    std::function<void()> release_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// One screen or composed frame with the moment it was captured (steady-clock uptime, s).
struct TimedFrame {
    PixelBufferRef buffer;
    double uptime = 0.0;
};

} // namespace vantrel
