#include "tray/engine/StitchComposer.h"

#include "tray/engine/GaussianShadow.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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

// The corner radius of a shot: none for an empty frame, else at most half its smaller side.
double radiusFor(const QRectF& rect, double cornerRadius)
{
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return 0;
    return std::clamp(cornerRadius, 0.0, std::min(rect.width(), rect.height()) / 2);
}

QPainterPath outline(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Whole pixels that the opaque fill of the rounded `rect` certainly covers: the rectangle
// kept in from every side by the radius and a pixel.
QRect opaqueInside(const QRectF& rect, double radius)
{
    const QRectF inner = rect.adjusted(radius + 1, radius + 1, -radius - 1, -radius - 1);
    if (!(inner.width() > 1) || !(inner.height() > 1))
        return {};
    return QRect(QPoint(int(std::ceil(inner.left())), int(std::ceil(inner.top()))),
                 QPoint(int(std::floor(inner.right())) - 1, int(std::floor(inner.bottom())) - 1));
}

} // namespace

double canvasPixels(QSizeF contentSize, const StitchStyle& style)
{
    return (contentSize.width() + 2 * style.outerPadding) * (contentSize.height() + 2 * style.outerPadding);
}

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

    // A painter at a time: the shadows are written straight into the pixels, never under an
    // open painter.
    const auto painterOn = [&canvas](QPainter& painter) {
        painter.begin(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    };
    // A background reaching past every edge replaces all the new bitmap holds: no clearing.
    const bool backgroundCovers = style.backgroundEnabled
                                  && (style.background.solidColor() || style.background.gradientSpec())
                                  && canvasWidth >= double(*pixelWidth) && canvasHeight >= double(*pixelHeight);
    if (!backgroundCovers)
        canvas.fill(Qt::transparent);
    if (style.backgroundEnabled) {
        QPainter painter;
        painterOn(painter);
        if (backgroundCovers)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        drawBackground(style.background, painter, QSizeF(canvasWidth, canvasHeight));
    }

    const double sigma = GaussianShadow::sigmaForBlur(style.shadowBlur);
    // Shots of one size cast one shadow: it is blurred once and moved by whole pixels. Only a
    // shadow wholly on the canvas is kept, since one reaching past it is cut to the canvas.
    struct CastShadow {
        QRectF rect;
        double radius = 0;
        GaussianShadow::Mask mask;
    };
    std::optional<CastShadow> lastShadow;
    const auto shadowOf = [&](const QRectF& rect, double radius, const QPainterPath& path) {
        const QPainterPath shadow = path.translated(0, style.shadowOffset);
        const bool onCanvas = QRectF(canvas.rect()).contains(shadow.boundingRect());
        if (onCanvas && lastShadow && lastShadow->rect.size() == rect.size() && lastShadow->radius == radius) {
            const QPointF step = rect.topLeft() - lastShadow->rect.topLeft();
            if (step.x() == std::round(step.x()) && step.y() == std::round(step.y()))
                return GaussianShadow::Mask{lastShadow->mask.alpha, lastShadow->mask.origin + step.toPoint()};
        }
        GaussianShadow::Mask mask = GaussianShadow::blurredMask(shadow, sigma, canvas.rect());
        if (onCanvas)
            lastShadow = CastShadow{rect, radius, mask};
        return mask;
    };
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QRectF rect = contentFrames[i].translated(padding, padding);
        const double radius = radiusFor(rect, style.cornerRadius);
        const QPainterPath path = outline(rect, radius);
        const QRect inside = opaqueInside(rect, radius);
        if (style.shadowEnabled)
            GaussianShadow::drawMask(canvas, shadowOf(rect, radius, path), style.shadowOpacity, inside);
        QPainter painter;
        painterOn(painter);
        if (style.shadowEnabled) {
            // An opaque shot hides the fill inside its rim: only the rim is filled.
            if (!images[i].hasAlphaChannel() && !inside.isEmpty())
                painter.setClipRegion(QRegion(rect.toAlignedRect()).subtracted(QRegion(inside)));
            painter.fillPath(path, Qt::black);
        }
        painter.setClipPath(path);
        painter.drawImage(rect, images[i]);
    }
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
