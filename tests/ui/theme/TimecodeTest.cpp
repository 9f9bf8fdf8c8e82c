// The editor's time texts: rounding, frames within the second, minutes past an hour, and the
// times and frame rates that have no text of their own.
#include "ui/theme/Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct FrameCase {
    double seconds;
    double fps;
    const char* expected;
};

class TimecodeFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(TimecodeFrames, FormatsMinutesSecondsAndFrame)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(Timecode::string(c.seconds, c.fps), QString::fromUtf8(c.expected))
        << "seconds " << c.seconds << ", fps " << c.fps;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimecodeFrames,
    testing::Values(
        // Zero, negative zero and times with no text.
        FrameCase{0.0, 60, "0:00.00"}, FrameCase{-0.0, 60, "0:00.00"}, FrameCase{-0.5, 60, "0:00.00"},
        FrameCase{inf, 60, "0:00.00"}, FrameCase{-inf, 60, "0:00.00"}, FrameCase{nan, 60, "0:00.00"},
        // 223,530 frames: 3725 whole seconds, frame 30; minutes go past 59.
        FrameCase{3725.5, 60, "62:05.30"},
        // Half a frame rounds up; less than half rounds down; 59.94 frames round to a second.
        FrameCase{1.0 / 120, 60, "0:00.01"}, FrameCase{0.008, 60, "0:00.00"}, FrameCase{0.999, 60, "0:01.00"},
        // The last field is a frame number, not hundredths.
        FrameCase{59.0 + 59.0 / 60, 60, "0:59.59"}, FrameCase{60.0, 60, "1:00.00"},
        // The frames per second drop the rate's fraction: 30 frames at 29 per second.
        FrameCase{1.0, 29.97, "0:01.01"}, FrameCase{61.4, 1, "1:01.00"},
        // A rate below 1 or not finite has no frames.
        FrameCase{10.0, 0.999, "0:00.00"}, FrameCase{10.0, 0, "0:00.00"}, FrameCase{10.0, -60, "0:00.00"},
        FrameCase{10.0, inf, "0:00.00"}, FrameCase{10.0, nan, "0:00.00"},
        // A frame count past 64 bits is clamped to the largest one: 9,223,372,036,854,775,807
        // frames at 60 per second.
        FrameCase{1e300, 60, "2562047788015215:30.07"},
        FrameCase{9223372036854775808.0 / 60, 60, "2562047788015215:30.07"},
        // So is a rate past 64 bits: the clamped count is then one whole second.
        FrameCase{1.0, 1e300, "0:01.00"}));

struct ShortCase {
    double seconds;
    const char* expected;
};

class TimecodeShort : public testing::TestWithParam<ShortCase> {};

TEST_P(TimecodeShort, FormatsMinutesAndSeconds)
{
    const ShortCase& c = GetParam();
    EXPECT_EQ(Timecode::shortString(c.seconds), QString::fromUtf8(c.expected)) << "seconds " << c.seconds;
}

INSTANTIATE_TEST_SUITE_P(Cases, TimecodeShort,
                         testing::Values(
                             // Halves round away from zero; minutes are not wrapped into hours.
                             ShortCase{59.5, "1:00"}, ShortCase{59.49, "0:59"}, ShortCase{3600, "60:00"},
                             ShortCase{0.0, "0:00"}, ShortCase{-0.0, "0:00"}, ShortCase{0.5, "0:01"},
                             ShortCase{-3, "0:00"}, ShortCase{inf, "0:00"}, ShortCase{-inf, "0:00"},
                             ShortCase{nan, "0:00"},
                             // The largest double below 2^63 still fits; 2^63 and beyond clamp.
                             ShortCase{9223372036854774784.0, "153722867280912913:04"},
                             ShortCase{9223372036854775808.0, "153722867280912930:07"},
                             ShortCase{1e300, "153722867280912930:07"}));

} // namespace
} // namespace vantrel
