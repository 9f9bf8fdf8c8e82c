#include "capture/AudioLevelMeter.h"

#include "core/BackgroundWork.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vantrel {
namespace {

constexpr double kRiseFactor = 0.6;
constexpr double kFallFactor = 0.15;

// The largest magnitude among `count` 32-bit floats stored at `bytes` (any alignment).
// Magnitudes are compared as the bit patterns of the absolute values, which order like the
// numbers for everything finite; NaN and infinity count as silence. Eight independent lanes
// let the compiler turn the inner loop into vector instructions.
float maxFloatMagnitude(const std::byte* bytes, size_t count)
{
    constexpr size_t kLanes = 8;
    constexpr std::int32_t kAbsMask = 0x7fff'ffff;
    constexpr std::int32_t kExponentAllOnes = 0x7f80'0000;

    // With the sign bit cleared the patterns are non-negative, so signed comparison works.
    auto magnitudeBits = [&](size_t i) {
        std::int32_t bits;
        std::memcpy(&bits, bytes + i * sizeof(float), sizeof bits);
        bits &= kAbsMask;
        return bits < kExponentAllOnes ? bits : 0;
    };

    std::int32_t lanes[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k)
            lanes[k] = std::max(lanes[k], magnitudeBits(i + k));
    }
    std::int32_t best = 0;
    for (; i < count; ++i)
        best = std::max(best, magnitudeBits(i));
    for (std::int32_t lane : lanes)
        best = std::max(best, lane);

    float magnitude;
    std::memcpy(&magnitude, &best, sizeof magnitude);
    return magnitude;
}

// The largest magnitude among `count` 16-bit integers at `bytes`, as a fraction of full scale.
float maxInt16Magnitude(const std::byte* bytes, size_t count)
{
    std::int32_t best = 0;
    for (size_t i = 0; i < count; ++i) {
        std::int16_t value;
        std::memcpy(&value, bytes + i * sizeof value, sizeof value);
        best = std::max(best, std::abs(static_cast<std::int32_t>(value)));
    }
    return static_cast<float>(best) * (1.0f / 32768.0f);
}

} // namespace

AudioLevelMeter::AudioLevelMeter(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void AudioLevelMeter::setOnLevel(LevelHandler handler)
{
    onLevel_ = std::move(handler);
}

double AudioLevelMeter::smoothed() const
{
    std::lock_guard guard(lock_);
    return smoothed_;
}

double AudioLevelMeter::levelOfMagnitude(float magnitude)
{
    const float floored = std::max(magnitude, 1e-6f);
    const double decibels = 20.0 * std::log10(static_cast<double>(floored));
    if (!std::isfinite(decibels))
        return 0.0;
    return std::clamp((decibels + 60.0) / 60.0, 0.0, 1.0);
}

std::optional<double> AudioLevelMeter::peak(std::span<const std::byte> buffer, PcmFormat format)
{
    if (!format.linearPcm)
        return std::nullopt;
    if (buffer.empty())
        return 0.0;
    if (format.isFloat) {
        if (format.bitsPerChannel != 32)
            return std::nullopt;
        const size_t count = buffer.size() / sizeof(float);
        return count >= 1 ? levelOfMagnitude(maxFloatMagnitude(buffer.data(), count)) : 0.0;
    }
    if (format.bitsPerChannel != 16)
        return std::nullopt;
    const size_t count = buffer.size() / sizeof(std::int16_t);
    return count >= 1 ? levelOfMagnitude(maxInt16Magnitude(buffer.data(), count)) : 0.0;
}

std::optional<double> AudioLevelMeter::peak(const AudioBlock& block)
{
    if (block.channels <= 0)
        return std::nullopt;
    return peak(std::as_bytes(std::span(block.samples)), PcmFormat{true, true, 32});
}

void AudioLevelMeter::ingest(const AudioBlock& block)
{
    const std::optional<double> level = peak(block);
    if (!level)
        return;
    const double now = clock_.uptime();

    std::optional<double> toPublish;
    {
        std::lock_guard guard(lock_);
        const double x = std::clamp(*level, 0.0, 1.0);
        smoothed_ += (x - smoothed_) * (x > smoothed_ ? kRiseFactor : kFallFactor);
        if (now - lastPublishUptime_ >= publishInterval_) {
            lastPublishUptime_ = now;
            toPublish = smoothed_;
        }
    }
    if (toPublish)
        publish(*toPublish);
}

void AudioLevelMeter::reset()
{
    {
        std::lock_guard guard(lock_);
        smoothed_ = 0.0;
        lastPublishUptime_ = 0.0;
    }
    publish(0.0);
}

void AudioLevelMeter::publish(double level)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The handler is read when the call runs on the main thread, not now: the owner installs
    // and removes it there.
    queueOnThreadOf(app, [meter = QPointer<AudioLevelMeter>(this), level] {
        if (meter && meter->onLevel_)
            meter->onLevel_(level);
    });
}

} // namespace vantrel

#include "moc_AudioLevelMeter.cpp"
