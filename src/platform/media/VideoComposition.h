#pragma once

#include "platform/PixelBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <expected>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantrel::media {

// One picture of an instruction: a composition video track's frame, as coded, drawn through
// `transform` (top-left origin, in pixels of the render size).
struct VideoLayer {
    int trackID = 0;
    QTransform transform;

    friend bool operator==(const VideoLayer&, const VideoLayer&) = default;
};

// What the frames of one time range show: the layers drawn in order, the first at the
// bottom, over opaque black. A custom compositor receives the instruction itself; a type
// derived from this one carries whatever that compositor needs besides the layers, and still
// draws as its layers say when no compositor is named.
struct VideoInstruction {
    virtual ~VideoInstruction() = default;

    MediaTimeRange timeRange;
    std::vector<VideoLayer> layers;
};

enum class ColourStandard {
    bt601,
    bt709,
};

// How the composed frames are to be tagged when they are encoded.
struct ColourTags {
    ColourStandard primaries = ColourStandard::bt709;
    ColourStandard transfer = ColourStandard::bt709;
    ColourStandard matrix = ColourStandard::bt709;

    friend bool operator==(const ColourTags&, const ColourTags&) = default;
};

// One frame's work for a custom compositor.
//
// A reader that shows frames smaller than the composition's (the editor's player, at the size
// of its view) asks for them at a render scale below 1: `renderSize` is then the scaled size,
// the layers' transforms stay in pixels of the composition's size, and a source frame may
// come already reduced from its coded size (`sourceScales`). placement() gives where such a
// frame is drawn in the frame asked for; at scale 1 with frames as coded it is the layer's
// transform itself.
struct CompositorRequest {
    MediaTime time;
    std::shared_ptr<const VideoInstruction> instruction;
    QSize renderSize;
    // The frame each layer's track shows at `time`, as coded (opaque BGRA) unless its scale
    // below says otherwise; a track that shows nothing there (an empty stretch) has no entry.
    std::vector<std::pair<int, PixelBufferRef>> sourceFrames;
    // Pixels of `renderSize` per pixel of the composition's render size.
    double renderScale = 1.0;
    // By track, a source frame's pixels per coded pixel (width, height); a track without an
    // entry has its frame as coded.
    std::vector<std::pair<int, QSizeF>> sourceScales = {};

    PixelBufferRef sourceFrame(int trackID) const
    {
        for (const auto& [id, frame] : sourceFrames)
            if (id == trackID)
                return frame;
        return nullptr;
    }

    // How track `trackID`'s frame, as handed in, is drawn into the frame asked for, given the
    // layer's transform (of the coded picture into the composition's render size).
    QTransform placement(int trackID, const QTransform& layerTransform) const
    {
        QSizeF frameScale(1.0, 1.0);
        for (const auto& [id, scale] : sourceScales)
            if (id == trackID)
                frameScale = scale;
        if (renderScale == 1.0 && frameScale == QSizeF(1.0, 1.0))
            return layerTransform;
        return QTransform::fromScale(1.0 / frameScale.width(), 1.0 / frameScale.height()) * layerTransform
               * QTransform::fromScale(renderScale, renderScale);
    }
};

// The standard drawing of an instruction: its layers' frames (`frames` by track, as a
// request holds them) drawn through their transforms over opaque black into `out`; a layer
// without a frame is left out, and no instruction gives black.
void drawLayersOverBlack(const VideoInstruction* instruction, const std::vector<std::pair<int, PixelBufferRef>>& frames,
                         PixelBuffer& out);
// The same for a request at any render scale: its instruction's layers, each frame placed as
// the request says (placement()), into `out` of the request's render size.
void drawLayersOverBlack(const CompositorRequest& request, PixelBuffer& out);

// Draws every frame of a video composition that names it. One compositor serves one frame
// renderer, one frame at a time.
class VideoCompositor {
public:
    virtual ~VideoCompositor() = default;
    // The composed frame: opaque BGRA of the render size. An error fails this frame.
    virtual std::expected<PixelBufferRef, MediaError> compose(const CompositorRequest& request) = 0;
    // Lets go of the buffers kept for frames to come that no frame out holds (the reader
    // rests). The next frames make them again.
    virtual void releaseSpareMemory() {}
};

// How a composition's video tracks become frames: their size, their rate, and by time range
// which tracks are drawn where.
struct VideoComposition {
    QSize renderSize;
    MediaTime frameDuration{1, 60};
    ColourTags colour;
    // By time range, in order; a time no instruction covers is black.
    std::vector<std::shared_ptr<const VideoInstruction>> instructions;
    // When set, every frame is drawn by a compositor it makes (one per frame renderer).
    std::function<std::unique_ptr<VideoCompositor>()> customCompositor;

    // The first instruction whose range holds `time`, or none.
    std::shared_ptr<const VideoInstruction> instructionAt(MediaTime time) const
    {
        for (const auto& instruction : instructions)
            if (instruction && instruction->timeRange.contains(time))
                return instruction;
        return nullptr;
    }
};

} // namespace vantrel::media
