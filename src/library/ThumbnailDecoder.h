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

// The largest image the libraries and the stitch tray take: a header stating more than this on
// a side, or more pixels in all, gives no thumbnail (a scaled PNG decode still holds the whole
// image in memory, whatever Qt's allocation limit).
inline constexpr int capSide = 20'000;
inline constexpr qint64 capPixels = 200'000'000;

// Whether a header's stated size is past the cap above.
bool exceedsCap(const QSize& size);

// The thumbnail of an image file, decoded at most `maxPixel` on its longer side and upright
// (the EXIF orientation applied); HEIC through libheif. None when the file cannot be read, is
// not an image, is cut short, or states a size past the cap.
std::optional<QImage> decodeSync(const QString& path, int maxPixel);
// The size in whole pixels that fits `source` into maxPixel on its longer side; never
// enlarges; each side at least 1; an empty or invalid source gives 1 × 1.
QSize fittedPixelSize(const QSizeF& source, int maxPixel);
// A copy of `image` at its fitted size (ARGB32 premultiplied); none for a null image.
std::optional<QImage> downscale(const QImage& image, int maxPixel);

} // namespace ThumbnailDecoder
} // namespace vantrel
