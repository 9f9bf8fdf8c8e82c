/*
 * Computes where the toolbar goes and the dead zone around it. toolbarFrame() keeps the centred
 * frame if that is clear, else searches a small grid of candidate places for the nearest clear
 * one, first against both obstacles and then, if need be, against the control bar alone.
 */
#include "annotation/screen/AnnotationPanelLayout.h"

#include <QList>
#include <QtMath>

#include <limits>
#include <optional>

namespace vantrel::AnnotationPanelLayout {

namespace {

// Whether `frame`, grown by the gap, stays off `obstacle` (touching is fine).
bool keepsClear(const QRect& frame, const QRect& obstacle)
{
    if (obstacle.isEmpty())
        return true;
    // A distance of exactly the gap passes: a frame covering x 0 to 99 grows to 115, and an
    // obstacle starting at 116 does not intersect it.
    return !frame.adjusted(-recordingGap, -recordingGap, recordingGap, recordingGap).intersects(obstacle);
}

// The places worth trying along one axis: the centred one, the frame's two ends and just
// beyond either side of each obstacle.
QList<int> stops(int centred, int frameStart, int frameLength, int length, const QList<std::pair<int, int>>& spans)
{
    QList<int> result{centred, frameStart, frameStart + frameLength - length};
    for (const auto& [start, spanLength] : spans) {
        // For an obstacle 500 wide at x 1000 and a toolbar 780 wide this gives 1000 - 16 - 780 =
        // 204 and 1000 + 500 + 16 = 1516, each exactly the gap away.
        result.append(start - recordingGap - length);
        result.append(start + spanLength + recordingGap);
    }
    return result;
}

// The frame nearest to `centred` (ties: the first tried) that lies inside `availableFrame`
// and keeps clear of every obstacle.
std::optional<QRect> nearestClear(const QRect& availableFrame, const QRect& centred, const QList<QRect>& obstacles)
{
    QList<std::pair<int, int>> xSpans, ySpans;
    for (const QRect& obstacle : obstacles) {
        xSpans.append({obstacle.x(), obstacle.width()});
        ySpans.append({obstacle.y(), obstacle.height()});
    }
    const QList<int> xs = stops(centred.x(), availableFrame.x(), availableFrame.width(), centred.width(), xSpans);
    const QList<int> ys = stops(centred.y(), availableFrame.y(), availableFrame.height(), centred.height(), ySpans);

    std::optional<QRect> best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int y : ys) {
        for (int x : xs) {
            const QRect frame(QPoint(x, y), centred.size());
            // Stops may lie outside the available area, and a toolbar larger than that area fits
            // nowhere, which leaves the result empty.
            if (!availableFrame.contains(frame))
                continue;
            bool clear = true;
            for (const QRect& obstacle : obstacles)
                clear = clear && keepsClear(frame, obstacle);
            if (!clear)
                continue;
            const qint64 dx = qint64(x) - centred.x();
            const qint64 dy = qint64(y) - centred.y();
            const qint64 distance = dx * dx + dy * dy;
            if (distance < bestDistance) {
                best = frame;
                bestDistance = distance;
            }
        }
    }
    return best;
}

} // namespace

QRect centredToolbarFrame(const QRect& availableFrame, QSize size)
{
    // Dividing by 2.0 and flooring rounds to the left also for a negative difference: 700 - 781
    // gives -40.5 and then -41, where integer division would give -40.
    const int x = availableFrame.x() + qFloor((availableFrame.width() - size.width()) / 2.0);
    const int y = availableFrame.y() + availableFrame.height() - toolbarBottomInset - size.height();
    return QRect(QPoint(x, y), size);
}

QRect toolbarFrame(const QRect& availableFrame, QSize size, const AnnotationRecordingArea& area)
{
    const QRect centred = centredToolbarFrame(availableFrame, size);
    if (keepsClear(centred, area.region) && keepsClear(centred, area.barFrame))
        return centred;
    QList<QRect> obstacles;
    for (const QRect& obstacle : {area.region, area.barFrame}) {
        if (!obstacle.isEmpty())
            obstacles.append(obstacle);
    }
    if (auto frame = nearestClear(availableFrame, centred, obstacles))
        return *frame;
    // Reached when no place clears both. The bar alone is tried only if the centred frame is too
    // close to it; with just the region in the way the toolbar stays centred.
    if (!area.barFrame.isEmpty() && !keepsClear(centred, area.barFrame)) {
        if (auto frame = nearestClear(availableFrame, centred, {area.barFrame}))
            return *frame;
    }
    return centred;
}

QRectF deadZone(const QRect& toolbarFrame, const QRect& screenFrame)
{
    // A toolbar of 780 by 64 at (2490, 992) on a screen starting at (1920, 0) gives a zone at
    // (554, 976) of 812 by 96.
    return QRectF(toolbarFrame.x() - screenFrame.x() - deadZoneMargin,
                  toolbarFrame.y() - screenFrame.y() - deadZoneMargin, toolbarFrame.width() + 2 * deadZoneMargin,
                  toolbarFrame.height() + 2 * deadZoneMargin);
}

} // namespace vantrel::AnnotationPanelLayout
