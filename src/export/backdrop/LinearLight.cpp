/*
 * Fills two lookup tables once, on first use, and serves 8-bit sRGB decoding and the inline
 * encoder in the header from them. Only decodeComponent works out the curve on each call.
 */
#include "export/backdrop/LinearLight.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel::LinearLight {
namespace {

double toLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double toEncoded(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

struct Tables {
    std::array<float, 256> decoded{};
    std::array<uint8_t, encodeSteps + 1> encoded{};

    Tables()
    {
        for (int i = 0; i < 256; ++i)
            decoded[static_cast<std::size_t>(i)] = static_cast<float>(toLinear(i / 255.0));
        // Example: step 13107 is 0.2 in linear light, which encodes to about 0.4845 and is stored
        // as 124.
        for (int i = 0; i <= encodeSteps; ++i)
            encoded[static_cast<std::size_t>(i)] = static_cast<uint8_t>(
                std::lround(std::clamp(toEncoded(double(i) / encodeSteps), 0.0, 1.0) * 255.0));
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

} // namespace

double decodeComponent(double value)
{
    return toLinear(value);
}

float decode(uint8_t value)
{
    return tables().decoded[value];
}

const uint8_t* encodeTable()
{
    return tables().encoded.data();
}

} // namespace vantrel::LinearLight
