/*
 * Runs PauseTimeline through sequences of pause and resume calls, then checks the two fields they
 * leave behind and where sample times land on the movie's line. A closed pause adds its length to
 * pausedTotal, which is taken off later samples; while a pause is open, pauseStart holds its
 * start, and samples from there on are dropped.
 */
#include "media/PauseTimeline.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

using namespace vantrel;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Op {
    enum Kind { pause, resume } kind;
    double at;
};

// pausedTotal and pauseStart are the values expected once every op has run; an empty pauseStart
// means that no pause is open, which isPaused() must agree with.
struct Case {
    const char* name;
    std::vector<Op> ops;
    double pausedTotal;
    std::optional<double> pauseStart;
    // Sample time → its time on the movie's line (none: dropped).
    std::vector<std::pair<double, std::optional<double>>> samples;
};

} // namespace

TEST(PauseTimelineTest, PausesAndResumesShiftLaterSamples)
{
    // Worked through for the closed pauses that add up: 14 - 10 = 4 and 21.5 - 20 = 1.5 give 5.5,
    // so a sample at 22 lands on 16.5. With a second pause at 12 inside the one from 10, the
    // resume at 15 still counts 5 seconds, not 3.
    const Case cases[] = {
        {"nothing happened", {}, 0.0, std::nullopt, {{5.0, 5.0}, {0.0, 0.0}}},
        {"paused at 10 s, resumed at 14 s",
         {{Op::pause, 10.0}, {Op::resume, 14.0}},
         4.0,
         std::nullopt,
         {{15.0, 11.0}, {14.0, 10.0}}},
        {"open pause drops samples at and after its start",
         {{Op::pause, 10.0}},
         0.0,
         10.0,
         {{12.0, std::nullopt}, {10.0, std::nullopt}, {9.5, 9.5}}},
        {"resume at the pause start closes without shifting",
         {{Op::pause, 10.0}, {Op::resume, 10.0}},
         0.0,
         std::nullopt,
         {{12.0, 12.0}}},
        {"resume before the pause start closes without shifting",
         {{Op::pause, 10.0}, {Op::resume, 8.0}},
         0.0,
         std::nullopt,
         {{12.0, 12.0}}},
        {"second pause keeps the first start",
         {{Op::pause, 10.0}, {Op::pause, 12.0}, {Op::resume, 15.0}},
         5.0,
         std::nullopt,
         {{16.0, 11.0}}},
        {"resume without a pause does nothing", {{Op::resume, 5.0}}, 0.0, std::nullopt, {{6.0, 6.0}}},
        {"closed pauses add up",
         {{Op::pause, 10.0}, {Op::resume, 14.0}, {Op::pause, 20.0}, {Op::resume, 21.5}},
         5.5,
         std::nullopt,
         {{22.0, 16.5}}},
        {"a pause that is not a time opens nothing", {{Op::pause, notANumber}}, 0.0, std::nullopt, {{3.0, 3.0}}},
        {"a resume that is not a time closes without shifting",
         {{Op::pause, 10.0}, {Op::resume, inf}},
         0.0,
         std::nullopt,
         {{30.0, 30.0}}},
        {"a sample that is not a time is dropped",
         {},
         0.0,
         std::nullopt,
         {{notANumber, std::nullopt}, {-inf, std::nullopt}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PauseTimeline timeline;
        for (const Op& op : c.ops) {
            if (op.kind == Op::pause)
                timeline.pause(op.at);
            else
                timeline.resume(op.at);
        }
        EXPECT_DOUBLE_EQ(timeline.pausedTotal, c.pausedTotal);
        EXPECT_EQ(timeline.pauseStart, c.pauseStart);
        EXPECT_EQ(timeline.isPaused(), c.pauseStart.has_value());
        for (const auto& [time, expected] : c.samples) {
            SCOPED_TRACE(time);
            // Compared exactly, without a tolerance: the times in the table are whole or half
            // seconds, which a double holds without rounding. A dropped sample equals only an
            // empty optional.
            EXPECT_EQ(timeline.adjusted(time), expected);
        }
    }
}

TEST(PauseTimelineTest, EqualWhenBothFieldsAreEqual)
{
    PauseTimeline a;
    PauseTimeline b;
    EXPECT_EQ(a, b);
    a.pause(10.0);
    EXPECT_NE(a, b);
    b.pause(10.0);
    EXPECT_EQ(a, b);
    // Both pauses are closed now, so pauseStart is empty on both sides and only the totals differ,
    // 2 against 3 seconds. The earlier inequality came from pauseStart alone.
    a.resume(12.0);
    b.resume(13.0);
    EXPECT_NE(a, b);
}
