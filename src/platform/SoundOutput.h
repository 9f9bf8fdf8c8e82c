#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// A playback stream to the default output: 48 kHz stereo float, pulled from a source as the
// server asks for it (on the sound server's audio thread) or as soon as dataReady() says more
// is there. The stream counts what it has really played since it was opened or last flushed,
// the server's latency included, so that a player can take its clock from it.
class SoundOutput {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Fills up to `frames` interleaved sample frames at `out`; returns how many it wrote (0
    // when it has none ready: the stream then waits for dataReady()). Called on the audio
    // thread, one call at a time; it must not block on whoever calls the operations below.
    using Pull = std::function<int(float* out, int frames)>;

    // Opens a corked stream on the shared connection. Fails with a developer message when no
    // server answers or it refuses the stream.
    static std::expected<std::unique_ptr<SoundOutput>, QString> open(const char* streamName, Pull pull);

    virtual ~SoundOutput() = default;

    // Corked, nothing plays and the played count stands still.
    virtual void setCorked(bool corked) = 0;
    // Drops everything written and not yet played, and counts from 0 again.
    virtual void flush() = 0;
    // The source has more: pull it now, as far as the stream has room.
    virtual void dataReady() = 0;
    // Seconds played since the stream opened or last flushed: none until the server has told
    // where playback stands after that.
    virtual std::optional<double> playedSeconds() = 0;
    // The server ended the stream (it went away or its sink did).
    virtual bool hasFailed() = 0;
};

} // namespace vantrel
