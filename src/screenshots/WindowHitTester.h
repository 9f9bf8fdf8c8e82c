#pragma once

#include "platform/WindowDescriptions.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vantrel {

// A window the capture overlay may outline and pick.
struct HitWindow {
    quint32 id = 0;    // becomes the request's window target
    QRectF frame;      // global points, top-left origin, y downwards; the window manager's
                       // frame included (the same rectangle a window capture takes)
    QString ownerName; // the owning program's name; empty when unknown

    friend bool operator==(const HitWindow&, const HitWindow&) = default;
};

// Which windows under the pointer can be picked in the overlay's window mode.
namespace WindowHitTester {

// Windows smaller than this in either direction (points) are never picked.
inline constexpr double minimumSide = 40.0;

// Keeps, in input order, the descriptions that are ordinary application windows (normal or
// dialog type, viewable, not minimised) of other processes (a description with our own
// process id is skipped; one without a process id passes), with an id and a frame of at
// least 40 × 40. An empty input gives an empty list.
std::vector<HitWindow> parse(const std::vector<WindowDescription>& descriptions, qint64 ownPID);

// The windows on screen now, front to back, ready to pick: WindowDescriptions::current()
// parsed with this process's id. A list that cannot be read gives an empty list.
std::vector<HitWindow> onScreenWindows();

// The first window of `windows` (front to back) whose frame contains `point` (minimum edges
// inside, maximum edges outside): the frontmost window under the point.
std::optional<HitWindow> pick(const std::vector<HitWindow>& windows, QPointF point);

} // namespace WindowHitTester
} // namespace vantrel
