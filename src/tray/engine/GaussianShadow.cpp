/*
 * Turns vector paths into blurred shadow masks and lays them as black over an image. blurredMask
 * fills the path into an 8-bit image padded for the blur, runs blurAlpha over it and returns it
 * with its position, which drawMask uses to blend it into the canvas. Input that gives no usable
 * mask yields a null image, and drawMask skips that.
 */
#include "tray/engine/GaussianShadow.h"

#include "platform/GaussianBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel::GaussianShadow {

double sigmaForBlur(double blur)
{
    return blur / 2;
}

void blurAlpha(QImage& mask, double sigma)
{
    if (mask.isNull() || !std::isfinite(sigma) || sigma < 0.1)
        return;
    if (mask.format() != QImage::Format_Alpha8)
        mask = mask.convertToFormat(QImage::Format_Alpha8);
    GaussianBlur::blur(mask.bits(), mask.bytesPerLine(), mask.width(), mask.height(), sigma, GaussianBlur::Edge::zero);
}

Mask blurredMask(const QPainterPath& path, double sigma, const QRectF& visible)
{
    // Three sigmas rounded up plus a spare pixel: sigma 4 gives 13.
    const int margin = (std::isfinite(sigma) && sigma > 0 ? int(std::ceil(3 * sigma)) : 0) + 1;
    QRectF bounds = path.boundingRect();
    // Two margins out, the cut edge's own blur ends before it reaches the visible part.
    if (!visible.isEmpty())
        bounds = bounds.intersected(visible.adjusted(-2 * margin, -2 * margin, 2 * margin, 2 * margin));
    if (path.isEmpty() || bounds.isEmpty() || !std::isfinite(bounds.left()) || !std::isfinite(bounds.top())
        || !std::isfinite(bounds.right()) || !std::isfinite(bounds.bottom()))
        return {};
    // Rounds outwards to whole pixels: a path from 10.4 to 20.2 with margin 13 starts at -3 and is
    // 37 wide.
    const QPoint origin(int(std::floor(bounds.left())) - margin, int(std::floor(bounds.top())) - margin);
    const int width = int(std::ceil(bounds.right())) + margin - origin.x();
    const int height = int(std::ceil(bounds.bottom())) + margin - origin.y();
    QImage alpha(width, height, QImage::Format_Alpha8);
    if (alpha.isNull())
        return {};
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-origin.x(), -origin.y());
        painter.fillPath(path, Qt::black);
    }
    blurAlpha(alpha, sigma);
    return {alpha, origin};
}

void drawMask(QImage& canvas, const Mask& mask, double opacity, const QRect& hidden)
{
    if (canvas.format() != QImage::Format_ARGB32_Premultiplied || mask.alpha.isNull() || !(opacity > 0))
        return;
    // Opacity in 256ths lets a shift replace a division: 0.5 gives 128, turning a mask value of
    // 200 into 100, and 1.0 leaves it unchanged.
    const auto scale = static_cast<unsigned>(std::lround(std::min(opacity, 1.0) * 256));
    const QRect area = QRect(mask.origin, mask.alpha.size()).intersected(canvas.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Shifted back by the origin, so the canvas x indexes the mask row directly.
        const uchar* source = mask.alpha.constScanLine(y - mask.origin.y()) - mask.origin.x();
        auto* target = reinterpret_cast<quint32*>(canvas.scanLine(y));
        const bool crossesHidden = y >= hidden.top() && y <= hidden.bottom() && !hidden.isEmpty();
        for (int x = area.left(); x <= area.right(); ++x) {
            if (crossesHidden && x == hidden.left()) {
                x = hidden.right();
                continue;
            }
            const unsigned shade = (unsigned(source[x]) * scale) >> 8;
            if (shade == 0)
                continue;
            // Black over the pixel: every premultiplied channel keeps (255 − shade) of itself,
            // and alpha gains the shade.
            const unsigned keep = 255 - shade;
            const quint32 pixel = target[x];
            // Adding 127 rounds to nearest. Shade 100 on an opaque pixel keeps 155 of alpha 255,
            // and 100 + 155 stays 255.
            const auto part = [keep](quint32 channel) { return (channel * keep + 127) / 255; };
            const quint32 alpha = shade + part(pixel >> 24);
            target[x] = (alpha << 24) | (part((pixel >> 16) & 0xff) << 16) | (part((pixel >> 8) & 0xff) << 8)
                        | part(pixel & 0xff);
        }
    }
}

} // namespace vantrel::GaussianShadow
