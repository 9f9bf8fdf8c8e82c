/*
 * Paints images with QPainter from fixed random seeds and a time in seconds. The scenery is
 * painted once and then resampled into each frame through a transform that depends on the time.
 * The desktop scene paints its wallpaper and web page and makes its text lines in the constructor;
 * drawing a frame only reads them, works out pointer and zoom from the time, composes the desktop
 * and, while zoomed, magnifies a part of it. No state passes from one frame to the next, so frames
 * can be drawn in any order. Text is drawn with QFont, so a QGuiApplication must exist first.
 */
#pragma once

// Pictures for the benchmarks' movies, drawn the same on every run: a desktop of windows for
// screen content and a scenery of soft shapes for a camera to move over (high motion).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vantrel::bench {

// A picture of soft coloured shapes over a gradient, `size` large, for a camera to move over.
inline QImage makeScenery(QSize size)
{
    // All shapes take their numbers from this one sequence, so adding or removing a draw in the
    // loop changes every later shape.
    QRandomGenerator random(7);
    QImage scenery(size, QImage::Format_RGB32);
    QPainter painter(&scenery);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, scenery.width(), scenery.height());
    sky.setColorAt(0, QColor(30, 110, 200));
    sky.setColorAt(0.5, QColor(240, 190, 90));
    sky.setColorAt(1, QColor(40, 150, 80));
    painter.fillRect(scenery.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
        const QPointF centre(random.bounded(scenery.width()), random.bounded(scenery.height()));
        // The radius runs from 20 to 239 pixels; a shape near the border is cut off by the image's
        // edge.
        const double radius = 20 + random.bounded(220);
        QRadialGradient blob(centre, radius);
        const QColor colour = QColor::fromHsv(random.bounded(360), 90 + random.bounded(160), 120 + random.bounded(135));
        blob.setColorAt(0, colour);
        blob.setColorAt(0.7, colour.darker(130));
        // The colour fades from 0.7 of the radius to nothing exactly at the ellipse's edge, so the
        // shapes have no hard rim.
        blob.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
        painter.setBrush(blob);
        painter.drawEllipse(centre, radius, radius);
    }
    return scenery;
}

// The scenery as a camera sees it `t` seconds in: panned, turned and zoomed every frame.
inline void drawMovingScenery(QImage& frame, const QImage& scenery, double t)
{
    // The frame is not cleared first: pixels the scenery does not reach keep their old content. At
    // the smallest zoom, 0.75, a 1920 × 1080 frame reaches up to 1469 scenery pixels from its
    // centre, and the pan adds up to 500 across and 300 down.
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter applies the last transform to the points first: the scenery is centred and
    // panned, then zoomed, then turned, then moved to the middle of the frame. In another order it
    // would turn and grow about a corner.
    painter.translate(frame.width() / 2.0, frame.height() / 2.0);
    painter.rotate(25.0 * std::sin(t * 1.7));
    // The zoom swings between 0.75 and 1.45 and starts at 1.1. Pan, turn and zoom run at different
    // rates, so they do not repeat in step.
    const double zoom = 1.1 + 0.35 * std::sin(t * 2.3);
    painter.scale(zoom, zoom);
    painter.translate(-scenery.width() / 2.0 + 500 * std::sin(t * 2.9),
                      -scenery.height() / 2.0 + 300 * std::cos(t * 3.1));
    painter.drawImage(0, 0, scenery);
}

// A screen recording's desktop, 1920 × 1080, for 8 s: a wallpaper and a panel; a code editor
// in which a line is being typed; a browser whose page (headings, paragraphs, a bar chart and
// a line chart) scrolls from 2.5 s to 5 s; a terminal printing build output; a pointer that
// moves about and clicks at 5.3 s and 6.9 s, each click followed by a zoom toward it (to 2×
// in 0.5 s; the first is held for 0.2 s and goes back out in 0.5 s, the second lasts to the end).
class DesktopScene {
public:
    static constexpr int width = 1920;
    static constexpr int height = 1080;
    // Drawing does not clamp the time to this. Later the pointer stays at its last stop, and the
    // second zoom goes back out between 9 s and 9.5 s.
    static constexpr double length = 8.0;

    DesktopScene() : wallpaper_(width, height, QImage::Format_RGB32), page_(pageWidth, 2600, QImage::Format_RGB32)
    {
        QPainter wall(&wallpaper_);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(36, 52, 96));
        gradient.setColorAt(0.6, QColor(88, 60, 120));
        gradient.setColorAt(1, QColor(150, 80, 110));
        wall.fillRect(wallpaper_.rect(), gradient);
        wall.fillRect(QRect(0, 0, width, 32), QColor(24, 24, 28));
        wall.setPen(QColor(230, 230, 230));
        wall.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        wall.drawText(QRect(0, 0, width, 32), Qt::AlignCenter, QStringLiteral("Tue 10:42"));
        wall.drawText(QRect(16, 0, 400, 32), Qt::AlignVCenter, QStringLiteral("Activities    Files    Browser"));
        // The page has a generator of its own, so changes to it leave the code and build lines
        // below as they are.
        drawPage();

        QRandomGenerator random(11);
        const QStringList words = {QStringLiteral("frame"),  QStringLiteral("const"),  QStringLiteral("auto"),
                                   QStringLiteral("return"), QStringLiteral("size"),   QStringLiteral("palette"),
                                   QStringLiteral("index"),  QStringLiteral("width"),  QStringLiteral("std::min"),
                                   QStringLiteral("rect"),   QStringLiteral("colour"), QStringLiteral("delay")};
        // The editor reads the first 24 of these by index without a check, so there must be at
        // least that many.
        for (int i = 0; i < 40; ++i) {
            QString line(4 * random.bounded(4), QLatin1Char(' '));
            for (int w = 2 + random.bounded(6); w > 0; --w)
                line += words[random.bounded(words.size())]
                        + (random.bounded(3) == 0 ? QStringLiteral("(") : QStringLiteral(" "));
            code_ << line;
        }
        // These lines continue the code lines' random sequence. At 8 s the terminal has printed 4
        // + 53 = 57 of them, so 60 keep it moving to the end.
        for (int i = 0; i < 60; ++i)
            build_ << QStringLiteral("[%1/212] Building CXX object src/export/CMakeFiles/part_%2.dir/file_%3.cpp.o")
                          .arg(i + 1)
                          .arg(random.bounded(40))
                          .arg(random.bounded(900));
    }

    // The desktop `t` seconds in, drawn over the whole of `frame` (1920 × 1080, RGB32).
    void draw(QImage& frame, double t) const
    {
        // The pointer is in desktop coordinates and is painted before the zoom, so it grows with
        // everything else.
        const QPointF pointer = pointerAt(t);
        const auto [zoom, focus] = zoomAt(t);
        // Without a zoom the desktop goes straight into the frame, which saves the second image
        // and leaves the pixels unsmoothed.
        if (zoom <= 1.0) {
            QPainter painter(&frame);
            drawDesktop(painter, t, pointer);
            return;
        }
        QImage desktop(width, height, QImage::Format_RGB32);
        {
            // The inner scope ends this painter before the image is read as the source of the
            // scaled drawing.
            QPainter painter(&desktop);
            drawDesktop(painter, t, pointer);
        }
        // The focus point stays where it is on the screen; the rest grows around it, the view
        // kept inside the desktop.
        const double viewWidth = width / zoom;
        const double viewHeight = height / zoom;
        // At 2× with the focus at x = 1250 the view is 960 wide and starts at 1250 - 625 = 625;
        // the focus then lands at (1250 - 625) × 2 = 1250, where it was.
        const double left = std::clamp(focus.x() - focus.x() / zoom, 0.0, width - viewWidth);
        const double top = std::clamp(focus.y() - focus.y() / zoom, 0.0, height - viewHeight);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), desktop, QRectF(left, top, viewWidth, viewHeight));
    }

private:
    // The browser window's 900 less a margin of 10 on each side; the two must change together.
    static constexpr int pageWidth = 880;

    static double ease(double x)
    {
        // The clamp lets callers pass times before or after a movement and get a steady 0 or 1.
        // Between them the curve starts and ends with no speed: 0.25 gives about 0.16, 0.5 gives
        // 0.5.
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    }

    static QPointF pointerAt(double t)
    {
        // Resting in the editor, then over to the browser's chart, a click; then down to the
        // terminal, a second click.
        const QPointF stops[] = {{700, 300}, {700, 300}, {1300, 500}, {1250, 640}, {1250, 640}, {500, 860}, {520, 880}};
        const double times[] = {0.0, 2.0, 3.5, 5.0, 6.0, 6.8, 8.0};
        // Takes the first interval that ends after the time. At 4.25 s that is 3.5 to 5.0, half
        // done, so the pointer is at (1275, 570). Two equal stops in a row make a rest. The times
        // must keep rising, since their difference is the divisor, and the 7 must match both
        // arrays.
        for (int i = 0; i + 1 < 7; ++i)
            if (t < times[i + 1]) {
                const double x = ease((t - times[i]) / (times[i + 1] - times[i]));
                return stops[i] + (stops[i + 1] - stops[i]) * x;
            }
        return stops[6];
    }

    static std::pair<double, QPointF> zoomAt(double t)
    {
        struct Zoom {
            double click;
            double out;
            QPointF focus;
        };
        // Each focus matches the pointer's stop at that click, so moving a stop means moving the
        // focus too. The two spans, 5.3 to 6.5 s and 6.9 to 9.5 s, do not overlap, so the first
        // match is the only one.
        for (const Zoom& zoom : {Zoom{5.3, 6.0, {1250, 640}}, Zoom{6.9, 9.0, {500, 860}}}) {
            if (t < zoom.click || t >= zoom.out + 0.5)
                continue;
            const double in = ease((t - zoom.click) / 0.5);
            // At 6.25 s the way in is complete (1) and the way back is half done (0.5), which
            // gives a zoom of 1.5.
            const double back = t >= zoom.out ? ease((t - zoom.out) / 0.5) : 0.0;
            return {1.0 + (in - back), zoom.focus};
        }
        // The focus is a mere filler here, as draw() returns before using it when the zoom is 1.
        return {1.0, {}};
    }

    // Leaves its own font, no pen and the last button's brush on the painter, so callers set pen
    // and font again before drawing the window's content.
    static void drawWindow(QPainter& painter, QRect frame, const QString& title, const QColor& body)
    {
        // Painted before the body, which covers all but a strip 10 pixels wide on the right and 12
        // high at the bottom.
        painter.fillRect(frame.adjusted(4, 6, 10, 12), QColor(0, 0, 0, 60));
        painter.fillRect(frame, body);
        painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 34)), QColor(236, 236, 236));
        painter.setPen(QColor(60, 60, 60));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10, QFont::DemiBold));
        painter.drawText(QRect(frame.topLeft(), QSize(frame.width(), 34)), Qt::AlignCenter, title);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor buttons[] = {QColor(236, 95, 85), QColor(245, 190, 60), QColor(95, 195, 80)};
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(buttons[i]);
            painter.drawEllipse(QPointF(frame.left() + 20 + 22 * i, frame.top() + 17), 6.5, 6.5);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    void drawPage()
    {
        QRandomGenerator random(5);
        QPainter painter(&page_);
        painter.setRenderHint(QPainter::Antialiasing);
        page_.fill(QColor(252, 252, 250));
        int y = 30;
        // A section takes 368 to 456 rows, depending on its number of text lines, so the last one
        // may run past the image's edge, where painting is clipped.
        for (int section = 0; y < page_.height() - 300; ++section) {
            painter.setPen(QColor(20, 30, 60));
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 20, QFont::Bold));
            painter.drawText(40, y + 28, QStringLiteral("Section %1: frame timing").arg(section + 1));
            y += 52;
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
            for (int line = 3 + random.bounded(5); line > 0; --line, y += 22) {
                QString text;
                for (int w = 8 + random.bounded(5); w > 0; --w)
                    text += QString(2 + random.bounded(8), QChar('a' + random.bounded(26))) + QLatin1Char(' ');
                painter.setPen(QColor(40, 40, 48));
                painter.drawText(40, y + 16, text);
            }
            y += 20;
            const QRect chart(40, y, pageWidth - 80, 200);
            painter.setPen(QColor(210, 210, 215));
            painter.setBrush(QColor(245, 247, 250));
            painter.drawRect(chart);
            if (section % 2 == 0) {
                for (int bar = 0; bar < 12; ++bar) {
                    // Bars are 30 to 179 high, which keeps them inside the 200 high panel.
                    const int h = 30 + random.bounded(150);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(QColor::fromHsv((bar * 30) % 360, 150, 210));
                    painter.drawRect(QRect(chart.left() + 20 + bar * 64, chart.bottom() - h, 44, h));
                }
            } else {
                QPainterPath path;
                for (int x = 0; x <= chart.width() - 40; x += 8) {
                    const QPointF point(chart.left() + 20 + x,
                                        chart.center().y() + 70 * std::sin(x / 60.0 + section) + random.bounded(10));
                    x == 0 ? path.moveTo(point) : path.lineTo(point);
                }
                // The brush still holds the panel's fill, and drawPath would fill the area under
                // the open line with it.
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(QColor(30, 120, 220), 2.5));
                painter.drawPath(path);
            }
            y += 230;
        }
    }

    void drawDesktop(QPainter& painter, double t, QPointF pointer) const
    {
        // Covers the whole target, so whatever the image held before does not matter.
        painter.drawImage(0, 0, wallpaper_);
        const int frameIndex = static_cast<int>(t * 60);

        // The code editor: the last line is being typed for the first 2.5 s, the caret blinks.
        const QRect editor(60, 80, 860, 580);
        drawWindow(painter, editor, QStringLiteral("GIFEncoder.cpp — Editor"), QColor(253, 253, 253));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
        const int lines = 24;
        for (int i = 0; i < lines; ++i) {
            // The last line gains 12 characters a second, its indent included, until it is whole;
            // how long that takes depends on its length.
            QString text = code_[i];
            if (i == lines - 1)
                text = text.left(std::min<int>(text.size(), static_cast<int>(t * 12)));
            painter.setPen(QColor(120, 120, 130));
            painter.drawText(editor.left() + 10, editor.top() + 56 + i * 21, QString::number(i + 1));
            painter.setPen(i % 5 == 0 ? QColor(150, 30, 140) : QColor(30, 30, 40));
            painter.drawText(editor.left() + 50, editor.top() + 56 + i * 21, text);
            // The caret shows for 30 sixtieths of a second and hides for the next 30, starting
            // visible.
            if (i == lines - 1 && (frameIndex / 30) % 2 == 0) {
                const int caret = editor.left() + 50 + painter.fontMetrics().horizontalAdvance(text);
                painter.fillRect(QRect(caret, editor.top() + 42 + i * 21, 2, 18), QColor(20, 20, 20));
            }
        }

        // The browser: the page scrolls from 2.5 s to 5 s.
        const QRect browser(980, 70, 900, 940);
        drawWindow(painter, browser, QStringLiteral("Frame timing — Browser"), QColor(252, 252, 250));
        painter.fillRect(QRect(browser.left() + 10, browser.top() + 40, browser.width() - 20, 26),
                         QColor(240, 240, 242));
        painter.setPen(QColor(90, 90, 90));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        painter.drawText(browser.left() + 20, browser.top() + 58, QStringLiteral("https://example.org/frame-timing"));
        // At 3.75 s this is 700. The furthest scroll, 1400, plus the 865 visible rows ends at
        // 2265, still inside the 2600 high page.
        const int scroll = static_cast<int>(std::clamp(t - 2.5, 0.0, 2.5) / 2.5 * 1400);
        const int viewTop = browser.top() + 74;
        painter.drawImage(QPoint(browser.left() + 10, viewTop), page_,
                          QRect(0, scroll, pageWidth, browser.bottom() - viewTop));

        // The terminal: a line of build output every 0.15 s, the oldest scrolling away.
        const QRect terminal(60, 700, 860, 340);
        drawWindow(painter, terminal, QStringLiteral("Terminal"), QColor(28, 28, 32));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        const int printed = std::min<int>(build_.size(), 4 + static_cast<int>(t / 0.15));
        const int shown = 14;
        for (int i = std::max(0, printed - shown), row = 0; i < printed; ++i, ++row) {
            // The colour goes by the line's index, not its row, so it moves up with the line.
            painter.setPen(i % 7 == 3 ? QColor(240, 200, 80) : QColor(190, 220, 190));
            painter.drawText(terminal.left() + 12, terminal.top() + 56 + row * 20, build_[i]);
        }

        // The pointer.
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath arrow;
        // The tip is the origin, so the translation below puts it exactly on the pointer's
        // position.
        arrow.moveTo(0, 0);
        arrow.lineTo(0, 22);
        arrow.lineTo(6, 17);
        arrow.lineTo(11, 27);
        arrow.lineTo(15, 25);
        arrow.lineTo(10, 16);
        arrow.lineTo(17, 16);
        arrow.closeSubpath();
        painter.translate(pointer);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::black);
        painter.drawPath(arrow);
        // This clears the painter's whole transform, so callers must pass a painter without one of
        // their own.
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    QImage wallpaper_;
    QImage page_;
    QStringList code_;
    QStringList build_;
};

} // namespace vantrel::bench
