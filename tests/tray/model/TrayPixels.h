#pragma once

#include <QImage>

namespace vantrel {

// A small opaque image of one colour: a shot whose pixels do not matter.
inline QImage trayPixels(int width = 8, int height = 6)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace vantrel
