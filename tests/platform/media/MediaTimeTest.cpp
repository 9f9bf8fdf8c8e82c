/*
 * Pins down the arithmetic of a time held as a tick count over a timescale: conversion from
 * seconds, sums, comparisons, scale changes and half-open ranges. Equality and ordering go by the
 * instant, not by the stored pair, so the tests read value and timescale directly where the
 * representation itself matters. Input that cannot be represented gives an empty optional from
 * fromSeconds, but an invalid time from a sum.
 */
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <limits>

using vantrel::media::MediaTime;
using vantrel::media::MediaTimeRange;

TEST(MediaTimeTest, SecondsBecomeTheNearestTick)
{
    // Halves round away from zero on both sides: 2.25 s at timescale 2 is 4.5 ticks and becomes 5,
    // and -2.25 s becomes -5.
    const struct {
        double seconds;
        int32_t timescale;
        int64_t ticks;
    } cases[] = {
        {1.5, 30000, 45000}, {10.0, 30000, 300000}, {1.0 / 3.0, 30000, 10000}, {0.5, 1, 1}, {-0.5, 1, -1}, {2.25, 2, 5},
        {-2.25, 2, -5},      {0.0, 600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " at " << c.timescale);
        const auto time = MediaTime::fromSeconds(c.seconds, c.timescale);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->value, c.ticks);
        EXPECT_EQ(time->timescale, c.timescale);
    }
    EXPECT_FALSE(MediaTime::fromSeconds(std::numeric_limits<double>::quiet_NaN(), 600));
    EXPECT_FALSE(MediaTime::fromSeconds(std::numeric_limits<double>::infinity(), 600));
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0));
    EXPECT_FALSE(MediaTime::fromSeconds(1e300, 30000));
    // Finite, but above the largest int64_t, about 9.22e18, so even one tick per second cannot
    // hold it.
    EXPECT_FALSE(MediaTime::fromSeconds(9.3e18, 1));
}

TEST(MediaTimeTest, SumsAndComparisonsAreExactAcrossTimescales)
{
    // A third of a second, in ticks that no double holds exactly.
    const MediaTime third(10000, 30000);
    EXPECT_EQ(third + third + third, MediaTime(1, 1));
    // The least common multiple of 30000 and 48000 is 240000, so the sum is 8 + 5 = 13 ticks.
    EXPECT_EQ(MediaTime(1, 30000) + MediaTime(1, 48000), MediaTime(13, 240000));
    // Checked apart from the sum, since equality would also accept the same instant at another
    // timescale.
    EXPECT_EQ((MediaTime(1, 30000) + MediaTime(1, 48000)).timescale, 240000);
    EXPECT_EQ(MediaTime(3, 2) - MediaTime(1, 3), MediaTime(7, 6));
    // Equal instants at other timescales are equal; one tick apart they are not.
    EXPECT_EQ(MediaTime(1, 2), MediaTime(15000, 30000));
    EXPECT_LT(MediaTime(14999, 30000), MediaTime(1, 2));
    EXPECT_GT(MediaTime(24001, 48000), MediaTime(1, 2));
    EXPECT_LT(MediaTime(-1, 30000), MediaTime::zero());
    // Timescales whose common multiple does not fit: the larger one, rounded.
    const MediaTime odd = MediaTime(1, 2147483647) + MediaTime(1, 2147483646);
    EXPECT_EQ(odd.timescale, 2147483647);
    EXPECT_EQ(odd.value, 2);
}

TEST(MediaTimeTest, InvalidTimesAndOverflow)
{
    const MediaTime invalid = MediaTime::invalid();
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(MediaTime(), MediaTime::zero());
    EXPECT_FALSE((invalid + MediaTime(1, 1)).isValid());
    // An invalid time sorts before valid ones, even one next to the lowest tick count.
    EXPECT_LT(invalid, MediaTime(std::numeric_limits<int64_t>::min() + 1, 1));
    // A timescale of 0 makes a time invalid whatever its value, and invalid times compare equal.
    EXPECT_EQ(invalid, MediaTime(7, 0));
    EXPECT_FALSE((MediaTime(std::numeric_limits<int64_t>::max(), 1) + MediaTime(1, 1)).isValid());
    EXPECT_FALSE(MediaTime(5, -3).isValid());
}

TEST(MediaTimeTest, ScaleChangesRoundToTheNearestAndFloorsFloor)
{
    EXPECT_EQ(MediaTime(1, 3).convertScale(600).value, 200);
    EXPECT_EQ(MediaTime(1, 1200).convertScale(600).value, 1); // a half tick rounds away from zero
    EXPECT_EQ(MediaTime(-1, 1200).convertScale(600).value, -1);
    EXPECT_EQ(MediaTime(45000, 30000).convertScale(48000).value, 72000);
    EXPECT_EQ(MediaTime(1, 3).floorTicks(30), 10);
    EXPECT_EQ(MediaTime(29, 900).floorTicks(30), 0);
    // This is -1/30 of a tick: flooring gives -1, where integer division would cut it to 0.
    EXPECT_EQ(MediaTime(-1, 900).floorTicks(30), -1);
}

TEST(MediaTimeTest, RangesHoldTheirStartButNotTheirEnd)
{
    // Starts at 1.5 s and lasts 2 s, so the end is 3.5 s, or tick 105000, and tick 104999 is the
    // last one inside.
    const MediaTimeRange range{MediaTime(45000, 30000), MediaTime(60000, 30000)};
    EXPECT_EQ(range.end(), MediaTime(7, 2));
    EXPECT_TRUE(range.contains(MediaTime(3, 2)));
    EXPECT_TRUE(range.contains(MediaTime(104999, 30000)));
    EXPECT_FALSE(range.contains(MediaTime(7, 2)));
    EXPECT_FALSE(range.contains(MediaTime(44999, 30000)));
    EXPECT_TRUE((MediaTimeRange{MediaTime::zero(), MediaTime::zero()}).isEmpty());
    EXPECT_TRUE((MediaTimeRange{MediaTime::zero(), MediaTime(-1, 30)}).isEmpty());
}
