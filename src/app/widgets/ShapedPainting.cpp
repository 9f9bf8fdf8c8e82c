/*
 * Turns partly transparent drawing into pixels that are either opaque or clear, and turns images
 * into regions of their drawn pixels. paintFlattened renders into a temporary layer, has flatten
 * settle each pixel and copies the result out; for a stipple, flatten asks stippleKeeps about
 * partly transparent pixels. roundedRectRegion draws its shape and leaves the scan to drawnRegion.
 * No state is kept between calls.
 */
#include "app/widgets/ShapedPainting.h"

#include <QPainter>

#include <vector>

namespace vantrel::ShapedPainting {

namespace {

// Bayer 4 × 4 thresholds, scaled so that opacity a keeps a / 255 of the pixels.
constexpr int bayer[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

inline QRgb opaqueOf(QRgb premultiplied)
{
    const int a = qAlpha(premultiplied);
    if (a == 0)
        return 0;
    if (a == 255)
        return premultiplied;
    // Dividing by alpha undoes the premultiplication: red 64 at alpha 128 becomes 64 * 255 / 128 =
    // 127. The cap covers a channel larger than its alpha, which would otherwise pass 255.
    return qRgba(qMin(255, qRed(premultiplied) * 255 / a), qMin(255, qGreen(premultiplied) * 255 / a),
                 qMin(255, qBlue(premultiplied) * 255 / a), 255);
}

} // namespace

bool stippleKeeps(int x, int y, int alpha)
{
    if (alpha <= 0)
        return false;
    if (alpha >= 255)
        return true;
    // C++ remainders of negative numbers are negative, so 4 is added and the remainder taken
    // again: x = -1 gives column 3, and the pattern runs on unbroken across zero.
    const int threshold = bayer[((y % 4) + 4) % 4][((x % 4) + 4) % 4];
    // 16 levels: a pixel is kept when its level of opacity passes the cell's threshold.
    return alpha * 16 > threshold * 255 + 127;
}

void flatten(QImage& layer, Fill fill, QPoint origin)
{
    if (layer.isNull())
        return;
    if (layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb pixel = row[x];
            const int a = qAlpha(pixel);
            if (a == 0 || a == 255)
                continue;
            if (fill == Fill::stipple && !stippleKeeps(origin.x() + x, origin.y() + y, a))
                row[x] = 0;
            else
                row[x] = opaqueOf(pixel);
        }
    }
}

void paintFlattened(QPainter& painter, const QRect& rect, Fill fill, const std::function<void(QPainter&)>& draw)
{
    if (rect.isEmpty())
        return;
    QImage layer(rect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The scope ends this painter before flatten rewrites the layer's pixels.
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing, false);
        layerPainter.setRenderHint(QPainter::TextAntialiasing, false);
        layerPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        layerPainter.translate(-rect.topLeft());
        draw(layerPainter);
    }
    flatten(layer, fill, rect.topLeft());
    painter.drawImage(rect.topLeft(), layer);
}

QRegion drawnRegion(const QImage& image, QPoint origin)
{
    if (image.isNull())
        return {};
    const QImage argb = image.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_ARGB32);
    // The scan below reads each pixel as a QRgb, which holds only for 32-bit ARGB layouts.
    const QImage source = (argb.format() == QImage::Format_ARGB32
                           || argb.format() == QImage::Format_ARGB32_Premultiplied)
                              ? argb
                              : argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Runs of drawn pixels, one band per row; rows whose runs are the same as the row above
    // extend that band, which keeps the region small for tall shapes.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> previous;
    std::vector<std::pair<int, int>> runs;
    std::size_t bandStart = 0;
    for (int y = 0; y < source.height(); ++y) {
        runs.clear();
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        int x = 0;
        while (x < source.width()) {
            while (x < source.width() && qAlpha(row[x]) == 0)
                ++x;
            if (x == source.width())
                break;
            const int start = x;
            while (x < source.width() && qAlpha(row[x]) != 0)
                ++x;
            runs.emplace_back(start, x);
        }
        // Three rows that each have the run 3 to 8 (end excluded) become one rectangle 5 wide and
        // 3 high.
        if (!runs.empty() && runs == previous) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(rects[i].bottom() + 1);
            continue;
        }
        // An empty row also gets here: it adds no rectangle and empties previous, so equal runs
        // below a gap start a new band instead of stretching the old one.
        bandStart = rects.size();
        for (const auto& [from, to] : runs)
            rects.emplace_back(origin.x() + from, origin.y() + y, to - from, 1);
        previous = runs;
    }
    QRegion region;
    // setRects needs sorted, non-overlapping rectangles in bands of equal top and height; the scan
    // order and extending whole bands together provide that.
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

QRegion roundedRectRegion(QSize size, qreal radius)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    }
    return drawnRegion(image);
}

} // namespace vantrel::ShapedPainting
