#pragma once

#include <QSize>
#include <QtGlobal>

namespace vantrel::ImageCap {

// The largest image taken from outside (the stitch tray, the libraries' thumbnails, HEIC
// files): more than this on a side, or more pixels in all, is refused from its header, before
// anything is allocated for its pixels.
inline constexpr int side = 20'000;
inline constexpr qint64 pixels = 200'000'000;

// Whether `size` is past the cap; an empty or invalid size is not.
constexpr bool exceeds(const QSize& size)
{
    return size.width() > side || size.height() > side || static_cast<qint64>(size.width()) * size.height() > pixels;
}

} // namespace vantrel::ImageCap
