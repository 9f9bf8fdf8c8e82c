#pragma once

#include "platform/AudioCapture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel::test {

// What the session's null sink plays, read from its monitor: 10 ms blocks stamped with the
// uptime at which they were played.
class SinkMonitor {
public:
    SinkMonitor()
    {
        auto capture = AudioCapture::start(AudioCapture::Source::SystemAudio, std::nullopt,
                                           [this](const AudioBlock& block) {
                                               std::lock_guard lock(mutex_);
                                               blocks_.push_back(block);
                                           });
        EXPECT_TRUE(capture) << (capture ? "" : capture.error().toStdString());
        if (capture)
            capture_ = std::move(*capture);
    }
    ~SinkMonitor()
    {
        if (capture_)
            capture_->stop();
    }
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;

    // Waits for the first block, so that what follows is heard from its start. An idle null
    // sink can take about 2 s to start.
    bool started(int limitMs = 15000)
    {
        return capture_ && QTest::qWaitFor([this] { return count() > 0; }, limitMs);
    }
    size_t count() const
    {
        std::lock_guard lock(mutex_);
        return blocks_.size();
    }
    // The samples (left channel) of the blocks played from `fromUptime` on.
    std::vector<float> heardSince(double fromUptime) const
    {
        std::lock_guard lock(mutex_);
        std::vector<float> left;
        for (const AudioBlock& block : blocks_) {
            if (block.uptime < fromUptime)
                continue;
            for (size_t i = 0; i < block.samples.size(); i += 2)
                left.push_back(block.samples[i]);
        }
        return left;
    }
    // When the newest block ends; 0 before the first.
    double lastUptime() const
    {
        std::lock_guard lock(mutex_);
        return blocks_.empty() ? 0.0 : blocks_.back().uptime + blocks_.back().duration();
    }

private:
    mutable std::mutex mutex_;
    std::vector<AudioBlock> blocks_;
    std::unique_ptr<AudioCapture> capture_;
};

// The largest magnitude among `count` samples from `from`.
inline float loudest(const std::vector<float>& samples, size_t from = 0, size_t count = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < samples.size() && i - from < count; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

} // namespace vantrel::test
