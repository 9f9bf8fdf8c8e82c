#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>
#include <cstring>

namespace vantrel::test {

// The pixel at (x, y) as 0xAARRGGBB (the buffer holds B, G, R, A bytes).
inline uint32_t pixelAt(const PixelBuffer& buffer, int x, int y)
{
    uint32_t value = 0;
    std::memcpy(&value, buffer.row(y) + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return value;
}

inline bool allOpaque(const PixelBuffer& buffer)
{
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            if ((pixelAt(buffer, x, y) >> 24) != 0xff)
                return false;
        }
    }
    return true;
}

} // namespace vantrel::test
