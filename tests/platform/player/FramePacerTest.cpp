// The player's choice between drawing its next frame and going past it.
#include "platform/media/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

using vantrel::media::FramePacer;
using vantrel::media::MediaTime;

namespace {

MediaTime frames60(int count)
{
    return MediaTime(count, 60);
}

} // namespace

TEST(FramePacerTest, AFrameIsDrawnWhenItIsStillTheOneToShowOnceDrawn)
{
    const struct {
        const char* name;
        double cost; // seconds a drawing takes
        int frame;   // the frame's number, at 60 a second
        int clock;   // the clock, in frames
        bool drawn;
    } cases[] = {
        {"ahead of the clock", 0.005, 10, 4, true},
        {"due now, drawn at once", 0.0, 10, 10, true},
        {"a frame behind: out of date once drawn", 0.0, 9, 10, false},
        {"due now but the drawing takes two frames", 2.0 / 60, 10, 10, false},
        {"two frames ahead with a drawing of just under two", 1.9 / 60, 12, 10, true},
        {"far behind", 0.004, 0, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        pacer.drew(c.cost);
        EXPECT_EQ(pacer.shouldDraw(frames60(c.frame), frames60(c.clock), frames60(1)), c.drawn);
    }
}

TEST(FramePacerTest, TimesThatAreNotTimesAndCostsThatAreNotCostsDrawAndChangeNothing)
{
    FramePacer pacer;
    pacer.drew(0.02);
    for (const double cost : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        pacer.drew(cost);
    EXPECT_DOUBLE_EQ(pacer.expectedCost(), 0.02);
    EXPECT_TRUE(pacer.shouldDraw(MediaTime::invalid(), frames60(100), frames60(1)));
    EXPECT_TRUE(pacer.shouldDraw(frames60(0), MediaTime::invalid(), frames60(1)));
    pacer.reset();
    EXPECT_EQ(pacer.expectedCost(), 0.0);
}

// A player on a machine that draws a frame in `cost` frames and goes past one for nothing:
// once it has timed its first drawing, every frame it draws is shown within a frame of the
// clock, and the frames it draws lie evenly apart.
TEST(FramePacerTest, BehindTheClockWholeFramesGoEvenlyAndThePictureStaysWithinAFrame)
{
    for (const double cost : {1.5, 2.2, 3.4, 4.5}) {
        SCOPED_TRACE(testing::Message() << "a drawing takes " << cost << " frames");
        FramePacer pacer;
        const double frame = 1.0 / 60;
        double clock = 0.0;
        int next = 0;
        std::vector<int> drawn;
        while (clock < 2.0) {
            const MediaTime now = *MediaTime::fromSeconds(clock, 48000);
            if (!pacer.shouldDraw(frames60(next), now, frames60(1))) {
                ++next;
                continue;
            }
            clock += cost * frame;
            pacer.drew(cost * frame);
            // Shown as soon as it is drawn (the clock past its time), or at its time.
            const double shownAt = std::max(clock, next * frame);
            if (!drawn.empty()) { // the first drawing is made before its cost is known
                EXPECT_LT(shownAt - next * frame, frame + 1e-9) << "frame " << next;
            }
            drawn.push_back(next);
            ++next;
        }
        ASSERT_GT(drawn.size(), 10u);
        int fewest = 1000;
        int most = 0;
        for (size_t i = 2; i < drawn.size(); ++i) {
            fewest = std::min(fewest, drawn[i] - drawn[i - 1]);
            most = std::max(most, drawn[i] - drawn[i - 1]);
        }
        EXPECT_LE(most - fewest, 1) << "drawn frames apart by " << fewest << " to " << most;
    }
}
