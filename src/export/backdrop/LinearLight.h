#pragma once

#include <cstdint>

namespace vantrel::LinearLight {

// sRGB-encoded 8-bit values to linear light (0...1) and back, by table: the background,
// the shadow and every partial blend are worked out in linear light and stored as sRGB.
// Decoding then encoding gives every 8-bit value back unchanged.
float decode(uint8_t value);
// One sRGB component (0...1) to linear light, exactly.
double decodeComponent(double value);
// The 8-bit sRGB value of each of 65536 even steps of linear light from 0 to 1.
inline constexpr int encodeSteps = 65535;
const uint8_t* encodeTable();

// Linear light (clamped to 0...1; NaN to 0) to the nearest 8-bit sRGB value.
inline uint8_t encode(float linear)
{
    static const uint8_t* const table = encodeTable();
    const float clamped = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
    return table[static_cast<int>(clamped * float(encodeSteps) + 0.5f)];
}

} // namespace vantrel::LinearLight
