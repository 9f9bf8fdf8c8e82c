#include "export/geometry/BackdropInstruction.h"

namespace vantrel {

BackdropInstruction::BackdropInstruction(media::MediaTimeRange timeRange, QList<BackdropLayer> layers,
                                         BackdropStyle backdrop, QSizeF renderSize)
    : timeRange_(timeRange), layers_(std::move(layers)), backdrop_(backdrop), renderSize_(renderSize)
{
    requiredSourceTrackIDs_.reserve(layers_.size());
    for (const BackdropLayer& layer : layers_)
        requiredSourceTrackIDs_.append(layer.trackID);
}

} // namespace vantrel
