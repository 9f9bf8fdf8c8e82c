#pragma once

#include "export/ExportOptions.h"
#include "timeline/SourceIndex.h"
#include "timeline/TimelineClip.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace vantrel {

// The pixel arithmetic the editor and the export share: the timeline's canvas, a centred crop
// to a ratio, the aspect fit of one picture into another, and the plan that turns the export
// options into an output size, a crop and a transform. Every size it makes is a whole, even
// number of pixels, at least 2. Pure functions.
namespace ExportGeometry {

// The output of one export: what of the canvas is kept, how big it comes out, and the
// transform from canvas pixels to output pixels.
struct Plan {
    QSizeF renderSize;
    QRectF cropRect;
    QTransform transform;
    // The output is the canvas unchanged: no crop and no scaling.
    bool isIdentity = false;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// 2 × (x / 2 rounded, halves away from zero), at least 2; 2 for a length that is not finite.
double evenSize(double length);
// The even size, lowered by 2 (not below 2) when it exceeds `limit`.
double evenSize(double length, double limit);

// The picture size of the timeline: the first clip that takes time decides it, upright (the
// bounding box of its picture through the source's orientation, rounded), and only the part
// inside a drawn-in background when the clip trims one. 0 × 0 when no clip takes time or that
// clip's source is not in the index.
QSizeF canvasSize(const QList<TimelineClip>& clips, const SourceIndex& sources);
// The largest rectangle of `ratio` (width over height) inside `source`, of even sides no
// larger than the source's and centred (origin rounded down). Without a usable ratio or
// source, the source's own size made even.
QRectF centeredCrop(QSizeF source, std::optional<double> ratio);
// Where a picture of `source` sits fitted into `target`, aspect kept, centred on even
// offsets; never larger than its own size unless `allowUpscale`. Empty (0, 0, 0, 0) when a
// side of either is not above 0.
QRectF fitRect(QSizeF source, QSizeF target, bool allowUpscale);
// The output of exporting a canvas of `canvas` with `options`: the crop to the aspect, then
// the resolution cap on the crop's short side and, for a GIF, the width cap; never upscaled.
Plan plan(QSizeF canvas, const ExportOptions& options);

} // namespace ExportGeometry
} // namespace vantrel
