// Which frames the render loop leaves out while the encoder is behind, driven tick by tick
// against a model encoder (ticks on the exact 1/60 s grid, no clock, no threads).
#include "capture/FrameThinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

constexpr double tickSec = FrameThinning::frameSec;

// One thinning asked tick after tick, 1/60 s apart, against the backlog each call gives:
// true when the tick's frame is taken.
struct Ticks {
    explicit Ticks(int limit) : limit(limit) {}
    bool operator()(int backlog)
    {
        now += tickSec;
        if (thinning.leaveOut(now, backlog, limit))
            return false;
        thinning.taken(now);
        return true;
    }

    const int limit;
    FrameThinning thinning;
    double now = 50.0;
};

// A recording of `ticks` ticks against an encoder that takes `encodedBy(tick)` frames (may be
// fractional) from the backlog after each tick, with a writer that holds at most `limit`.
struct ThinnedRun {
    int written = 0;
    int leftOut = 0;
    int busy = 0;                // the backlog was full: the writer would have refused the frame
    int longestGapTicks = 0;     // between consecutive written frames
    std::vector<int> backlogAt;  // the backlog each tick saw
    std::vector<bool> leftOutAt; // whether each tick's frame was left out
};

ThinnedRun record(int ticks, int limit, const std::function<double(int)>& encodedBy)
{
    FrameThinning thinning;
    ThinnedRun run;
    double backlog = 0.0;
    int lastWritten = -1;
    for (int tick = 0; tick < ticks; ++tick) {
        const double now = 100.0 + tick * tickSec;
        const int frames = static_cast<int>(backlog + 0.999);
        run.backlogAt.push_back(frames);
        run.leftOutAt.push_back(false);
        if (frames >= limit) {
            ++run.busy;
        } else if (thinning.leaveOut(now, frames, limit)) {
            ++run.leftOut;
            run.leftOutAt.back() = true;
        } else {
            thinning.taken(now);
            backlog += 1.0;
            ++run.written;
            if (lastWritten >= 0)
                run.longestGapTicks = std::max(run.longestGapTicks, tick - lastWritten);
            lastWritten = tick;
        }
        backlog = std::max(0.0, backlog - encodedBy(tick));
    }
    return run;
}

} // namespace

TEST(FrameThinningTest, MarksLieInsideTheBacklog)
{
    struct Case {
        int limit;
        int behind;
        int farBehind;
        int caughtUp;
    };
    // 1080p (3 + 40 pictures), 4K (3 + 10), the smallest writer (3 + 3), small frames (3 + 48).
    for (const Case c :
         {Case{43, 22, 32, 5}, Case{13, 7, 9, 1}, Case{6, 3, 4, 0}, Case{51, 26, 38, 6}, Case{1, 2, 3, 0}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(FrameThinning::behindMark(c.limit), c.behind);
        EXPECT_EQ(FrameThinning::farBehindMark(c.limit), c.farBehind);
        EXPECT_EQ(FrameThinning::caughtUpMark(c.limit), c.caughtUp);
    }
}

// The behaviours over whole recordings: an encoder with room takes every frame; one that is
// slower, or stalls, loses frames spread out (never two in a row while it manages half the
// rate, never three in a row), never more than it must.
TEST(FrameThinningTest, WhatIsLostIsSpreadEvenly)
{
    struct Case {
        std::string name;
        std::function<double(int)> encodedBy;
        int minWritten;
        int longestGapTicks;
    };
    const std::vector<Case> cases{
        {"an encoder with room", [](int) { return 70.0 / 60.0; }, 600, 1},
        // A short stall (a key frame, a busy moment) is absorbed by the backlog at full rate.
        {"a stall of 0.2 s", [](int tick) { return tick >= 60 && tick < 72 ? 0.0 : 70.0 / 60.0; }, 600, 1},
        // 45 frames a second on average: three quarters of the frames, the rest spread.
        {"a slow encoder", [](int) { return 45.0 / 60.0; }, 440, 2},
        // The same average in bursts: 0.3 s of nothing, then 0.3 s at 90 frames a second.
        {"a bursty encoder", [](int tick) { return (tick / 18) % 2 == 0 ? 0.0 : 1.5; }, 440, 2},
        // 25 frames a second: below half the rate, one frame in three for stretches.
        {"an encoder below half the rate", [](int) { return 25.0 / 60.0; }, 245, 3},
        // The slow start of a loaded machine: nothing for 0.8 s, then enough.
        {"a slow start", [](int tick) { return tick < 48 ? 0.0 : 70.0 / 60.0; }, 550, 3},
        // Nothing for 1.2 s: the backlog of a 1080p recording lasts through it.
        {"a slower start", [](int tick) { return tick < 72 ? 0.0 : 70.0 / 60.0; }, 500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThinnedRun run = record(600, 43, c.encodedBy);
        EXPECT_EQ(run.written + run.leftOut + run.busy, 600);
        EXPECT_GE(run.written, c.minWritten);
        EXPECT_EQ(run.busy, 0);
        EXPECT_EQ(run.longestGapTicks, c.longestGapTicks);
    }
}

// Below a third of the rate the writer's limit is reached all the same; the thinning costs
// nothing the encoder could have taken.
TEST(FrameThinningTest, AnEncoderBelowAThirdOfTheRateStillGetsAllItCanTake)
{
    const ThinnedRun run = record(600, 43, [](int) { return 12.0 / 60.0; });
    EXPECT_GT(run.busy, 0);
    EXPECT_GE(run.written, 120 - 1);
    EXPECT_LE(run.written, 120 + 43);
}

// Back from a stall, an encoder faster than the loop empties its backlog while it takes
// every frame: once the backlog is under the first mark and the encoder has shown that pace
// for a while, nothing more is left out. One that only manages part of the full rate is still
// thinned until it has caught up, or its backlog would climb straight back.
TEST(FrameThinningTest, ThinningEndsOnceTheEncoderKeepsPaceAgain)
{
    constexpr int limit = 51; // 1080p: 3 + 48 pictures
    constexpr int stallTicks = 36;
    const int behind = FrameThinning::behindMark(limit);
    const int paceTicks = static_cast<int>(std::lround(FrameThinning::paceWindowSec / tickSec));
    struct Case {
        std::string name;
        double fpsAfterStall;
        bool thinnedUntilCaughtUp;
    };
    for (const Case& c : {Case{"90 frames a second", 90.0, false}, Case{"61 frames a second", 61.0, false},
                          Case{"50 frames a second", 50.0, true}}) {
        SCOPED_TRACE(c.name);
        const ThinnedRun run = record(600, limit,
                                      [&](int tick) { return tick < stallTicks ? 0.0 : c.fpsAfterStall / 60.0; });
        EXPECT_EQ(run.busy, 0);
        EXPECT_GT(run.leftOut, 0); // the stall itself is thinned
        const auto under = std::find_if(run.backlogAt.begin() + stallTicks, run.backlogAt.end(),
                                        [&](int backlog) { return backlog < behind; });
        ASSERT_NE(under, run.backlogAt.end());
        const auto firstUnder = std::size_t(under - run.backlogAt.begin());
        const auto leftOutFrom = [&](std::size_t from, std::size_t to) {
            return std::count(run.leftOutAt.begin() + std::ptrdiff_t(from), run.leftOutAt.begin() + std::ptrdiff_t(to),
                              true);
        };
        const std::size_t judged = firstUnder + std::size_t(paceTicks) + 1;
        if (c.thinnedUntilCaughtUp) {
            const auto caughtUp = std::find_if(
                under, run.backlogAt.end(), [&](int backlog) { return backlog <= FrameThinning::caughtUpMark(limit); });
            ASSERT_NE(caughtUp, run.backlogAt.end());
            const auto firstCaughtUp = std::size_t(caughtUp - run.backlogAt.begin());
            ASSERT_GT(firstCaughtUp, judged);
            // Every other frame all the way down.
            const auto ticks = std::ptrdiff_t(firstCaughtUp - judged);
            EXPECT_GE(leftOutFrom(judged, firstCaughtUp), ticks / 2);
            EXPECT_LE(leftOutFrom(judged, firstCaughtUp), (ticks + 1) / 2);
        } else {
            EXPECT_EQ(leftOutFrom(judged, run.leftOutAt.size()), 0) << "first under the mark at " << firstUnder;
        }
    }
}

TEST(FrameThinningTest, EveryOtherFrameGoesBetweenTheMarks)
{
    constexpr int limit = 43;
    const int behind = FrameThinning::behindMark(limit);
    const int caughtUp = FrameThinning::caughtUpMark(limit);
    Ticks tick(limit);
    const FrameThinning& thinning = tick.thinning;

    EXPECT_TRUE(tick(behind - 1));
    EXPECT_FALSE(thinning.isThinning());
    // Behind: the next frame goes, then every other one.
    EXPECT_FALSE(tick(behind));
    EXPECT_TRUE(thinning.isThinning());
    EXPECT_TRUE(tick(behind));
    EXPECT_FALSE(tick(behind - 3));
    // Still between the marks: still behind.
    EXPECT_TRUE(tick(caughtUp + 1));
    EXPECT_FALSE(tick(caughtUp + 1));
    // Caught up: every frame again, even right after one was taken.
    EXPECT_TRUE(tick(caughtUp));
    EXPECT_FALSE(thinning.isThinning());
    EXPECT_TRUE(tick(caughtUp + 1));
    EXPECT_TRUE(tick(behind - 1));
}

TEST(FrameThinningTest, OneFrameInThreeWhileFarBehind)
{
    constexpr int limit = 43;
    const int behind = FrameThinning::behindMark(limit);
    const int farBehind = FrameThinning::farBehindMark(limit);
    Ticks tick(limit);
    const FrameThinning& thinning = tick.thinning;

    EXPECT_TRUE(tick(behind));
    EXPECT_FALSE(tick(farBehind));
    EXPECT_EQ(thinning.keepOneIn(), 3);
    EXPECT_FALSE(tick(farBehind));
    EXPECT_TRUE(tick(farBehind));
    // Back between the two marks: still one in three.
    EXPECT_FALSE(tick(behind));
    EXPECT_FALSE(tick(behind));
    EXPECT_TRUE(tick(behind));
    EXPECT_EQ(thinning.keepOneIn(), 3);
    // Under the first mark: every other frame.
    EXPECT_FALSE(tick(behind - 1));
    EXPECT_EQ(thinning.keepOneIn(), 2);
    EXPECT_TRUE(tick(behind - 1));
    EXPECT_FALSE(tick(behind - 1));
}

// A tick lost for another reason (the loop ran late, no screen frame, no buffer) leaves the
// next frame to be taken: never two ticks in a row without a frame because of the thinning.
TEST(FrameThinningTest, AfterATickWithoutAFrameTheNextIsTaken)
{
    constexpr int limit = 13;
    const int behind = FrameThinning::behindMark(limit);
    FrameThinning thinning;
    const double start = 7.0;
    ASSERT_FALSE(thinning.leaveOut(start, behind, limit)); // nothing taken yet
    thinning.taken(start);
    EXPECT_TRUE(thinning.leaveOut(start + tickSec, behind, limit));
    // The loop woke 4 ms late for the tick after: one tick lies between, the frame is taken.
    EXPECT_FALSE(thinning.leaveOut(start + 2 * tickSec + 0.004, behind, limit));
    thinning.taken(start + 2 * tickSec + 0.004);
    // A tick a little early after that one still counts as the next tick.
    EXPECT_TRUE(thinning.leaveOut(start + 3 * tickSec - 0.004, behind, limit));
    // Two ticks were lost elsewhere (the loop ran late): taken.
    EXPECT_FALSE(thinning.leaveOut(start + 5 * tickSec, behind, limit));
}

TEST(FrameThinningTest, ResetStartsAfresh)
{
    constexpr int limit = 43;
    FrameThinning thinning;
    thinning.taken(1.0);
    EXPECT_TRUE(thinning.leaveOut(1.0 + tickSec, 30, limit));
    thinning.reset();
    EXPECT_FALSE(thinning.isThinning());
    EXPECT_FALSE(thinning.leaveOut(1.0 + tickSec, 10, limit));
    EXPECT_FALSE(thinning.isThinning());
}
