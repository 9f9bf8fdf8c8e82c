#pragma once

#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>

namespace vantrel::media {

// The sound of a composition: every audio track decoded to 48 kHz stereo float and mixed
// (summed, then kept within ±1), silent wherever no track has sound. Sample positions are
// composition times rounded to the nearest sample, so stretches that tile a track tile its
// samples too. Blocking; one thread at a time. The stop token ends a slow open or read.
class CompositionAudio {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    static std::expected<std::unique_ptr<CompositionAudio>, MediaError> create(
        std::shared_ptr<const Composition> composition, std::stop_token stop = {});
    ~CompositionAudio();
    CompositionAudio(const CompositionAudio&) = delete;
    CompositionAudio& operator=(const CompositionAudio&) = delete;

    // The composition's duration in sample frames.
    int64_t length() const;
    // The sample frame the next read starts at.
    int64_t position() const;
    // The next read starts at `time` (clamped to the composition).
    void seek(MediaTime time);
    // Writes up to `frames` sample frames (interleaved left, right) from the position on and
    // moves it on; fewer at the end of the composition, 0 from there on. Fails when a file
    // cannot be read or decoded, was cut short before the samples asked for, or the stop
    // token tripped.
    std::expected<int, MediaError> read(float* out, int frames);

private:
    struct Impl;
    explicit CompositionAudio(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::media
