#include "annotation/model/AnnotationFlattening.h"

#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationLogLines.h"

#include "annotation/model/AnnotationRendering.h"
#include "screenshots/log/ScreenshotLog.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A pixel's four bytes spread over four 16-bit lanes (bytes 0, 2, 1, 3 from the bottom), so one
// addition sums every channel; up to 257 pixels sum without a lane overflowing.
inline quint64 spreadChannels(quint32 pixel)
{
    return static_cast<quint64>(pixel & 0x00ff00ffu) | static_cast<quint64>(pixel & 0xff00ff00u) << 24;
}

constexpr int pixelsPerLaneSum = 256;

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
    // Per cell of the band under way: the sums of channel bytes 0, 2, 1 and 3.
    std::vector<quint64> sums(static_cast<std::size_t>(cols) * 4);
    const uchar* const sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    for (int m = 0; m < rows; ++m) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = rect.top() + static_cast<int>(m * b);
        const int bottom = rect.top() + static_cast<int>(std::min<qint64>((m + 1) * b, h));
        for (int y = top; y < bottom; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(sourceBits + y * sourceStride) + rect.left();
            quint64* cell = sums.data();
            for (int i = 0; i < cols; ++i, cell += 4) {
                const int cellEnd = static_cast<int>(std::min<qint64>((i + 1) * b, w));
                for (int x = static_cast<int>(i * b); x < cellEnd;) {
                    const int end = std::min(cellEnd, x + pixelsPerLaneSum);
                    quint64 lanes = 0;
                    for (; x < end; ++x)
                        lanes += spreadChannels(line[x]);
                    cell[0] += lanes & 0xffff;
                    cell[1] += (lanes >> 16) & 0xffff;
                    cell[2] += (lanes >> 32) & 0xffff;
                    cell[3] += lanes >> 48;
                }
            }
        }
        auto* out = reinterpret_cast<quint32*>(block.scanLine(m));
        const quint64 cellHeight = bottom - top;
        const quint64* cell = sums.data();
        for (int i = 0; i < cols; ++i, cell += 4) {
            const quint64 cellWidth = std::min<qint64>((i + 1) * b, w) - i * b;
            const quint64 k = cellWidth * cellHeight;
            out[i] = static_cast<quint32>(cell[0] / k) | static_cast<quint32>(cell[2] / k) << 8
                     | static_cast<quint32>(cell[1] / k) << 16 | static_cast<quint32>(cell[3] / k) << 24;
        }
    }
    return block;
}

// Draws `block` stretched over `rect` of `target` without interpolation: each pixel takes the
// cell under its centre, so a cell covers a run of whole pixels in each direction.
void stretchBlock(QImage& target, const QImage& block, QRect rect)
{
    const qint64 w = rect.width();
    const qint64 h = rect.height();
    const qint64 cols = block.width();
    const qint64 rows = block.height();
    // The first pixel of each cell's run, and one past the last.
    std::vector<qint64> runStart(static_cast<std::size_t>(cols) + 1, w);
    for (qint64 x = w - 1; x >= 0; --x)
        runStart[static_cast<std::size_t>((2 * x + 1) * cols / (2 * w))] = x;
    for (qint64 i = cols - 1; i >= 0; --i)
        runStart[static_cast<std::size_t>(i)] = std::min(runStart[static_cast<std::size_t>(i)],
                                                         runStart[static_cast<std::size_t>(i) + 1]);
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    qint64 previousRow = -1;
    for (qint64 y = 0; y < h; ++y) {
        const qint64 row = (2 * y + 1) * rows / (2 * h);
        auto* out = reinterpret_cast<quint32*>(bits + (rect.top() + y) * stride) + rect.left();
        if (row == previousRow) {
            std::memcpy(out, reinterpret_cast<const uchar*>(out) - stride, static_cast<std::size_t>(w) * 4);
            continue;
        }
        previousRow = row;
        const auto* cells = reinterpret_cast<const quint32*>(block.constScanLine(static_cast<int>(row)));
        for (qint64 i = 0; i < cols; ++i) {
            const qint64 start = runStart[static_cast<std::size_t>(i)];
            std::fill(out + start, out + runStart[static_cast<std::size_t>(i) + 1], cells[i]);
        }
    }
}

struct Pixelation {
    // Null when no bitmap could be had.
    QImage image;
    // Whether every rectangle was pixelated.
    bool complete = false;
};

// `image` with the rectangles (already on the image) pixelated. The blocks all come from the
// unpixelated image before any is drawn, so the result's own bitmap can be the image's (a caller
// that holds no other reference to it passes it moved, and it is not copied).
Pixelation pixelateRects(QImage image, const QList<QRect>& rects, int blockSize)
{
    QImage target = inWorkingFormat(image);
    // From here only `target` and the caller (when it kept the image) hold the pixels.
    image = QImage();
    if (target.isNull())
        return {QImage(), false};
    std::vector<QImage> blocks;
    blocks.reserve(static_cast<std::size_t>(rects.size()));
    for (const QRect& rect : rects)
        blocks.push_back(pixelatedBlock(target, rect, blockSize));
    // Writing detaches a bitmap shared with the caller: the caller's image stays as it was.
    if (!target.bits())
        return {QImage(), false};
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
    // Pixels are addressed as pixels: a base marked for a high-resolution screen would
    // otherwise scale the painting once more.
    target.setDevicePixelRatio(1);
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
    const Pixelation pixelation = pixelateRects(image, kept, blockSize);
    return pixelation.image.isNull() ? image : pixelation.image;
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
    const QRect whole = preview.rect();
    const Pixelation pixelation = pixelateRects(std::move(preview), {whole}, previewBlockSize);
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
            qCWarning(ScreenshotLog::logger()).noquote() << QString::fromUtf8(AnnotationLogLines::flatteningFailed);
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

std::optional<QImage> bake(const QImage& image, const AnnotationDocument& document, QSizeF canvasSize)
{
    return bake(image, document.items(), document.redactions(), document.cropRect(), canvasSize);
}

} // namespace AnnotationBaker

} // namespace vantrel
