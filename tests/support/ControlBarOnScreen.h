#pragma once

// The recording control bar as the screen shows it: the end-to-end tests find its buttons by
// its red stop symbol, the rightmost red mark in the top strip of the screen (the recording
// dot sits left of it). Its buttons are 30 wide and 10 apart: pause, annotation, stop, discard.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

namespace vantrel::test {

// The red pixels of the top strip's middle half, where the bar sits (the tray icon in the
// corner stays out of the search).
inline std::vector<QPoint> redInTopStrip()
{
    const QImage strip = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, -1, 120).toImage();
    std::vector<QPoint> red;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = strip.width() / 4; x < strip.width() * 3 / 4; ++x) {
            const QColor c = strip.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 110 && c.blue() < 110)
                red.emplace_back(x, y);
        }
    return red;
}

// The centre of the red pixels within `span` of the rightmost one in `red`.
inline std::optional<QPoint> rightmostRed(const std::vector<QPoint>& red, int span)
{
    if (red.empty())
        return std::nullopt;
    const int maxX = std::max_element(red.begin(), red.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); })->x();
    qint64 sx = 0, sy = 0, n = 0;
    for (const QPoint p : red)
        if (p.x() >= maxX - span) {
            sx += p.x();
            sy += p.y();
            ++n;
        }
    return QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

inline std::optional<QPoint> rightmostRedInTopStrip(int span)
{
    return rightmostRed(redInTopStrip(), span);
}

// The stop symbol once the control bar shows its recording face; none after `limitMs`. The
// idle face's red start button, far larger than the dot and the stop symbol, does not count.
inline std::optional<QPoint> waitForStopSymbol(int limitMs = 20000)
{
    std::optional<QPoint> stop;
    (void)QTest::qWaitFor(
        [&] {
            const std::vector<QPoint> red = redInTopStrip();
            stop = red.size() < 1000 ? rightmostRed(red, 14) : std::nullopt;
            return stop.has_value();
        },
        limitMs);
    return stop;
}

// The distance between the middles of two neighbouring buttons of the bar.
inline constexpr int controlBarButtonPitch = 40;

} // namespace vantrel::test
