#include "library/ThumbnailDecoder.h"

#include <QImageReader>
#include <QPainter>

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

std::optional<QImage> decodeSync(const QString& path, int maxPixel)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(fittedPixelSize(size, maxPixel));
    QImage image = reader.read();
    if (image.isNull())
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
