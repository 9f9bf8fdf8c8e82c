#pragma once

#include <cstdint>

namespace vantrel::LinearLight {

// sRGB-encoded 8-bit values to linear light (0...1) and back, by table: the background,
// the shadow and every partial blend are worked out in linear light and stored as sRGB.
// Decoding then encoding gives every 8-bit value back unchanged.
float decode(uint8_t value);
// One sRGB component (0...1) to linear light, exactly.
double decodeComponent(double value);
// Linear light (clamped to 0...1) to the nearest 8-bit sRGB value.
uint8_t encode(float linear);

} // namespace vantrel::LinearLight
