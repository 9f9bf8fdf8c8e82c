/*
 * Fills the base instruction's time range and layers, then derives the track list from those same
 * layers so the two stay in step.
 */
#include "export/geometry/BackdropInstruction.h"

namespace vantrel {

BackdropInstruction::BackdropInstruction(media::MediaTimeRange timeRange, QList<BackdropLayer> layers,
                                         BackdropStyle backdrop, QSizeF renderSize)
    : backdrop_(std::move(backdrop)), renderSize_(renderSize)
{
    // The qualified name is needed: the parameter hides the base's field here.
    VideoInstruction::timeRange = timeRange;
    VideoInstruction::layers.assign(layers.begin(), layers.end());
    requiredSourceTrackIDs_.reserve(layers.size());
    for (const BackdropLayer& layer : layers)
        requiredSourceTrackIDs_.append(layer.trackID);
}

} // namespace vantrel
