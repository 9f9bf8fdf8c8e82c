#include "tray/engine/StitchComposer.h"

#include "tray/engine/GaussianShadow.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::StitchComposer {
namespace {

// `length` rounded to whole pixels, halves away from zero; none when it is not finite or
// does not fit an int.
std::optional<std::int64_t> roundedPixels(double length)
{
    if (!std::isfinite(length))
        return std::nullopt;
    const double rounded = std::round(length);
    if (rounded > double(std::numeric_limits<int>::max()) || rounded < double(std::numeric_limits<int>::min()))
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

QPainterPath outline(const QRectF& rect, double cornerRadius)
{
    const double radius = rect.width() > 0 && rect.height() > 0
                              ? std::clamp(cornerRadius, 0.0, std::min(rect.width(), rect.height()) / 2)
                              : 0.0;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

std::expected<QImage, StitchComposeError> compose(const QList<QImage>& images, const QList<QRectF>& contentFrames,
                                                  QSizeF contentSize, const StitchStyle& style)
{
    if (images.isEmpty() || images.size() != contentFrames.size())
        return std::unexpected(StitchComposeError::noShots);
    const double padding = style.outerPadding;
    const double canvasWidth = contentSize.width() + 2 * padding;
    const double canvasHeight = contentSize.height() + 2 * padding;
    const auto pixelWidth = roundedPixels(canvasWidth);
    const auto pixelHeight = roundedPixels(canvasHeight);
    if (!pixelWidth || !pixelHeight || *pixelWidth <= 0 || *pixelHeight <= 0)
        return std::unexpected(StitchComposeError::emptyCanvas);
    if (*pixelWidth * *pixelHeight > maxCanvasPixels)
        return std::unexpected(StitchComposeError::tooLarge);

    QImage canvas(int(*pixelWidth), int(*pixelHeight), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::unexpected(StitchComposeError::bitmapFailed);
    canvas.setColorSpace(QColorSpace::SRgb);
    canvas.fill(Qt::transparent);

    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (style.backgroundEnabled)
        drawBackground(style.background, painter, QSizeF(canvasWidth, canvasHeight));

    const double sigma = GaussianShadow::sigmaForBlur(style.shadowBlur);
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QRectF rect = contentFrames[i].translated(padding, padding);
        const QPainterPath path = outline(rect, style.cornerRadius);
        if (style.shadowEnabled) {
            const GaussianShadow::Mask shadow = GaussianShadow::blurredMask(path.translated(0, style.shadowOffset),
                                                                            sigma);
            if (!shadow.alpha.isNull()) {
                painter.save();
                painter.setOpacity(std::clamp(style.shadowOpacity, 0.0, 1.0));
                painter.drawImage(shadow.origin, shadow.alpha);
                painter.restore();
            }
            painter.fillPath(path, Qt::black);
        }
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(rect, images[i]);
        painter.restore();
    }
    painter.end();
    return canvas;
}

void drawBackground(const BackgroundStyle& background, QPainter& painter, QSizeF size)
{
    const QRectF area(QPointF(0, 0), size);
    if (const PresetColor* colour = background.solidColor()) {
        painter.fillRect(area, colour->toColor());
        return;
    }
    const LinearGradientSpec* spec = background.gradientSpec();
    if (!spec)
        return;
    const QPointF start = unitStartPoint(spec->direction);
    const QPointF end = unitEndPoint(spec->direction);
    QLinearGradient gradient(QPointF(size.width() * start.x(), size.height() * start.y()),
                             QPointF(size.width() * end.x(), size.height() * end.y()));
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, spec->startColor.toColor());
    gradient.setColorAt(1, spec->endColor.toColor());
    painter.fillRect(area, gradient);
}

} // namespace vantrel::StitchComposer
