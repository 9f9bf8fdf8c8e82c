/*
 * Checks the recording clock's text format and its pause arithmetic. Times are plain seconds
 * handed in by each test, so nothing waits for real time.
 */
#include "recording/RecordingClock.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

TEST(RecordingClockTest, FormatsElapsedTexts)
{
    // Fractions are cut, not rounded: 59.9 gives 00:59. Hours appear only from 3600 on, and
    // negative or NaN input reads as zero.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},      {59.9, "00:59"},
        {83, "01:23"},     {3599, "59:59"},
        {3600, "1:00:00"}, {10 * 3600 + 2 * 60 + 5, "10:02:05"},
        {-5, "00:00"},     {std::numeric_limits<double>::quiet_NaN(), "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingClock::format(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(RecordingClockTest, OpenAndClosedPausesAreLeftOut)
{
    RecordingClock clock{100.0, 0.0, std::nullopt};
    clock.pause(130.0);
    // The open pause counts up to the time asked about: 150 - 100 - (150 - 130) = 30.
    EXPECT_DOUBLE_EQ(clock.elapsed(150.0), 30.0);
    clock.pause(140.0); // a second pause keeps the first start
    EXPECT_EQ(clock.pauseStartedAt, 130.0);
    clock.resume(160.0);
    EXPECT_DOUBLE_EQ(clock.pausedTotal, 30.0);
    EXPECT_FALSE(clock.isPaused());
    // 170 - 100 less the 30 paused seconds.
    EXPECT_DOUBLE_EQ(clock.elapsed(170.0), 40.0);
    clock.resume(180.0); // nothing open: ignored
    EXPECT_DOUBLE_EQ(clock.pausedTotal, 30.0);
}

TEST(RecordingClockTest, NeverGoesBelowZero)
{
    RecordingClock clock{100.0, 0.0, std::nullopt};
    // Asked about a time before the start, 90 against 100.
    EXPECT_EQ(clock.elapsed(90.0), 0.0);
    clock.pause(120.0);
    clock.resume(110.0); // a pause closed before it began counts as none
    EXPECT_EQ(clock.pausedTotal, 0.0);
    EXPECT_EQ((RecordingClock{100.0, 0.0, std::nullopt}), (RecordingClock{100.0, 0.0, std::nullopt}));
}
