#pragma once

#include "timeline/TimelineClip.h"

#include <QList>
#include <QString>

namespace vantrel::TimelineGeometry {

// The height of the clip row and of each clip, and the clips' corner radius.
inline constexpr double trackHeight = 60.0;
inline constexpr double clipRadius = 6.0;
// A clip is never drawn narrower than this.
inline constexpr double minClipWidth = 2.0;
// The filmstrip has one cell per this many points of clip width, and at least one.
inline constexpr double cellWidth = 72.0;
// The trim handles' width, and the distance in points within which a trim snaps.
inline constexpr double handleWidth = 10.0;
inline constexpr double trimSnapPoints = 8.0;
// How far the pointer moves before a press on a clip becomes a reorder drag.
inline constexpr double reorderDistance = 6.0;
// The ruler's height, and the smallest spacing of its labelled ticks.
inline constexpr double rulerHeight = 22.0;
inline constexpr double minMajorSpacing = 56.0;
// The playhead's width (its knob) and its knob's height.
inline constexpr double playheadWidth = 14.0;
inline constexpr double knobHeight = 11.0;

// A clip's width in points at `zoom` points per second: its length times the zoom, at least
// minClipWidth.
double clipWidth(const TimelineClip& clip, double zoom);

// One cell of a clip's filmstrip: where it lies across the clip and the source time it shows.
struct FilmstripCell {
    double x = 0.0;
    double width = 0.0;
    double sourceTime = 0.0;
    friend bool operator==(const FilmstripCell&, const FilmstripCell&) = default;
};
// The cells of a filmstrip `width` points wide over a clip from `start` to `end` in source
// seconds: one per cellWidth points (at least one), side by side, each showing the middle of
// its share of the clip.
QList<FilmstripCell> filmstripCells(double width, double start, double end);

// A trim's composition time `t` pulled to the nearest of the timeline's boundaries, then the
// playhead, that lies strictly within trimSnapPoints on screen; of equally near ones the first.
// `t` itself when none does.
double snapTrim(double t, const QList<TimelineClip>& clips, double playhead, double zoom);

// The spacing in seconds of the ruler's labelled ticks at `zoom` points per second: the first
// of 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120 and 300 s that is at least minMajorSpacing points
// wide, else 600 s. The unlabelled ticks come five times as often.
double majorStep(double zoom);

// What the ruler draws over `width` points: the x of every minor tick, then every labelled
// tick with its label. Nothing for a zoom that is not positive.
struct RulerTicks {
    QList<double> minor;
    QList<double> major;
    QStringList labels;
};
RulerTicks rulerTicks(double width, double zoom);

} // namespace vantrel::TimelineGeometry
