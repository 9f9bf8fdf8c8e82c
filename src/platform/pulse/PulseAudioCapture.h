#pragma once

#include "platform/AudioCapture.h"
#include "platform/pulse/PulseConnection.h"

#include <cstdint>

namespace vantrel::pulse {

// One record stream on the shared connection: float32le, 48 kHz, stereo, ~10 ms fragments.
// Its callbacks run on the connection's audio thread with the main-loop lock held, so taking
// that lock (as stop() does) waits for a running handler and keeps the next one from starting.
class PulseAudioCapture final : public AudioCapture {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr std::uint64_t kFragmentUsec = 10'000;

    // Connects a record stream to `sourceName` and waits until the server has accepted it.
    static std::expected<std::unique_ptr<PulseAudioCapture>, QString> open(std::shared_ptr<PulseConnection> connection,
                                                                           const QString& sourceName,
                                                                           const char* streamName, BlockHandler onBlock,
                                                                           ErrorHandler onError);

    ~PulseAudioCapture() override;
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    void stop() override;
    QString sourceName() const override { return sourceName_; }

private:
    PulseAudioCapture(std::shared_ptr<PulseConnection> connection, QString sourceName, BlockHandler onBlock,
                      ErrorHandler onError);

    static void onReadable(pa_stream* stream, size_t bytes, void* userdata);
    static void onStateChanged(pa_stream* stream, void* userdata);
    static void onTimingUpdated(pa_stream* stream, int success, void* userdata);
    void readAvailable(pa_stream* stream);
    // Fixes the time of the first unread frame; false while waiting for a fresh timing report.
    bool anchor(pa_stream* stream);

    std::shared_ptr<PulseConnection> connection_;
    StreamPtr stream_;
    const QString sourceName_;
    BlockHandler onBlock_;
    ErrorHandler onError_;

    // Touched only with the main-loop lock held.
    bool accepted_ = false; // the server has accepted the stream
    bool stopped_ = false;
    bool errorReported_ = false;
    OperationPtr timingRequest_; // the pending timing report for the first data
    bool timingRequested_ = false;
    bool timingArrived_ = false;
    bool timingValid_ = false;
    bool anchored_ = false;     // the first block has fixed the time base
    double anchorUptime_ = 0.0; // steady-clock time of the first frame counted
    std::uint64_t framesSinceAnchor_ = 0;
};

} // namespace vantrel::pulse
