/*
 * Supplies the application icon as a pixmap, taking the window icon if there is one and painting a
 * mark otherwise.
 */
#include "app/widgets/ApplicationIcon.h"

#include "app/widgets/PanelStyle.h"

#include <QApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

QPixmap applicationIcon(int side, qreal dpr)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(side, side), dpr);

    // Drawn for 72 × 72 and scaled to the side asked for.
    const qreal scale = side / 72.0;
    // The pixmap is sized in device pixels, then given its ratio before the painter opens, so that
    // all drawing uses logical units. For side 36 at dpr 2 it is 72 × 72 pixels, with scale 0.5, a
    // margin of 1 and a corner radius of 8.
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, 0, side);
    gradient.setColorAt(0, PanelStyle::accent().lighter(115));
    gradient.setColorAt(1, PanelStyle::accent().darker(125));
    QPainterPath square;
    square.addRoundedRect(QRectF(2 * scale, 2 * scale, side - 4 * scale, side - 4 * scale), 16 * scale, 16 * scale);
    p.fillPath(square, gradient);
    p.setFont(PanelStyle::font(44 * scale, QFont::ExtraBold));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("V"));
    return pm;
}

} // namespace vantrel
