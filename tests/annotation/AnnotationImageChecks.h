#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <functional>

namespace vantrel::test {

// Small pixel checks for the drawing and flattening tests.

inline AnnotationItem makeItem(AnnotationKind kind, QList<QPointF> points, AnnotationColor color = {1, 0, 0, 1},
                               qreal lineWidth = 4)
{
    AnnotationItem item;
    item.kind = kind;
    item.points = std::move(points);
    item.color = color;
    item.lineWidth = lineWidth;
    item.fontSize = 40;
    return item;
}

// A transparent ARGB32 premultiplied canvas of `width` × `height` with `paint` applied.
inline QImage paintedImage(int width, int height, const std::function<void(QPainter&)>& paint)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

inline int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// The smallest rectangle holding every pixel that `marked` accepts; empty when none does.
inline QRect boundsOf(const QImage& image, const std::function<bool(QRgb)>& marked)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (marked(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

inline QRect inkBounds(const QImage& image)
{
    return boundsOf(image, [](QRgb pixel) { return qAlpha(pixel) > 64; });
}

inline int countPixels(const QImage& image, const std::function<bool(QRgb)>& marked)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += marked(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

} // namespace vantrel::test
