/*
 * Builds test frames in freshly allocated pixel buffers, one 32-bit word per pixel, reaching each
 * line through row() so that no row spacing is assumed.
 */
#include "PixelFrames.h"

#include <algorithm>
#include <random>

namespace vantrel::test {

PixelBufferRef solidFrame(int width, int height, uint32_t colour)
{
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(buffer->row(y)), width, colour);
    return buffer;
}

PixelBufferRef noiseFrame(int width, int height, uint32_t seed)
{
    auto buffer = PixelBuffer::allocate(width, height);
    // The same seed gives the same frame; each pixel takes 24 random bits under an opaque alpha.
    std::minstd_rand random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (static_cast<uint32_t>(random()) & 0xffffffu);
    }
    return buffer;
}

} // namespace vantrel::test
