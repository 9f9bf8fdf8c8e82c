#include "library/ThumbnailDecoder.h"

#include "platform/HeifEncoder.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel::ThumbnailDecoder {

QSize fittedPixelSize(const QSizeF& source, int maxPixel)
{
    const double w = source.width();
    const double h = source.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return QSize(1, 1);
    const double scale = std::min(1.0, static_cast<double>(maxPixel) / std::max(w, h));
    const auto side = [scale](double v) { return std::max(1, static_cast<int>(std::round(v * scale))); };
    return QSize(side(w), side(h));
}

namespace {

// An ISO base media file whose brand is one of HEIF's (HEIC as our encoder and phones write it).
bool looksLikeHeif(const QByteArray& head)
{
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    const QByteArray brand = head.mid(8, 4);
    return std::ranges::any_of(brands, [&brand](const char* b) { return brand == b; });
}

std::optional<QImage> decodeHeif(const QString& path, int maxPixel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto size = HeifEncoder::primarySize(bytes);
    if (!size || size->isEmpty() || exceedsCap(*size))
        return std::nullopt;
    const auto image = HeifEncoder::decode(bytes);
    if (!image)
        return std::nullopt;
    return downscale(*image, maxPixel);
}

} // namespace

bool exceedsCap(const QSize& size)
{
    return size.width() > capSide || size.height() > capSide
           || static_cast<qint64>(size.width()) * size.height() > capPixels;
}

std::optional<QImage> decodeSync(const QString& path, int maxPixel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (looksLikeHeif(file.peek(12)))
        return decodeHeif(path, maxPixel);

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // The size as stored: Qt scales before it applies the EXIF rotation, so a swapped size
    // would come out distorted.
    const QSize size = reader.size();
    if (size.isValid() && exceedsCap(size))
        return std::nullopt;
    if (size.isValid())
        reader.setScaledSize(fittedPixelSize(size, maxPixel));
    QImage image = reader.read();
    if (image.isNull() || (!size.isValid() && exceedsCap(image.size())))
        return std::nullopt;
    if (!size.isValid())
        return downscale(image, maxPixel);
    return image;
}

std::optional<QImage> downscale(const QImage& image, int maxPixel)
{
    if (image.isNull())
        return std::nullopt;
    const QSize size = fittedPixelSize(image.size(), maxPixel);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    painter.end();
    return out;
}

} // namespace vantrel::ThumbnailDecoder
