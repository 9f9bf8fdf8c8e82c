#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>

namespace vantrel::test {

// Pictures for the encoders and the writer, made in the test.
// A frame filled with one BGRX colour (0xAARRGGBB as a 32-bit word).
PixelBufferRef solidFrame(int width, int height, uint32_t colour);
// A frame of random pixels (hard to compress).
PixelBufferRef noiseFrame(int width, int height, uint32_t seed);

} // namespace vantrel::test
