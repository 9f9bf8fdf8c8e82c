#pragma once

#include "editor/engine/CompositionBuildError.h"
#include "export/BackdropStyle.h"
#include "export/geometry/ExportGeometry.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"
#include "timeline/SourceIndex.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineRanges.h"

#include <QList>
#include <QSizeF>
#include <QTransform>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel {

// A timeline made playable: the composition of its sources' stretches, and how its frames
// are drawn.
struct BuiltTimeline {
    std::shared_ptr<const media::Composition> composition;
    // None when the composition's frames are shown as they are.
    std::shared_ptr<const media::VideoComposition> videoComposition;
    QSizeF canvasSize;
    QSizeF renderSize;
    // The clips laid out at the composition's timescale.
    QList<TimelineRange> ranges;
};

// Turns a timeline into a composition: one video track per distinct source and, when sound is
// wanted, one audio track per audio stream of each source, every clip's stretch inserted at its
// place on the timeline; and, when the frames need placing (a turned or differently sized
// source, several sources, a drawn-in background to trim, an output crop or scale, the
// backdrop), a video composition with one instruction per clip. Keeps nothing between builds.
namespace CompositionBuilder {

// Frame rate of a video composition when no source declares one, and the highest it takes.
inline constexpr int defaultFrameRate = 60;

struct Request {
    QList<TimelineClip> clips;
    SourceIndex sources;
    bool includeAudio = true;
    // Used sanitized.
    BackdropStyle backdrop;
    // The output geometry; none: the canvas as it is, made even (identityPlan).
    std::optional<ExportGeometry::Plan> plan;
    // None: chooseFrameDuration of the clips' sources.
    std::optional<media::MediaTime> frameDuration;
};

// Builds the request. Blocks while it opens each source in turn: run it off the main thread.
// The stop token ends a slow open. Fails with ExportError::emptyTimeline when no clip takes
// time, noVideoTrack when the canvas is empty or a source is unknown or has no video,
// missingSource when a source's file is gone, and a SourceFailure when a file does not open
// or was cut short since it was loaded.
std::expected<BuiltTimeline, CompositionBuildError> build(const Request& request, std::stop_token stop = {});

// One frame of the highest rate the ranges' sources declare, rounded, 60 at most and 60 when
// none declares one; a rate below 2 gives one second. Logs the choice.
media::MediaTime chooseFrameDuration(const QList<TimelineRange>& ranges, const SourceIndex& sources);

// The plan that keeps the canvas: its even size at the origin, unscaled.
ExportGeometry::Plan identityPlan(QSizeF canvas);

// Where a clip's frames go in the output (top-left origin): turned upright and moved to the
// origin, cut to the picture inside a drawn-in background when the clip trims one, then
// through the plan when that picture is the canvas's size, else fitted whole and centred
// into the render size.
QTransform layerTransform(const TimelineClip& clip, const TimelineSource& source, QSizeF canvas,
                          const ExportGeometry::Plan& plan);

} // namespace CompositionBuilder
} // namespace vantrel
