#pragma once

#include "platform/PixelBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTypes.h"

#include <QString>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>

struct AVCodecContext;
struct AVBufferRef;
struct AVFrame;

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
    ColourMatrix matrix = ColourMatrix::bt601;
    // Constant quality (x264/x265 CRF); none leaves the codec's default rate control.
    std::optional<int> crf;
    // The x264 or x265 preset; empty picks an x264 one by the cores this process may run on.
    QString preset;
    // x265's thread pool size ("pools"); 0 leaves x265 its default. x265 ignores the thread
    // count and the process's affinity, so this is its only bound.
    int hevcPoolThreads = 0;
    // Codec headers once in the container (MP4, MOV) instead of before every key frame.
    bool globalHeader = true;
    // How much lower than the caller's the scheduling priority of the codec's own worker
    // threads is (a nice increment; 0 keeps the caller's). Encoding has a backlog to lean
    // on, the threads that feed it have none: under load they should run first.
    int workerNice = 0;
    // Whether the codec's worker threads run as batch work (SCHED_BATCH): they keep their
    // share of the processor but never cut into a thread that wakes for a deadline.
    bool workerBatch = false;
};

// Turns 32-bit BGRX pictures into H.264 (libx264) or HEVC (libx265), yuv420p. With the
// BT.601 matrix the colour conversion is libyuv's ARGBToI420 (limited range), and the stream
// is tagged with exactly that (SMPTE 170M matrix) so players undo the same matrix; with
// BT.709 it is swscale's, tagged BT.709 (libyuv has no BT.709 conversion from RGB). The
// content is sRGB pixels, tagged with BT.709 primaries and transfer either way.
//
// Conversion and encoding are separate steps so that a caller can hand a pooled picture back
// right after its conversion (about a millisecond at 1080p) while the encoder, which may
// stall for tens of milliseconds, works from its own copy. convert() may run on one thread
// while encode() runs on another; each of them one call at a time.
class VideoEncoder {
public:
    // One converted picture, owned by the encoder's buffer pool (it goes back there when
    // the picture and the encoder's use of it are gone).
    class Picture {
    public:
        Picture();
        Picture(Picture&&) noexcept;
        Picture& operator=(Picture&&) noexcept;
        ~Picture();
        bool isNull() const;
        // Bytes of picture memory it holds.
        std::size_t bytes() const;

    private:
        friend class VideoEncoder;
        struct Frame;
        std::unique_ptr<Frame> frame_;
    };

    static std::expected<std::unique_ptr<VideoEncoder>, MediaError> create(const VideoEncoderConfig& config);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Converts the top-left width × height of `picture` (which must be at least that big).
    std::expected<Picture, MediaError> convert(const PixelBuffer& picture) const;
    // Encodes a converted picture at `pts` (in the time base; strictly increasing from call
    // to call). Finished packets go to `out`.
    std::expected<void, MediaError> encode(Picture picture, int64_t pts, const PacketHandler& out);
    // Both steps at once.
    std::expected<void, MediaError> encode(const PixelBuffer& picture, int64_t pts, const PacketHandler& out);
    // Runs pictures of mid grey through the codec before the movie's first frame, until its
    // first packet comes out (the codec's threads and lookahead are all busy then) or
    // `maxFrames` have gone in, and throws their packets away: the codec's threads, its own
    // frame buffers and their pages are started and touched before the movie is, not while
    // its first frames wait. The next picture encoded is a key frame and the stream starts
    // with it; times and packets keep the caller's line. Only before the first encode().
    // Returns the pictures sent.
    std::expected<int, MediaError> warmUp(int maxFrames);
    // Drains the frames the encoder still holds. No encode() afterwards.
    std::expected<void, MediaError> flush(const PacketHandler& out);

    int width() const;
    int height() const;
    TimeBase timeBase() const;
    const QString& preset() const { return preset_; }
    // Bytes of one converted picture.
    std::size_t pictureBytes() const;
    // Puts `count` pictures' worth of memory, already touched, into the pool, so the first
    // conversions of a recording do not stall on fresh pages.
    void reservePictures(int count);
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
    bool convertBt709(const PixelBuffer& picture, AVFrame* frame) const;
    // Points `frame` at the planes of one pool buffer (which it then owns).
    void setUpPicture(AVFrame* frame, AVBufferRef* memory) const;
    // A picture from the pool, its planes set up; its content is what the pool left there.
    std::expected<Picture, MediaError> pooledPicture() const;
    // A picture of mid grey from the pool.
    std::expected<Picture, MediaError> greyPicture() const;

    std::unique_ptr<Impl> impl_;
    QString preset_;
};

} // namespace vantrel::media
