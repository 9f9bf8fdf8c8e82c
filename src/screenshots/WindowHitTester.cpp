/*
 * Finds the window under a point for the capture overlay. onScreenWindows reads the system's list
 * and parse reduces it to windows that may be picked; pick then searches that result. The order of
 * the list carries the stacking, front to back, so no step may re-sort it.
 */
#include "screenshots/WindowHitTester.h"

#include "screenshots/log/ScreenshotLog.h"

#include <QCoreApplication>

namespace vantrel::WindowHitTester {

std::vector<HitWindow> parse(const std::vector<WindowDescription>& descriptions, qint64 ownPID)
{
    std::vector<HitWindow> windows;
    for (const WindowDescription& d : descriptions) {
        // Ordinary application windows only: no desktop, docks, menus, tooltips, ...; and
        // only those the user can see.
        if (d.type == WindowDescription::Type::other || !d.viewable || d.hiddenState)
            continue;
        if (!d.id)
            continue;
        if (d.pid && *d.pid == ownPID) // our own panes and windows are never picked
            continue;
        if (!d.frame)
            continue;
        const QRectF frame(*d.frame);
        // Either side alone is enough to reject: 300 × 39 is dropped, 40 × 40 is kept.
        if (frame.width() < minimumSide || frame.height() < minimumSide)
            continue;
        windows.push_back(HitWindow{*d.id, frame, d.ownerName.value_or(QString())});
    }
    return windows;
}

std::vector<HitWindow> onScreenWindows()
{
    auto descriptions = WindowDescriptions::current();
    if (!descriptions) {
        qCWarning(ScreenshotLog::logger).noquote() << "could not read the window list:" << descriptions.error();
        return {};
    }
    return parse(*descriptions, QCoreApplication::applicationPid());
}

std::optional<HitWindow> pick(const std::vector<HitWindow>& windows, QPointF point)
{
    for (const HitWindow& window : windows) {
        const QRectF& f = window.frame;
        // Written out because QRectF::contains also accepts the far edges. A frame with left 100
        // and width 200 takes x from 100 up to but not including 300, so of two windows side by
        // side only one claims the shared edge.
        if (point.x() >= f.left() && point.x() < f.left() + f.width() && point.y() >= f.top()
            && point.y() < f.top() + f.height())
            return window;
    }
    return std::nullopt;
}

} // namespace vantrel::WindowHitTester
