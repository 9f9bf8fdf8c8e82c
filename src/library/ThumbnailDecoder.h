#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vantrel {

// Small pictures of images for the libraries and the screenshot road. Stateless; any thread.
namespace ThumbnailDecoder {

inline constexpr int libraryMaxPixel = 264;

// The thumbnail of an image file, decoded at most `maxPixel` on its longer side; none when
// the file cannot be read.
std::optional<QImage> decodeSync(const QString& path, int maxPixel);
// The size in whole pixels that fits `source` into maxPixel on its longer side; never
// enlarges; each side at least 1; an empty or invalid source gives 1 × 1.
QSize fittedPixelSize(const QSizeF& source, int maxPixel);
// A copy of `image` at its fitted size (ARGB32 premultiplied); none for a null image.
std::optional<QImage> downscale(const QImage& image, int maxPixel);

} // namespace ThumbnailDecoder
} // namespace vantrel
