#pragma once

#include <QSize>
#include <QtGlobal>

namespace vantrel::ImageCap {

// The largest image taken from outside (the stitch tray, the libraries' thumbnails, HEIC
// files): more than this on a side, or more pixels in all, is refused from its header, before
// anything is allocated for its pixels.
inline constexpr int side = 20'000;
inline constexpr qint64 pixels = 200'000'000;
// The most a decode allocates for the pixels of an image under the cap: its pixels at 4 bytes
// each (800 MB). An image of wider pixels (16 bits a channel: 8 bytes a pixel) is held to it
// too, so it may have fewer pixels.
inline constexpr qint64 decodeBytes = pixels * 4;
// The largest HEIC file read: it is read whole before its header can be looked at, so a larger
// one is refused before any of it is read. A real photo is far smaller, even one at the cap.
inline constexpr qint64 heifFileBytes = qint64(256) << 20;

// Whether `size` is past the cap; an empty or invalid size is not.
constexpr bool exceeds(const QSize& size)
{
    return size.width() > side || size.height() > side || static_cast<qint64>(size.width()) * size.height() > pixels;
}

// Whether `size` is past the cap, or its pixels at `bytesPerPixel` are past decodeBytes.
constexpr bool exceeds(const QSize& size, int bytesPerPixel)
{
    return exceeds(size) || static_cast<qint64>(size.width()) * size.height() * bytesPerPixel > decodeBytes;
}

} // namespace vantrel::ImageCap
