#pragma once

#include "platform/PixelBuffer.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

#include <QSize>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel::media {

// One composed frame and the composition time it shows.
struct RenderedFrame {
    MediaTime time;
    PixelBufferRef picture; // opaque BGRA of the render size
};

// Turns a composition's video into composed BGRA frames: the frame at a time, exactly, or
// every frame in turn. Each layer shows the frame its stretch's source time names (the
// latest frame at or before it; the first one for a time before it), as coded: only the
// layer's transform turns or scales it. Every file's colour matrix and range are honoured
// (an untagged file counts as BT.709 from 1280 × 720 up, else BT.601). A custom compositor
// named by the video composition draws every frame; otherwise the layers are drawn through
// their transforms over black, and a time no instruction covers is black.
//
// Without a video composition the composition's first video track is shown upright (its
// preferred transform applied) at its oriented size, at the frame rate its first stretch's
// file declares (60 when it declares none).
//
// Each file's decoder runs as many threads as FFmpeg picks for the machine (a thread per core
// and one more), or at most `decoderThreads` when that is positive (a view's reader needs
// fewer than an export; each thread holds memory of its own).
//
// Blocking; one thread at a time. The stop token ends a slow open or read (AVERROR_EXIT).
class FrameRenderer {
public:
    static std::expected<std::unique_ptr<FrameRenderer>, MediaError> create(
        std::shared_ptr<const Composition> composition, std::shared_ptr<const VideoComposition> video,
        std::stop_token stop = {}, int decoderThreads = 0);
    // The decoder threads of a renderer that feeds a view (the player): what FFmpeg picks on
    // two cores. Frame and slice threads alike; each one more holds decoded pictures and a
    // codec context of its own.
    static constexpr int previewDecoderThreads = 3;
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // The composition's render size; the frames come at frameSize().
    QSize renderSize() const;
    // Frames made smaller than the render size, for a view that shows them smaller (the
    // player): each side times `scale` (0 < scale ≤ 1, rounded, at least a pixel; anything
    // else counts as 1). Every picture is then decoded and converted straight to the size it
    // is shown at, and a compositor is asked for frames of that size (CompositorRequest). At
    // scale 1, as at first, frames are exactly as the export reads them.
    void setRenderScale(double scale);
    double renderScale() const;
    QSize frameSize() const;
    // The largest scale at or below 1 whose frames fit into `view`; 1 for an empty size.
    static double scaleToFit(QSize renderSize, QSize view);
    MediaTime frameDuration() const;
    // The composition's duration: frames exist from 0 up to it.
    MediaTime duration() const;

    // The frame at `time`, decoded from the key frame before each layer's source time (or on
    // from where the last exact read left a file, when no key frame lies between). A time
    // before 0 shows the first frame, one at or past the duration the last.
    std::expected<PixelBufferRef, MediaError> frameAt(MediaTime time);

    // Frames in turn: seek() sets the time of the next one (0 at first); nextFrame() gives
    // it and moves on by one frame duration, or gives none from the duration on. A file is
    // never sought while its stretch plays: each stretch being read has its own decoder,
    // the next one is opened and primed before its cut on a thread of its own (a second
    // decoder when it reads the same file; a failure there shows when its stretch is
    // reached), and a stretch that goes on where the last one ended in the same file keeps
    // its decoder.
    // Each frame equals frameAt() of its time, byte for byte. The two ways of reading hand a
    // file's decoder to each other where it stands (frames in turn after an exact read at
    // their start need no second decode); whichever is not in use keeps no decoder.
    void seek(MediaTime time);
    std::expected<std::optional<RenderedFrame>, MediaError> nextFrame();
    // The time of the frame nextFrame() gives next.
    MediaTime nextFrameTime() const;
    // Goes past the next frame without making it: each file decodes up to it (the frames
    // after it need it) but nothing is converted or composed. False from the duration on.
    std::expected<bool, MediaError> skipFrame();

    // While the reader rests: lets go of the pictures and buffers kept for the frames to come
    // that no frame out holds (the decoders' and the compositor's). Decoders, their frames
    // kept for going back and the frames out stay; the next frames make new pictures.
    void releaseSpareMemory();

private:
    struct Impl;
    explicit FrameRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::media
