#pragma once

#include "export/BackdropStyle.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

#include <QList>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace vantrel {

// One picture the backdrop compositor draws: the frame of a composition video track, placed
// into a canvas of the render size (origin at the top left) by `transform`.
using BackdropLayer = media::VideoLayer;

// What the backdrop compositor draws over one time range of a composition: its layers in
// order (each later one over the earlier), inside the backdrop, at the render size. Without
// that compositor the frame renderer draws its layers over black, as any instruction's.
// Immutable once made (a composition holds it const), so any thread may read it.
class BackdropInstruction final : public media::VideoInstruction {
public:
    BackdropInstruction(media::MediaTimeRange timeRange, QList<BackdropLayer> layers, BackdropStyle backdrop,
                        QSizeF renderSize);

    const media::MediaTimeRange& timeRange() const { return VideoInstruction::timeRange; }
    // No post-processing and no tweening: every frame is drawn on its own.
    bool enablePostProcessing() const { return false; }
    bool containsTweening() const { return false; }
    // The track of every layer, in layer order.
    const QList<std::int32_t>& requiredSourceTrackIDs() const { return requiredSourceTrackIDs_; }
    // No track passes through untouched: 0 names none.
    std::int32_t passthroughTrackID() const { return 0; }
    const std::vector<BackdropLayer>& layers() const { return VideoInstruction::layers; }
    // As given (the composition stores it sanitized; the renderer sanitizes it again).
    const BackdropStyle& backdrop() const { return backdrop_; }
    const QSizeF& renderSize() const { return renderSize_; }

    friend bool operator==(const BackdropInstruction& a, const BackdropInstruction& b)
    {
        return a.timeRange() == b.timeRange() && a.layers() == b.layers() && a.backdrop_ == b.backdrop_
               && a.renderSize_ == b.renderSize_;
    }

private:
    QList<std::int32_t> requiredSourceTrackIDs_;
    BackdropStyle backdrop_;
    QSizeF renderSize_;
};

} // namespace vantrel
