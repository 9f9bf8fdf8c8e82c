#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTypes.h"

#include <cstdint>
#include <expected>
#include <memory>

struct AVCodecContext;

namespace vantrel::media {

struct AudioEncoderConfig {
    int sampleRate = 48000;
    int channels = 2;
    int bitRate = 128000;
    // Codec headers once in the container (MP4, MOV).
    bool globalHeader = true;
    // How far (in output sample frames) a block may start from where the track ends before
    // it is moved there with silence or trimmed; smaller offsets are taken as continuous
    // sound, so the jitter of capture time stamps never cuts a click into the audio.
    // Negative: a hundredth of a second.
    int continuityFrames = -1;
};

// Float PCM to AAC (FFmpeg's own encoder, LC profile) in 1024-sample frames. Input blocks
// of any rate and channel count are converted to the encoder's rate and layout (libswresample)
// and collected until a whole frame is there.
//
// The track has its own sample clock: position 0 is the start of the track, in sample frames
// at the encoder's rate. Each block says where it belongs on that clock; a block that starts
// later than the track's end leaves silence in between, a block that starts earlier loses its
// overlapping start, so the sound stays where its time stamps put it.
//
// One thread at a time.
class AudioEncoder {
public:
    static std::expected<std::unique_ptr<AudioEncoder>, MediaError> create(const AudioEncoderConfig& config);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Appends `frames` frames of interleaved float samples (`channels` per frame, at
    // `sampleRate`) that belong at `position` on the track's clock. Packets go to `out`.
    std::expected<void, MediaError> append(const float* samples, int frames, int sampleRate, int channels,
                                           int64_t position, const PacketHandler& out);
    // Encodes what is still buffered (the last frame may be short) and drains the encoder.
    std::expected<void, MediaError> flush(const PacketHandler& out);

    // Where the next sample goes on the track's clock (sample frames at the encoder's rate).
    int64_t endPosition() const;
    int sampleRate() const;
    int channels() const;
    TimeBase timeBase() const;
    const AVCodecContext* codecContext() const;

private:
    struct Impl;
    explicit AudioEncoder(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::media
