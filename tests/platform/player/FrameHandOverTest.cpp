// When a playing player hands a frame to the view and when it looks at its clock again.
#include "platform/media/FrameHandOver.h"

#include <gtest/gtest.h>

using vantrel::media::FrameHandOver;
using vantrel::media::MediaTime;

namespace {

// Whole milliseconds; the finer clocks below use a timescale of 10000, so 935 ticks are 93.5 ms.
MediaTime millis(int64_t ms)
{
    return MediaTime(ms, 1000);
}

} // namespace

TEST(FrameHandOverTest, AFrameIsHandedOverFromFourMillisecondsBeforeItsTime)
{
    // For a frame at 100 ms the limit is 96 ms and belongs to the due side; a frame whose time has
    // passed stays due, however late.
    const struct {
        const char* name;
        int frame; // ms
        int clock; // ms
        bool due;
    } cases[] = {
        {"well ahead", 100, 90, false},       {"just short of its hand-over", 100, 95, false},
        {"at its hand-over", 100, 96, true},  {"at its time", 100, 100, true},
        {"behind the clock", 100, 130, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameHandOver::isDue(millis(c.frame), millis(c.clock)), c.due);
    }
}

TEST(FrameHandOverTest, TheNextLookIsTheNextFramesHandOverWithinBounds)
{
    // The wait runs to the hand-over, not to the frame's time: with the frame at 100 ms and the
    // clock at 93.5 ms it is 96 - 93.5 = 2.5 ms. The result is then held between the two bounds,
    // so the 0.1 ms left at 95.9 ms, or the -3 ms at 99 ms, becomes the shortest look.
    const struct {
        const char* name;
        // Empty when no frame is queued.
        std::optional<MediaTime> next;
        MediaTime clock;
        double look; // seconds
    } cases[] = {
        {"nothing queued: the longest look", std::nullopt, millis(0), FrameHandOver::longestLook},
        {"a frame far ahead: the longest look", millis(50), millis(0), FrameHandOver::longestLook},
        {"a frame handed over in 2.5 ms: then", millis(100), MediaTime(935, 10000), 0.0025},
        {"a frame handed over in 0.1 ms: the shortest look", millis(100), MediaTime(959, 10000),
         FrameHandOver::shortestLook},
        {"a frame already due (a clock lagging the timer): the shortest look", millis(100), millis(99),
         FrameHandOver::shortestLook},
        {"a clock that is no time: the longest look", millis(100), MediaTime::invalid(), FrameHandOver::longestLook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance of a nanosecond covers the rounding of times turned into double seconds.
        EXPECT_NEAR(FrameHandOver::untilNextLook(c.next, c.clock), c.look, 1e-9);
    }
}
