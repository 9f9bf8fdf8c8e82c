/*
 * Converts between clip times and on-screen points for drawing and trimming the timeline. These
 * are pure functions that keep no state; zoom is in points per second throughout, so a time times
 * the zoom is an x and a distance divided by it is a time.
 */
#include "editor/track/TimelineGeometry.h"

#include "ui/theme/Timecode.h"

#include <array>
#include <cmath>

namespace vantrel::TimelineGeometry {

double clipWidth(const TimelineClip& clip, double zoom)
{
    const double width = clip.length() * zoom;
    return width > minClipWidth ? width : minClipWidth;
}

QList<FilmstripCell> filmstripCells(double width, double start, double end)
{
    const double cells = std::floor(width / cellWidth);
    // The cap comes before the cast, so a huge width cannot overflow the int. A width of 200 gives
    // 2 cells of 100 points; over source 10–14 s they show 11 s and 13 s.
    const int count = cells >= 1.0 ? static_cast<int>(std::min(cells, 100000.0)) : 1;
    const double length = std::max(0.0, end - start);
    QList<FilmstripCell> result;
    result.reserve(count);
    const double each = width / count;
    for (int i = 0; i < count; ++i)
        result.append({i * each, each, start + length * (i + 0.5) / count});
    return result;
}

double snapTrim(double t, const QList<TimelineClip>& clips, double playhead, double zoom)
{
    // The snap distance is fixed on screen, so in time it shrinks with zoom: at 40 points per
    // second it is 0.2 s.
    double best = trimSnapPoints / zoom;
    double result = t;
    const auto consider = [&](double candidate) {
        const double distance = std::abs(candidate - t);
        if (distance < best) {
            best = distance;
            result = candidate;
        }
    };
    for (double boundary : Timeline::boundaries(clips))
        consider(boundary);
    consider(playhead);
    return result;
}

double majorStep(double zoom)
{
    static constexpr std::array steps{0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0};
    for (double step : steps) {
        // At zoom 20, 2 s is 40 points, too narrow, so 5 s at 100 points is chosen.
        if (step * zoom >= minMajorSpacing)
            return step;
    }
    return 600.0;
}

RulerTicks rulerTicks(double width, double zoom)
{
    RulerTicks ticks;
    if (!(zoom > 0))
        return ticks;
    const double major = majorStep(zoom);
    const double minor = major / 5.0;
    const double span = width / zoom;
    // An infinite span would never end the loops below.
    if (!(span >= 0) || !std::isfinite(span))
        return ticks;
    for (double t = 0; t <= span; t += minor)
        ticks.minor.append(zoom * t);
    for (double t = 0; t <= span; t += major) {
        ticks.major.append(zoom * t);
        ticks.labels.append(Timecode::shortString(t));
    }
    return ticks;
}

} // namespace vantrel::TimelineGeometry
