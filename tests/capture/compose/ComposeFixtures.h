#pragma once

#include "capture/FrameCompositor.h"
#include "platform/PixelBuffer.h"

#include <QImage>

#include <algorithm>
#include <cstdint>

namespace vantrel::test {

// A synthetic screen: blue = 4 × x and green = 4 × y, red 0, opaque. Every crop shows a
// different picture, and linear ramps survive bilinear filtering, so the mean blue of an
// output row tells where the crop sits to a fraction of a pixel.
inline PixelBufferRef rampScreen(int width, int height)
{
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* px = buffer->row(y);
        for (int x = 0; x < width; ++x, px += 4) {
            px[0] = static_cast<uint8_t>(std::min(255, 4 * x));
            px[1] = static_cast<uint8_t>(std::min(255, 4 * y));
            px[2] = 0;
            px[3] = 255;
        }
    }
    return buffer;
}

inline QImage copyOf(const PixelBufferRef& buffer)
{
    return buffer->wrapped(QImage::Format_ARGB32_Premultiplied).copy();
}

// Every layer on: the cursor, its ripple, the webcam bubble (in the given corner and shape)
// and the keystroke pill.
inline CompositorConfig everyLayer(WebcamCorner corner = CompositorConfig{}.cameraCorner,
                                   WebcamShape shape = CompositorConfig{}.cameraShape)
{
    CompositorConfig config;
    config.cursorEnabled = true;
    config.rippleEnabled = true;
    config.cameraEnabled = true;
    config.keystrokesEnabled = true;
    config.cameraCorner = corner;
    config.cameraShape = shape;
    return config;
}

} // namespace vantrel::test
