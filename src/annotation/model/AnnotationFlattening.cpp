#include "annotation/model/AnnotationFlattening.h"

#include "annotation/model/AnnotationRendering.h"
#include "library/log/ScreenshotLog.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vantrel {

namespace {

// Premultiplied, 8 bits a channel: a block's average is taken per channel, so the order of
// the channels does not matter, and this is the order Qt paints fastest in.
constexpr QImage::Format workingFormat = QImage::Format_ARGB32_Premultiplied;

// A bitmap of `size` in the working format; null when the size is empty, past the cap, or
// cannot be allocated.
QImage workingBitmap(QSize size)
{
    if (size.isEmpty() || AnnotationBaker::exceedsCap(size))
        return {};
    return QImage(size, workingFormat);
}

// `image` in the working format (the same image when it already is); null when a converted
// copy would pass the cap or cannot be allocated.
QImage inWorkingFormat(const QImage& image)
{
    if (image.isNull() || image.format() == workingFormat)
        return image;
    if (AnnotationBaker::exceedsCap(image.size()))
        return {};
    return image.convertToFormat(workingFormat);
}

// A whole pixel count from a size in pixels: rounded half away from zero; 0 for a value that is
// not a number or below 1, and past the cap's side for one too large to hold.
int wholePixels(qreal value)
{
    if (std::isnan(value))
        return 0;
    const qreal rounded = std::round(value);
    if (rounded > AnnotationBaker::capSide)
        return AnnotationBaker::capSide + 1;
    return rounded < 1 ? 0 : static_cast<int>(rounded);
}

QList<QRect> rectsOnImage(const QList<QRect>& rects, QRect bounds)
{
    QList<QRect> kept;
    for (const QRect& rect : rects) {
        const QRect onImage = rect.normalized() & bounds;
        if (!onImage.isEmpty())
            kept.append(onImage);
    }
    return kept;
}

// The averages of `rect`'s cells of `blockSize` pixels, one pixel per cell; null when the
// small bitmap cannot be had. `source` is in the working format and holds `rect`.
QImage pixelatedBlock(const QImage& source, QRect rect, int blockSize)
{
    const qint64 b = blockSize;
    const int w = rect.width();
    const int h = rect.height();
    const int cols = static_cast<int>((w + b - 1) / b);
    const int rows = static_cast<int>((h + b - 1) / b);
    QImage block = workingBitmap(QSize(cols, rows));
    if (block.isNull())
        return {};
    std::vector<quint64> sums(static_cast<std::size_t>(cols) * 4);
    for (int m = 0; m < rows; ++m) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = rect.top() + static_cast<int>(m * b);
        const int bottom = rect.top() + static_cast<int>(std::min<qint64>((m + 1) * b, h));
        for (int y = top; y < bottom; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(source.constScanLine(y)) + rect.left();
            for (int i = 0; i < cols; ++i) {
                const int x0 = static_cast<int>(i * b);
                const int x1 = static_cast<int>(std::min<qint64>((i + 1) * b, w));
                quint64 c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                for (int x = x0; x < x1; ++x) {
                    const quint32 pixel = line[x];
                    c0 += pixel & 0xff;
                    c1 += (pixel >> 8) & 0xff;
                    c2 += (pixel >> 16) & 0xff;
                    c3 += pixel >> 24;
                }
                quint64* cell = &sums[static_cast<std::size_t>(i) * 4];
                cell[0] += c0;
                cell[1] += c1;
                cell[2] += c2;
                cell[3] += c3;
            }
        }
        auto* out = reinterpret_cast<quint32*>(block.scanLine(m));
        const quint64 cellHeight = bottom - top;
        for (int i = 0; i < cols; ++i) {
            const quint64 cellWidth = std::min<qint64>((i + 1) * b, w) - i * b;
            const quint64 k = cellWidth * cellHeight;
            const quint64* cell = &sums[static_cast<std::size_t>(i) * 4];
            out[i] = static_cast<quint32>(cell[0] / k) | static_cast<quint32>(cell[1] / k) << 8
                     | static_cast<quint32>(cell[2] / k) << 16 | static_cast<quint32>(cell[3] / k) << 24;
        }
    }
    return block;
}

// Draws `block` stretched over `rect` of `target` without interpolation: each pixel takes the
// cell under its centre.
void stretchBlock(QImage& target, const QImage& block, QRect rect)
{
    const qint64 w = rect.width();
    const qint64 h = rect.height();
    const qint64 cols = block.width();
    const qint64 rows = block.height();
    std::vector<int> cellOfColumn(static_cast<std::size_t>(w));
    for (qint64 x = 0; x < w; ++x)
        cellOfColumn[static_cast<std::size_t>(x)] = static_cast<int>((2 * x + 1) * cols / (2 * w));
    for (qint64 y = 0; y < h; ++y) {
        const int row = static_cast<int>((2 * y + 1) * rows / (2 * h));
        const auto* cells = reinterpret_cast<const quint32*>(block.constScanLine(row));
        auto* out = reinterpret_cast<quint32*>(target.scanLine(rect.top() + static_cast<int>(y))) + rect.left();
        for (qint64 x = 0; x < w; ++x)
            out[x] = cells[cellOfColumn[static_cast<std::size_t>(x)]];
    }
}

struct Pixelation {
    QImage image;
    // Whether every rectangle was pixelated.
    bool complete = false;
};

// `image` with the rectangles (already on the image) pixelated. The blocks all come from the
// unpixelated image before any is drawn, so the result's own bitmap can be the converted one.
Pixelation pixelateRects(const QImage& image, const QList<QRect>& rects, int blockSize)
{
    QImage target = inWorkingFormat(image);
    if (target.isNull())
        return {image, false};
    std::vector<QImage> blocks;
    blocks.reserve(static_cast<std::size_t>(rects.size()));
    for (const QRect& rect : rects)
        blocks.push_back(pixelatedBlock(target, rect, blockSize));
    // Writing detaches a bitmap shared with the caller: the caller's image stays as it was.
    if (!target.bits())
        return {image, false};
    bool complete = true;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].isNull())
            complete = false;
        else
            stretchBlock(target, blocks[i], rects[static_cast<qsizetype>(i)]);
    }
    return {target, complete};
}

// The blur rectangles of canvas form as pixel rectangles of `image` at `scale`.
QList<QRect> redactionPixelRects(const QImage& image, const QList<RedactionRect>& redactions, qreal scale)
{
    QList<QRect> rects;
    for (const RedactionRect& redaction : redactions) {
        if (const std::optional<QRect> rect = MarkupGeometry::pixelRect(redaction.rect, scale, image.size()))
            rects.append(*rect);
    }
    return rects;
}

// The items rendered over `base` at `scale` pixels per canvas unit, onto a bitmap of the canvas
// size times the scale in whole pixels; null when that bitmap cannot be had.
QImage renderItems(const QImage& base, const QList<AnnotationItem>& items, QSizeF canvasSize, qreal scale)
{
    const QSize size(wholePixels(canvasSize.width() * scale), wholePixels(canvasSize.height() * scale));
    if (size.isEmpty() || AnnotationBaker::exceedsCap(size))
        return {};
    // The base covers the whole canvas: at the output's own size it is the bitmap painted on,
    // so its pixels pass through exactly; otherwise it is drawn stretched over the canvas.
    const bool baseFits = base.size() == size;
    QImage target = baseFits ? inWorkingFormat(base) : workingBitmap(size);
    if (target.isNull())
        return {};
    if (!baseFits)
        target.fill(Qt::transparent);
    QPainter painter;
    if (!painter.begin(&target))
        return {};
    painter.scale(scale, scale);
    AnnotationStaticLayer layer;
    if (!baseFits)
        layer.image = base;
    layer.items = items;
    layer.size = canvasSize;
    layer.paint(painter);
    painter.end();
    return target;
}

} // namespace

namespace MarkupGeometry {

std::optional<QRect> pixelRect(const QRectF& canvasRect, qreal scale, QSize imageSize)
{
    const QRectF r = canvasRect.normalized();
    if (!(scale > 0) || !(r.width() > 0) || !(r.height() > 0))
        return std::nullopt;
    // Whole pixels containing the scaled rectangle, clipped to the image before they become
    // integers (a huge or infinite rectangle holds no int).
    const qreal left = std::max<qreal>(std::floor(r.left() * scale), 0);
    const qreal top = std::max<qreal>(std::floor(r.top() * scale), 0);
    const qreal right = std::min<qreal>(std::ceil(r.right() * scale), imageSize.width());
    const qreal bottom = std::min<qreal>(std::ceil(r.bottom() * scale), imageSize.height());
    if (!(right - left >= 1) || !(bottom - top >= 1))
        return std::nullopt;
    return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                 QSize(static_cast<int>(right - left), static_cast<int>(bottom - top)));
}

} // namespace MarkupGeometry

namespace ImagePixelator {

QImage pixelate(const QImage& image, const QList<QRect>& rects, int blockSize)
{
    const QList<QRect> kept = rectsOnImage(rects, image.rect());
    if (kept.isEmpty() || blockSize <= 0)
        return image;
    return pixelateRects(image, kept, blockSize).image;
}

} // namespace ImagePixelator

namespace AnnotationBaker {

bool exceedsCap(QSize size)
{
    return size.width() > capSide || size.height() > capSide
           || static_cast<qint64>(size.width()) * size.height() > capPixels;
}

int blockSize(qreal scale)
{
    const qreal block = std::round(10 * scale);
    if (!(block >= 5))
        return 4;
    return block >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(block);
}

QImage redact(const QImage& image, const QList<RedactionRect>& redactions, qreal scale)
{
    if (redactions.isEmpty())
        return image;
    return ImagePixelator::pixelate(image, redactionPixelRects(image, redactions, scale), blockSize(scale));
}

std::optional<QImage> pixelatedPreview(const QImage& image, QSizeF canvasSize)
{
    const QSize size(std::max(1, wholePixels(canvasSize.width())), std::max(1, wholePixels(canvasSize.height())));
    if (image.isNull() || exceedsCap(size))
        return std::nullopt;
    QImage preview = inWorkingFormat(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (preview.isNull())
        return std::nullopt;
    const Pixelation pixelation = pixelateRects(preview, {preview.rect()}, previewBlockSize);
    if (!pixelation.complete)
        return std::nullopt;
    return pixelation.image;
}

std::optional<QImage> bake(const QImage& image, const QList<AnnotationItem>& items,
                           const QList<RedactionRect>& redactions, const std::optional<QRectF>& cropRect,
                           QSizeF canvasSize)
{
    if (!(canvasSize.width() > 0))
        return std::nullopt;
    const qreal scale = image.width() / canvasSize.width();

    QImage result = image;
    const QList<QRect> blurred = redactionPixelRects(image, redactions, scale);
    if (!blurred.isEmpty()) {
        // A blur rectangle left sharp would show what it was drawn to hide: no image instead.
        const Pixelation pixelation = pixelateRects(image, blurred, blockSize(scale));
        if (!pixelation.complete) {
            qCWarning(ScreenshotLog::logger()) << "bake: the blur rectangles could not be pixelated";
            return std::nullopt;
        }
        result = pixelation.image;
    }

    if (!items.isEmpty()) {
        result = renderItems(result, items, canvasSize, scale);
        if (result.isNull()) {
            qCWarning(ScreenshotLog::logger()).noquote()
                << QStringLiteral("bake chú thích thất bại (ImageRenderer trả nil)");
            return std::nullopt;
        }
    }

    if (!cropRect)
        return result;
    const qreal resultScale = result.width() / canvasSize.width();
    const std::optional<QRect> crop = MarkupGeometry::pixelRect(*cropRect, resultScale, result.size());
    if (!crop)
        return result;
    const QImage cropped = result.copy(*crop);
    return cropped.isNull() ? result : cropped;
}

} // namespace AnnotationBaker

} // namespace vantrel
