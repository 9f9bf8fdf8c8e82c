/*
 * Answers where to show something and which X11 display a Qt screen is, from Qt's current screens
 * and with no state kept between calls. underMouse() hands plain geometries to indexAt() and turns
 * the index back into a screen of the same list. displayID() matches a Qt screen against the
 * displays ScreenSource reads.
 */
#include "platform/ScreenLookup.h"

#include "platform/ScreenSource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace vantrel::ScreenLookup {

QScreen* mainScreen()
{
    if (const QWindow* focused = QGuiApplication::focusWindow()) {
        if (QScreen* screen = focused->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QScreen* underMouse()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> geometries;
    for (const QScreen* screen : screens)
        geometries.append(screen->geometry());
    std::optional<qsizetype> primary;
    // indexOf() gives -1 when there is no primary screen; that becomes an empty optional, not an
    // index.
    if (const qsizetype index = screens.indexOf(QGuiApplication::primaryScreen()); index >= 0)
        primary = index;
    const std::optional<qsizetype> index = indexAt(geometries, QCursor::pos(), primary);
    return index ? screens.at(*index) : nullptr;
}

std::optional<qsizetype> indexAt(const QList<QRect>& geometries, QPoint point, std::optional<qsizetype> primary)
{
    for (qsizetype index = 0; index < geometries.size(); ++index) {
        // QRect's right edge is inclusive: with 1920-wide screens side by side, x = 1919 is the
        // first's and 1920 the second's.
        if (geometries.at(index).contains(point))
            return index;
    }
    if (primary && *primary >= 0 && *primary < geometries.size())
        return primary;
    return std::nullopt;
}

std::optional<quint32> displayID(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    auto displays = ScreenSource::displays();
    if (!displays)
        return std::nullopt;
    return displayID(screen, *displays);
}

std::optional<quint32> displayID(const QScreen* screen, const std::vector<ScreenDisplay>& displays)
{
    if (!screen)
        return std::nullopt;
    for (const ScreenDisplay& display : displays) {
        // Two empty names would compare equal, so an unnamed display is left to the bounds.
        if (!display.name.isEmpty() && display.name == screen->name())
            return display.id;
    }
    // Qt's geometry is in device-independent pixels; the displays' bounds are in device pixels.
    const qreal ratio = screen->devicePixelRatio();
    const QRectF logical = screen->geometry();
    // A logical width of 1280 at ratio 1.5 gives 1920.
    const QRect device(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
                       qRound(logical.height() * ratio));
    for (const ScreenDisplay& display : displays) {
        if (display.bounds == device)
            return display.id;
    }
    return std::nullopt;
}

std::optional<qreal> primaryHeight()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return std::nullopt;
    // Qt keeps the primary screen first in its list.
    return screens.first()->geometry().height();
}

} // namespace vantrel::ScreenLookup
