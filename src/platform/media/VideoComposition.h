#pragma once

#include "platform/PixelBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QSize>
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
struct CompositorRequest {
    MediaTime time;
    std::shared_ptr<const VideoInstruction> instruction;
    QSize renderSize;
    // The frame each layer's track shows at `time`, as coded (opaque BGRA); a track that
    // shows nothing there (an empty stretch) has no entry.
    std::vector<std::pair<int, PixelBufferRef>> sourceFrames;

    PixelBufferRef sourceFrame(int trackID) const
    {
        for (const auto& [id, frame] : sourceFrames)
            if (id == trackID)
                return frame;
        return nullptr;
    }
};

// The standard drawing of an instruction: its layers' frames (`frames` by track, as a
// request holds them) drawn through their transforms over opaque black into `out`; a layer
// without a frame is left out, and no instruction gives black.
void drawLayersOverBlack(const VideoInstruction* instruction, const std::vector<std::pair<int, PixelBufferRef>>& frames,
                         PixelBuffer& out);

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
