#pragma once

#include "platform/PixelBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTypes.h"

#include <QString>

#include <expected>
#include <memory>

struct AVCodecContext;

namespace vantrel::media {

struct VideoEncoderConfig {
    // Encoded size in pixels; both must be even and at least 2 (4:2:0 halves them).
    int width = 0;
    int height = 0;
    // The rate the source is expected to run at; rate control plans with it, while the
    // frames' own times decide where they sit in the movie.
    int frameRate = 60;
    // At most this many frames from one key frame to the next.
    int keyFrameInterval = 120;
    TimeBase timeBase{1, 90000};
    VideoCodec codec = VideoCodec::h264;
    // The x264 preset; empty picks one by the cores this process may run on.
    QString preset;
    // Codec headers once in the container (MP4, MOV) instead of before every key frame.
    bool globalHeader = true;
};

// Turns 32-bit BGRX pictures into H.264 (libx264, yuv420p). The colour conversion is
// libyuv's ARGBToI420, which uses the BT.601 matrix with limited range; the stream is tagged
// with exactly that (SMPTE 170M matrix, limited range) so players undo the same matrix. The
// content is sRGB screen pixels, tagged with BT.709 primaries and transfer.
//
// One thread at a time.
class VideoEncoder {
public:
    static std::expected<std::unique_ptr<VideoEncoder>, MediaError> create(const VideoEncoderConfig& config);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Converts the top-left width × height of `picture` (which must be at least that big)
    // and encodes it at `pts` (in the time base; strictly increasing from call to call). The
    // reference to the picture is dropped as soon as it is converted, before encoding, so a
    // pooled buffer goes back to its pool early. Finished packets go to `out`.
    std::expected<void, MediaError> encode(PixelBufferRef picture, int64_t pts, const PacketHandler& out);
    // Drains the frames the encoder still holds. No encode() afterwards.
    std::expected<void, MediaError> flush(const PacketHandler& out);

    int width() const;
    int height() const;
    TimeBase timeBase() const;
    const QString& preset() const { return preset_; }
    // The opened codec context, for the muxer to describe the stream.
    const AVCodecContext* codecContext() const;

    // The x264 preset that holds 1080p at 60 frames a second on `cores` cores:
    // "ultrafast" up to 2, "superfast" on 3, "veryfast" from 4.
    static QString presetForCores(int cores);
    // The cores this process may run on (its affinity mask, so `taskset` counts).
    static int availableCores();

private:
    struct Impl;
    explicit VideoEncoder(std::unique_ptr<Impl> impl, QString preset);

    std::unique_ptr<Impl> impl_;
    QString preset_;
};

} // namespace vantrel::media
