/*
 * Paints the fallback arrow and the ripple ring once into transparent images, then draws the ring
 * scaled and faded for each click. Size and opacity come from two static functions of the ripple's
 * progress, which callers can also use to work out the area a ripple covers before drawing it.
 */
#include "capture/CursorRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace vantrel {

namespace {

QImage makeRing()
{
    QImage ring(128, 128, QImage::Format_ARGB32_Premultiplied);
    if (ring.isNull())
        return {};
    // A new QImage holds uninitialised pixels, so it is cleared before antialiased edges blend
    // into it.
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 8.0));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles the ellipse of radius 54, so the ring covers radii 50 to 58 and leaves 6
    // clear pixels to the image's edge.
    painter.drawEllipse(QRectF(10.0, 10.0, 108.0, 108.0));
    return ring;
}

QImage makeArrow()
{
    QImage arrow(26, 40, QImage::Format_ARGB32_Premultiplied);
    if (arrow.isNull())
        return {};
    arrow.fill(Qt::transparent);
    const QPolygonF outline{{0.0, 0.0}, {0.0, 16.8}, {4.2, 12.9}, {6.9, 18.6}, {9.6, 17.3}, {6.9, 11.7}, {12.0, 11.4}};
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);

    QPainter painter(&arrow);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is given in 13 × 20 units; doubling takes its lowest point from 18.6 to pixel
    // 37.2 of 40.
    painter.scale(2.0, 2.0);
    // The outline first, then the fill over it: only the outer half of the white line stays.
    painter.strokePath(path, QPen(Qt::white, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, Qt::black);
    return arrow;
}

} // namespace

CursorRenderer::CursorRenderer() : arrow_(makeArrow()), ring_(makeRing()) {}

// The ring image's full width, clear rim included. Progress 0.5 at drawScale 2 gives 2 × 2 × (6 +
// 22) = 112 pixels.
double CursorRenderer::rippleDiameter(double progress, double drawScale)
{
    return 2.0 * drawScale * (6.0 + 44.0 * progress);
}

double CursorRenderer::rippleOpacity(double progress)
{
    // Halfway the opacity is 0.3; past progress 1 the max holds it at 0 instead of letting it go
    // negative.
    return std::max(0.0, 1.0 - progress) * 0.6;
}

void CursorRenderer::compositeRipple(QPainter& painter, QPointF center, double progress, double drawScale) const
{
    if (ring_.width() <= 0)
        return;
    const double opacity = rippleOpacity(progress);
    const double diameter = rippleDiameter(progress, drawScale);
    if (opacity <= 0.0 || diameter <= 0.0)
        return;
    // The ring is white already, so fading it by the opacity is the white tint the ripple
    // asks for.
    painter.save();
    painter.setOpacity(opacity);
    painter.drawImage(QRectF(center.x() - diameter / 2.0, center.y() - diameter / 2.0, diameter, diameter), ring_);
    painter.restore();
}

} // namespace vantrel
