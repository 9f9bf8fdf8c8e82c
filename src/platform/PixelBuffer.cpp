/*
 * Ties a block of pixel memory to the function that gives it back, which the destructor runs;
 * allocate() supplies heap memory with std::free in that role.
 */
#include "platform/PixelBuffer.h"

#include <cstdlib>
#include <limits>

namespace vantrel {

PixelBuffer::PixelBuffer(int width, int height, int strideBytes, uint8_t* data, std::function<void()> release)
    : width_(width), height_(height), stride_(strideBytes), data_(data), release_(std::move(release))
{
}

PixelBuffer::~PixelBuffer()
{
    if (release_)
        release_();
}

std::shared_ptr<PixelBuffer> PixelBuffer::allocate(int width, int height)
{
    // No picture without pixels, nor one whose row does not fit the stride's int.
    if (width <= 0 || height <= 0 || width > (std::numeric_limits<int>::max() - 63) / 4)
        return nullptr;
    // Rounds the row up to a multiple of 64 bytes: width 100 needs 400, and 463 with its low six
    // bits cleared gives 448.
    const int stride = ((width * 4) + 63) & ~63;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) & ~std::size_t{63}));
    if (!data)
        return nullptr;
    return std::make_shared<PixelBuffer>(width, height, stride, data, [data] { std::free(data); });
}

QImage PixelBuffer::wrapped(QImage::Format format) const
{
    return QImage(data_, width_, height_, stride_, format);
}

} // namespace vantrel
