#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <cmath>

namespace vantrel::bench {

// A desktop-like screenshot of `width` × `height`: a gradient, six window panes and lines of
// text, the same for the same size. The panes and text scale with the width (3840 wide is the
// unit).
inline QImage makeDesktopScreenshot(int width, int height)
{
    const double s = width / 3840.0;
    const auto n = [s](int length) { return static_cast<int>(std::lround(length * s)); };
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, QColor(40, 90, 160));
    background.setColorAt(1, QColor(220, 160, 90));
    painter.fillRect(image.rect(), background);
    QRandomGenerator random(12);
    QFont font;
    font.setPixelSize(n(28));
    painter.setFont(font);
    for (int pane = 0; pane < 6; ++pane) {
        const QRect rect(random.bounded(n(2400)), random.bounded(n(1200)), n(1000) + random.bounded(n(400)),
                         n(700) + random.bounded(n(200)));
        painter.fillRect(rect, QColor(245, 245, 245));
        painter.fillRect(rect.adjusted(0, 0, 0, -rect.height() + n(50)), QColor(210, 210, 215));
        painter.setPen(QColor(30, 30, 30));
        for (int y = rect.top() + n(90); y < rect.bottom() - n(20); y += n(40))
            painter.drawText(rect.left() + n(30), y, QStringLiteral("A line of text in a window, number %1").arg(y));
    }
    painter.end();
    return image;
}

} // namespace vantrel::bench
