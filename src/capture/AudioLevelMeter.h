#pragma once

#include "platform/AudioBlock.h"
#include "platform/Clock.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

namespace vantrel {

// Turns the microphone blocks of a recording into one smoothed level between 0 and 1 for the
// live meter. A block's level is its peak on a decibel scale from -60 dB (0) to 0 dB (1); the
// level rises quickly and falls slowly, and is published on the main thread at most once per
// publishInterval(), however many blocks arrive.
//
// ingest() may be called from any thread (the audio thread); reset(), setOnLevel() and the
// meter's destruction belong to the main thread. The handler always runs on the main thread,
// asynchronously, and not at all once the meter is gone.
class AudioLevelMeter final : public QObject {
    Q_OBJECT

public:
    using LevelHandler = std::function<void(double level)>;

    // How one buffer of raw PCM samples is laid out.
    struct PcmFormat {
        bool linearPcm = true;
        bool isFloat = true;
        int bitsPerChannel = 32;
    };

    static constexpr double kPublishInterval = 1.0 / 15.0;

    explicit AudioLevelMeter(Clock& clock = Clock::system(), QObject* parent = nullptr);

    // Installs or (with an empty function) removes the level handler. Main thread.
    void setOnLevel(LevelHandler handler);

    // Folds one block into the level and publishes it when the last publication is at least
    // publishInterval() old. A block that cannot be read changes nothing.
    void ingest(const AudioBlock& block);
    // Sets the level back to 0 and publishes 0; the next block publishes at once.
    void reset();

    // The current smoothed level.
    double smoothed() const;
    double publishInterval() const { return publishInterval_; }

    // The level of one block, or none when it cannot be read (no channels).
    static std::optional<double> peak(const AudioBlock& block);
    // The level of one buffer of raw PCM: 32-bit float or 16-bit integer samples; none for any
    // other layout. An empty buffer has level 0.
    static std::optional<double> peak(std::span<const std::byte> buffer, PcmFormat format);
    // A peak magnitude to its level: 20·log10 of it (at least 1e-6) mapped from -60…0 dB to 0…1.
    static double levelOfMagnitude(float magnitude);

private:
    void publish(double level);

    Clock& clock_;
    LevelHandler onLevel_;
    mutable std::mutex lock_; // guards smoothed_ and lastPublishUptime_
    double smoothed_ = 0.0;
    double lastPublishUptime_ = 0.0;
    const double publishInterval_ = kPublishInterval;
};

} // namespace vantrel
