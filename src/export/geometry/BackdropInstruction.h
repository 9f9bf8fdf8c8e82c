#pragma once

#include "export/BackdropStyle.h"
#include "platform/media/MediaTime.h"

#include <QList>
#include <QSizeF>
#include <QTransform>

#include <cstdint>

namespace vantrel {

// One picture the backdrop compositor draws: the frame of a composition video track, placed
// into a canvas of the render size (origin at the top left) by `transform`.
struct BackdropLayer {
    std::int32_t trackID = 0;
    QTransform transform;

    friend bool operator==(const BackdropLayer&, const BackdropLayer&) = default;
};

// What the backdrop compositor draws over one time range of a composition: its layers in
// order (each later one over the earlier), inside the backdrop, at the render size. Immutable
// once made, so any thread may read it.
class BackdropInstruction {
public:
    BackdropInstruction(media::MediaTimeRange timeRange, QList<BackdropLayer> layers, BackdropStyle backdrop,
                        QSizeF renderSize);

    const media::MediaTimeRange& timeRange() const { return timeRange_; }
    // No post-processing and no tweening: every frame is drawn on its own.
    bool enablePostProcessing() const { return false; }
    bool containsTweening() const { return false; }
    // The track of every layer, in layer order.
    const QList<std::int32_t>& requiredSourceTrackIDs() const { return requiredSourceTrackIDs_; }
    // No track passes through untouched: 0 names none.
    std::int32_t passthroughTrackID() const { return 0; }
    const QList<BackdropLayer>& layers() const { return layers_; }
    // As given (the composition stores it sanitized; the renderer sanitizes it again).
    const BackdropStyle& backdrop() const { return backdrop_; }
    const QSizeF& renderSize() const { return renderSize_; }

    friend bool operator==(const BackdropInstruction&, const BackdropInstruction&) = default;

private:
    media::MediaTimeRange timeRange_;
    QList<std::int32_t> requiredSourceTrackIDs_;
    QList<BackdropLayer> layers_;
    BackdropStyle backdrop_;
    QSizeF renderSize_;
};

} // namespace vantrel
