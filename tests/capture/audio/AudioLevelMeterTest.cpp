/*
 * Checks a level meter from raw samples to published values. A peak is mapped from decibels to a
 * level between 0 and 1, smoothed from block to block, and published at a limited rate that a
 * manual clock makes repeatable. ingest() updates the smoothed level at once but only queues the
 * call to the handler, so the tests run the queued calls themselves before they look at what was
 * published.
 */
#include "capture/AudioLevelMeter.h"

#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using Format = AudioLevelMeter::PcmFormat;

// The first flag marks linear PCM, the second floating point, and the number is the bits per
// sample.
constexpr Format kFloat32{true, true, 32};
constexpr Format kInt16{true, false, 16};

template <class T> std::vector<std::byte> bytesOf(const std::vector<T>& values)
{
    std::vector<std::byte> bytes(values.size() * sizeof(T));
    // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

AudioBlock blockWithPeak(float peak, int frames = 480)
{
    AudioBlock block;
    // Two samples per frame: the default of 480 frames gives 960 samples, all zero but the one at
    // index 480. Zero frames give an empty block.
    block.samples.assign(static_cast<size_t>(frames) * 2, 0.0f);
    if (!block.samples.empty())
        block.samples[block.samples.size() / 2] = peak;
    return block;
}

// Runs the queued calls that carry published levels to the main thread.
void deliverQueuedCalls()
{
    // A null receiver and type 0 select all receivers and event types, but only events posted to
    // the calling thread are sent, so this has to run on the main thread.
    QCoreApplication::sendPostedEvents(nullptr, 0);
}

struct PeakCase {
    const char* name;
    std::vector<std::byte> buffer;
    Format format;
    // Empty when the format cannot be read, which is not the same as a level of 0.0 for silence.
    std::optional<double> expected;
};

std::vector<PeakCase> peakCases()
{
    // 37 samples are four groups of eight plus five left over, so the last sample falls outside
    // the groups. Its negative sign also checks that the magnitude counts.
    std::vector<float> tail(37, 0.01f);
    tail.back() = -0.5f; // beyond the last full group of eight
    std::vector<float> body(37, 0.01f);
    body[9] = 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Levels map -60 dB to 0 and 0 dB to 1. Half scale is about -6.02 dB, so (60 - 6.02) / 60
    // gives roughly 0.9.
    const double halfScale = (20.0 * std::log10(0.5) + 60.0) / 60.0;

    // 0.0316 is about -30 dB and lands on 0.5, while 4.0 is about +12 dB and clamps to 1. The
    // 16-bit value -32768 has no positive counterpart in 16 bits, yet must read as full scale.
    // Three bytes hold no whole float and count as silence, not as an unreadable format.
    return {
        {"silent float", bytesOf(std::vector<float>(64, 0.0f)), kFloat32, 0.0},
        {"full scale float", bytesOf(std::vector<float>{0.2f, 1.0f, 0.1f}), kFloat32, 1.0},
        {"negative full scale float", bytesOf(std::vector<float>{-1.0f}), kFloat32, 1.0},
        {"above full scale clamps", bytesOf(std::vector<float>{4.0f}), kFloat32, 1.0},
        {"minus 60 dB", bytesOf(std::vector<float>{0.001f, -0.0005f}), kFloat32, 0.0},
        {"minus 30 dB", bytesOf(std::vector<float>{0.0316f}), kFloat32, 0.5},
        {"peak in the tail", bytesOf(tail), kFloat32, halfScale},
        {"peak in the vector body", bytesOf(body), kFloat32, 1.0},
        {"NaN and infinity count as silence", bytesOf(std::vector<float>{nan, 0.5f, -inf, inf}), kFloat32, halfScale},
        {"fewer than four bytes", std::vector<std::byte>(3), kFloat32, 0.0},
        {"empty buffer", {}, kFloat32, 0.0},
        {"16-bit most negative value", bytesOf(std::vector<std::int16_t>{0, -32768, 100}), kInt16, 1.0},
        {"16-bit half scale", bytesOf(std::vector<std::int16_t>{16384, -100}), kInt16, halfScale},
        {"16-bit silence", bytesOf(std::vector<std::int16_t>(10, 0)), kInt16, 0.0},
        {"24-bit integer", bytesOf(std::vector<std::int32_t>{1000}), Format{true, false, 24}, std::nullopt},
        {"64-bit float", bytesOf(std::vector<double>{0.5}), Format{true, true, 64}, std::nullopt},
        {"not linear PCM", bytesOf(std::vector<float>{0.5f}), Format{false, true, 32}, std::nullopt},
    };
}

TEST(AudioLevelMeterPeak, MapsEachBufferLayoutToItsLevel)
{
    for (const PeakCase& c : peakCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<double> level = AudioLevelMeter::peak(c.buffer, c.format);
        // Fatal, so that level is dereferenced below only when it holds a value.
        ASSERT_EQ(level.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_NEAR(*level, *c.expected, 1e-3);
        }
    }
}

TEST(AudioLevelMeterPeak, BlockWithoutChannelsCannotBeRead)
{
    AudioBlock block = blockWithPeak(0.5f);
    EXPECT_TRUE(AudioLevelMeter::peak(block).has_value());
    block.channels = 0;
    EXPECT_FALSE(AudioLevelMeter::peak(block).has_value());
}

class AudioLevelMeterTest : public ::testing::Test {
protected:
    AudioLevelMeterTest()
    {
        meter.setOnLevel([this](double level) {
            published.push_back(level);
            // Once false it stays false, so a single call on another thread is enough to fail the
            // check.
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

    void ingestAfter(double delaySec, float peak)
    {
        clock.advance(delaySec);
        meter.ingest(blockWithPeak(peak));
    }

    // Declared before the meter, which is constructed with it.
    test::ManualClock clock;
    AudioLevelMeter meter{clock};
    std::vector<double> published;
    bool onMainThread = true;
};

TEST_F(AudioLevelMeterTest, RisesFastAndFallsSlowly)
{
    // A rise covers 60% of the remaining distance: 0.6, then 0.6 + 0.6 * 0.4 = 0.84, then 0.936. A
    // fall keeps 85% of the level per block. The clock stands still here, so smoothing goes by
    // blocks and not by time.
    const std::vector<std::pair<float, double>> steps{
        {1.0f, 0.6}, {1.0f, 0.84}, {1.0f, 0.936}, {0.0f, 0.936 * 0.85}, {0.0f, 0.936 * 0.85 * 0.85},
    };
    for (const auto& [peak, expected] : steps) {
        meter.ingest(blockWithPeak(peak));
        EXPECT_NEAR(meter.smoothed(), expected, 1e-9);
    }
}

TEST_F(AudioLevelMeterTest, PublishesAtMostOncePerInterval)
{
    struct Case {
        const char* name;
        std::vector<double> gapsSec; // before the second, third, ... block
        size_t expectedPublications;
    };
    // The interval is 1/15 s, about 66.7 ms. With blocks every 10 ms the first to reach it comes
    // after 70 ms, so publications fall at 0, 0.07 and so on up to 0.98 s, which makes 15.
    const std::vector<Case> cases{
        {"two blocks 10 ms apart", {0.01}, 1},
        {"blocks 70 ms apart", {0.07, 0.07, 0.07}, 4},
        {"just under the interval", {1.0 / 15.0 - 0.001}, 1},
        {"one second of 10 ms blocks", std::vector<double>(99, 0.01), 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock and meter for each case, so the first block is always published and no
        // earlier level or time carries over.
        test::ManualClock caseClock;
        AudioLevelMeter caseMeter(caseClock);
        size_t count = 0;
        caseMeter.setOnLevel([&](double) { ++count; });
        caseMeter.ingest(blockWithPeak(0.5f));
        for (double gap : c.gapsSec) {
            caseClock.advance(gap);
            caseMeter.ingest(blockWithPeak(0.5f));
        }
        deliverQueuedCalls();
        EXPECT_EQ(count, c.expectedPublications);
    }
}

TEST_F(AudioLevelMeterTest, PublishesTheSmoothedLevelOnTheMainThread)
{
    std::thread audioThread([this] { meter.ingest(blockWithPeak(1.0f)); });
    // Joining first guarantees that ingest() has finished, so an empty list shows that the call is
    // waiting in the queue and not that the block is still being processed.
    audioThread.join();
    EXPECT_TRUE(published.empty()) << "the level arrives asynchronously";
    deliverQueuedCalls();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_NEAR(published[0], 0.6, 1e-9);
    EXPECT_TRUE(onMainThread);
}

TEST_F(AudioLevelMeterTest, ResetPublishesZeroAndTheNextBlockPublishesAtOnce)
{
    meter.ingest(blockWithPeak(1.0f));
    ingestAfter(0.01, 1.0f); // within the interval: not published
    meter.reset();
    EXPECT_EQ(meter.smoothed(), 0.0);
    // Only 1 ms after the reset, so it is published just because reset() also cleared the
    // interval. The level starts from zero again and gives 0.6, not a continued rise.
    ingestAfter(0.001, 1.0f);
    deliverQueuedCalls();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_NEAR(published[0], 0.6, 1e-9);
    EXPECT_EQ(published[1], 0.0);
    EXPECT_NEAR(published[2], 0.6, 1e-9);
}

TEST_F(AudioLevelMeterTest, UnreadableBlockChangesNothing)
{
    meter.ingest(blockWithPeak(1.0f));
    deliverQueuedCalls();
    AudioBlock broken = blockWithPeak(0.0f);
    broken.channels = 0;
    // This readable silent block lowers the level from 0.6 to 0.51 and makes the second
    // publication.
    ingestAfter(1.0, 0.0f);
    const double before = meter.smoothed();
    // Moves past the interval, so the broken block would be published as a third value if it were
    // taken for silence.
    clock.advance(1.0);
    meter.ingest(broken);
    deliverQueuedCalls();
    EXPECT_EQ(meter.smoothed(), before);
    EXPECT_EQ(published.size(), 2u);
}

TEST_F(AudioLevelMeterTest, HandlerIsReadWhenTheLevelArrives)
{
    meter.ingest(blockWithPeak(1.0f));
    // The queued call uses the handler set at delivery time, not the one present at ingest(), and
    // has to cope with an empty one.
    meter.setOnLevel({});
    deliverQueuedCalls();
    EXPECT_TRUE(published.empty());
}

TEST(AudioLevelMeterLifetime, GoneMeterPublishesNothing)
{
    test::ManualClock clock;
    std::vector<double> published;
    auto meter = std::make_unique<AudioLevelMeter>(clock);
    meter->setOnLevel([&](double level) { published.push_back(level); });
    meter->ingest(blockWithPeak(1.0f));
    // Queues a zero beside the level already waiting; the next line destroys the meter itself.
    // Both pending calls must then do nothing instead of reaching the destroyed object.
    meter->reset();
    meter.reset();
    deliverQueuedCalls();
    EXPECT_TRUE(published.empty());
}

} // namespace
} // namespace vantrel
