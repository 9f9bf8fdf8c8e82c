#pragma once

#include "platform/ScreenSource.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <optional>
#include <vector>

class QScreen;

namespace vantrel {

// Which screen is where, for the windows and panels that place themselves on a screen and
// for the recorder's "display under the mouse". Main thread only (it reads Qt's screens).
namespace ScreenLookup {

// The screen of the window that has the focus, else the primary screen (which may itself be
// missing when no screen is connected). The HUD and the preview cards show there.
QScreen* mainScreen();

// The first screen whose geometry holds the mouse pointer, else the primary screen (which
// may itself be missing when no screen is connected).
QScreen* underMouse();
// The rule underMouse() follows, on screens given by their geometries in the platform's
// order: the index of the first geometry holding `point`, else `primary`; none when neither
// exists.
std::optional<qsizetype> indexAt(const QList<QRect>& geometries, QPoint point, std::optional<qsizetype> primary);

// The display id (as the display list and capture targets use it) of `screen`: the display
// of the same name, else the one with the same geometry in device pixels. None when no
// display matches.
std::optional<quint32> displayID(const QScreen* screen);
// The same against a display list already read.
std::optional<quint32> displayID(const QScreen* screen, const std::vector<ScreenDisplay>& displays);

// The height of the primary screen; none when there is no screen.
std::optional<qreal> primaryHeight();

} // namespace ScreenLookup
} // namespace vantrel
