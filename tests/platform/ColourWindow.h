#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <string>

namespace vantrel::test {

// A window that bypasses the window manager and is filled with one colour; it keeps the
// positions of the presses it gets.
class ColourWindow : public QRasterWindow {
public:
    ColourWindow(QColor colour, const QRect& geometry) : colour_(colour)
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(geometry);
    }

    bool showExposed()
    {
        show();
        return QTest::qWaitForWindowExposed(this, 10000);
    }

    QList<QPoint> presses;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), colour_);
    }
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->position().toPoint()); }

private:
    QColor colour_;
};

// What the screen shows in `rect` (root coordinates).
inline QImage grabScreen(const QRect& rect)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Empty when every pixel of `grab` (taken at `origin`) is `inside` where `region` (root
// coordinates) holds it and `outside` elsewhere; else the first pixel that is not.
inline std::string firstWrongPixel(const QImage& grab, QPoint origin, const QRegion& region, QColor inside,
                                   QColor outside)
{
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            const QColor want = region.contains(at) ? inside : outside;
            const QColor got = grab.pixelColor(x, y);
            if (got.rgb() != want.rgb())
                return "pixel (" + std::to_string(at.x()) + ", " + std::to_string(at.y()) + ") is "
                       + got.name().toStdString() + ", not " + want.name().toStdString();
        }
    }
    return {};
}

} // namespace vantrel::test
