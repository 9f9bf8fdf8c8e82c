#pragma once

#include "platform/ImageCap.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QIODevice;

namespace vantrel {

// Small pictures of images for the libraries and the screenshot road. Stateless; any thread.
namespace ThumbnailDecoder {

inline constexpr int libraryMaxPixel = 264;

// The largest image the libraries and the stitch tray take: a header stating more than this on
// a side, or more pixels in all, gives no thumbnail and enters no tray.
inline constexpr int capSide = ImageCap::side;
inline constexpr qint64 capPixels = ImageCap::pixels;

// Whether a header's stated size is past the cap above.
bool exceedsCap(const QSize& size);
// Whether a header's stated size is past the cap above, or its pixels in `format` (the one a
// decode allocates) are past ImageCap::decodeBytes. An invalid format counts only the pixels.
bool exceedsCap(const QSize& size, QImage::Format format);

// The whole of the HEIC file `device` holds from its position. None when it cannot be read,
// and when it is larger than ImageCap::heifFileBytes: judged from its size before any of it is
// read, and for a device of unknown size as soon as that much has come.
std::optional<QByteArray> readHeifFile(QIODevice& device);

// An image of more pixels than this is a large decode.
inline constexpr qint64 largePixels = 16'000'000;
// At most this many large decodes run at once, in the whole process.
inline constexpr int largeDecodesAtOnce = 2;

// Held for the whole decode of an image from outside, from the moment its header gave its
// size. One of a large image waits while `largeDecodesAtOnce` others are held; when one of
// them ends, the memory the decode freed is handed back to the system. A small image never
// waits. Any thread.
class DecodeSlot {
public:
    explicit DecodeSlot(const QSize& stated);
    ~DecodeSlot();
    DecodeSlot(const DecodeSlot&) = delete;
    DecodeSlot& operator=(const DecodeSlot&) = delete;

    bool isLarge() const { return large_; }

private:
    bool large_ = false;
};

// The thumbnail of an image file, decoded at most `maxPixel` on its longer side and upright
// (the EXIF orientation applied); HEIC through libheif, from the full image, or for a large
// image from the file's own thumbnail when it holds one large enough. None when the file
// cannot be read, is not an image, is cut short, or states a size past the cap. A large image
// is scaled while it is read (JPEG through its DCT, PNG row by row) and never held whole; a
// format that cannot be read scaled is held to Qt's allocation limit.
std::optional<QImage> decodeSync(const QString& path, int maxPixel);
// The size in whole pixels that fits `source` into maxPixel on its longer side; never
// enlarges; each side at least 1; an empty or invalid source gives 1 × 1.
QSize fittedPixelSize(const QSizeF& source, int maxPixel);
// A copy of `image` at its fitted size (ARGB32 premultiplied); none for a null image.
std::optional<QImage> downscale(const QImage& image, int maxPixel);

} // namespace ThumbnailDecoder
} // namespace vantrel
