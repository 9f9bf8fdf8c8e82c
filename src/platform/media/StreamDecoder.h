#pragma once

// Decoders of one stream of one file, for the frame renderer and the audio mix. Internal to
// src/platform/media (they hold FFmpeg types).

#include "platform/PixelBuffer.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/InputFile.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <set>
#include <stop_token>
#include <vector>

struct SwsContext;

namespace vantrel::media {

struct SwsFree {
    void operator()(SwsContext* context) const noexcept;
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsFree>;

// Pictures of one size used again once nobody else holds them, so that a frame after frame
// does not fault in fresh pages for every picture. Keeps up to 6, in no more than 48 MiB (six
// 1080p pictures); past that a picture is the caller's alone. One thread takes; any thread may
// let go.
class PictureRecycler {
public:
    static constexpr size_t kept = 6;
    static constexpr size_t keptBytes = size_t{48} << 20;

    PixelBufferRef take(int width, int height);
    // The bytes of the pictures kept for use again, out or not.
    size_t bytes() const;
    // Lets go of the pictures nobody else holds.
    void releaseIdle();

private:
    std::vector<PixelBufferRef> pictures_;
};

// The decoder of `id` when it is one of the movie and sound codecs the app reads; none for any
// other. A file picks its decoders by the codec it names, and a damaged one can name any of
// FFmpeg's hundreds, still-image and rarely used ones among them, which do not all survive
// what a damaged file holds (the JPEG XL decoder ends the process).
const AVCodec* movieDecoder(AVCodecID id);

// Makes a swscale context that turns `frame` into RGB use the frame's matrix and range (an
// untagged frame counts as BT.709 from 1280 × 720 up, else BT.601).
void matchColour(SwsContext* scaler, const AVFrame& frame);

// A decoded picture as opaque BGRA of `size` (empty: the frame's own), converted with the
// frame's own colour matrix and range (an untagged frame counts as BT.709 from 1280 × 720 up,
// else BT.601). Another size is reached in the same pass, bilinear: libyuv scales the planes
// into `scratch` (kept between calls) and converts at the new size; swscale, whose context
// `scaler` keeps between calls, takes the formats libyuv does not.
std::expected<PixelBufferRef, MediaError> convertToBgra(const AVFrame& frame, SwsContextPtr& scaler,
                                                        PictureRecycler& pictures, QSize size = {},
                                                        std::vector<uint8_t>* scratch = nullptr);

// The thread count to give FFmpeg for a video decoder that may run at most `maxThreads`
// threads: FFmpeg's own choice (a thread per core and one more) up to that; 0 for no limit
// (FFmpeg's own choice).
int decoderThreadCount(int maxThreads);

// One stream of a file opened for decoding, with its own demuxer.
struct OpenedStream {
    std::unique_ptr<InputFile> file;
    AVStream* stream = nullptr;
    int index = -1;
    CodecContextPtr decoder;
    PacketPtr packet;

    // A video decoder runs at most `maxThreads` threads (0: as many as FFmpeg picks).
    static std::expected<OpenedStream, MediaError> open(const QString& path, int index, AVMediaType type,
                                                        std::stop_token stop, int maxThreads = 0);
};

// One video stream of one file, decoded to the frame shown at a source time.
class VideoStreamDecoder {
public:
    // Its decoder runs at most `maxThreads` threads (0: as many as FFmpeg picks).
    static std::expected<std::unique_ptr<VideoStreamDecoder>, MediaError> open(const QString& path, int streamIndex,
                                                                               std::stop_token stop,
                                                                               int maxThreads = 0);
    ~VideoStreamDecoder();

    const QString& path() const { return in_.file->path(); }
    int streamIndex() const { return in_.index; }
    // The stored picture size the stream declares.
    QSize codedSize() const;
    // One frame's duration as the stream declares its rate; invalid when it declares none.
    MediaTime declaredFrameDuration() const;

    // The frame shown at `time`: the latest one at or before it (the first one for a time
    // before it, the last one for a time past the end). Goes on decoding from where it
    // stands when no key frame worth seeking to lies between; seeks otherwise. Fails when
    // reading or decoding fails, when the file ends before its index says it does (it was
    // cut short), or the stop token tripped.
    std::expected<PixelBufferRef, MediaError> frameAt(MediaTime time);
    // Works towards frameAt(`time`), decoding at most `budget` frames. True once the frame
    // is at hand, so that frameAt(`time`) returns at once.
    std::expected<bool, MediaError> prime(MediaTime time, int budget);
    // Keeps the last `count` frames decoded (none by default), so that going back to one of
    // them needs neither a seek nor decoding again: a scrub dragged backwards lands within
    // them. Each one kept holds a decoded picture: fewer are kept when they would take more
    // than `maxBytes` together.
    void keepRecentFrames(size_t count, size_t maxBytes = SIZE_MAX);
    // How many pictures were read but left undecoded, never to be shown, so far.
    uint64_t picturesLeftUndecoded() const { return undecoded_; }
    // What the frames kept for going back take (their pictures' buffers).
    size_t recentFrameBytes() const { return recentBytes_; }
    // Lets go of the pictures kept for frames to come (the reader rests); the frames kept for
    // going back stay.
    void releaseSpareMemory();
    // The size frameAt() hands its pictures out at (empty, as at first: the coded size).
    void setPictureSize(QSize size);

private:
    VideoStreamDecoder() = default;
    bool needsSeek(int64_t target) const;
    std::expected<void, MediaError> seekTo(int64_t target);
    // Decodes until the frame after `target` is held or the stream ended; at most `budget`
    // frames (negative: no limit). True when done.
    std::expected<bool, MediaError> advance(int64_t target, int budget);
    std::expected<void, MediaError> place(int64_t target);
    // Reads the next packet and decodes it, unless it is a picture no other refers to that
    // lies before another one already read at or before `target`: that one is never shown,
    // so it is not decoded (it takes a seek's decoding a good part of its time).
    std::expected<void, MediaError> feed(int64_t target);
    bool isDisposable(const AVPacket& packet) const;
    int64_t framePts(const AVFrame& frame);
    // Places the frames kept for going back around `target` as though just decoded; false
    // when they do not reach back to it.
    bool goBackWithin(int64_t target);
    void trimRecent();

    OpenedStream in_;
    FramePtr received_;
    SwsContextPtr scaler_;
    PictureRecycler pictures_;

    bool positioned_ = false;   // a seek has placed the decoder
    bool atFirstFrame_ = false; // the seek found nothing at or before its target
    int64_t lastTarget_ = AV_NOPTS_VALUE;
    bool draining_ = false;             // the end of the stream was sent to the decoder
    bool ended_ = false;                // and every frame has come out
    int64_t lastRead_ = AV_NOPTS_VALUE; // decode time of the last packet read
    // The presentation times of the packets read since the last seek, from the frame shown on.
    std::set<int64_t> readPts_;
    // The presentation times of the pictures read but not decoded since the last seek.
    std::set<int64_t> skippedPts_;
    uint64_t undecoded_ = 0;
    // One frame's duration in the stream's ticks as its rate says; 0 when it says none.
    int64_t frameTicks_ = 0;
    // The length of a NAL unit's size field in H.264 packets (avcC); 0: packets are not read
    // for their NAL units.
    int nalLengthSize_ = 0;
    int64_t lastPts_ = AV_NOPTS_VALUE; // of the last frame received
    // The latest frame at or before the last target, and the one after it; each decoded
    // frame has a serial number.
    FramePtr shown_;
    int64_t shownPts_ = AV_NOPTS_VALUE;
    uint64_t shownSerial_ = 0;
    FramePtr after_;
    int64_t afterPts_ = AV_NOPTS_VALUE;
    uint64_t afterSerial_ = 0;
    uint64_t serial_ = 0;
    // The last frames decoded, in order, when kept (recentLimit_). After going back within
    // them, those from `replay_` on are handed out again before the decoder is asked for more.
    struct Recent {
        int64_t pts = 0;
        FramePtr frame;
        uint64_t serial = 0;
        size_t bytes = 0;
    };
    std::deque<Recent> recent_;
    size_t recentLimit_ = 0;
    size_t recentByteLimit_ = SIZE_MAX;
    size_t recentBytes_ = 0;
    size_t replay_ = SIZE_MAX;
    // The BGRA picture of the frame last returned.
    PixelBufferRef converted_;
    uint64_t convertedSerial_ = 0;
    QSize pictureSize_;
    std::vector<uint8_t> scaledPlanes_;
};

// One audio stream of one file, decoded from a source time to 48 kHz stereo float.
class AudioStreamDecoder {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Opens the stream and places it at `start`.
    static std::expected<std::unique_ptr<AudioStreamDecoder>, MediaError> open(const QString& path, int streamIndex,
                                                                               MediaTime start, std::stop_token stop);
    ~AudioStreamDecoder();

    // Adds the next `frames` sample frames (interleaved stereo) to `out`; silence past the
    // end of the stream. Fails when reading fails, the file was cut short before them, or
    // the stop token tripped.
    std::expected<void, MediaError> mixInto(float* out, int frames);

private:
    AudioStreamDecoder() = default;
    std::expected<void, MediaError> decodeMore();

    OpenedStream in_;
    SwrContextPtr resampler_;
    FramePtr frame_;
    AudioFifoPtr fifo_;
    MediaTime start_;
    // Output samples still to drop before `start_`; known once the first frame arrived.
    int64_t toDrop_ = -1;
    bool draining_ = false;
    bool ended_ = false;
};

} // namespace vantrel::media
