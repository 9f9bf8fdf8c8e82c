#pragma once

#include "platform/SoundOutput.h"
#include "platform/pulse/PulseConnection.h"

#include <cstdint>

namespace vantrel::pulse {

// One playback stream on the shared connection: float32le, 48 kHz, stereo, about 50 ms of
// sound buffered ahead. Its callbacks run on the connection's audio thread with the main-loop
// lock held; every operation takes that lock.
//
// The played count is the data written since the last flush less the stream's latency,
// which libpulse works out from pa_stream_get_time() with interpolated timing: the server's
// own buffer and the sink's latency count, so the count is what has been heard.
class PulseSoundOutput final : public SoundOutput {
public:
    static constexpr std::uint64_t kTargetLatencyUsec = 50'000;

    static std::expected<std::unique_ptr<PulseSoundOutput>, QString> open(std::shared_ptr<PulseConnection> connection,
                                                                          const char* streamName, Pull pull);
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    void setCorked(bool corked) override;
    void flush() override;
    void dataReady() override;
    std::optional<double> playedSeconds() override;
    bool hasFailed() override;

private:
    PulseSoundOutput(std::shared_ptr<PulseConnection> connection, Pull pull);

    static void onWritable(pa_stream* stream, size_t bytes, void* userdata);
    static void onStateChanged(pa_stream* stream, void* userdata);
    // With the lock held: pulls as much as the stream has room for.
    void fill();
    void close();

    std::shared_ptr<PulseConnection> connection_;
    StreamPtr stream_;
    Pull pull_;

    // Touched only with the main-loop lock held.
    std::uint64_t framesWritten_ = 0; // since the stream opened or last flushed
    bool accepted_ = false;
    bool failed_ = false;
};

} // namespace vantrel::pulse
