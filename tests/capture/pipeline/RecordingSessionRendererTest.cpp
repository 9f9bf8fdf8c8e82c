#include "capture/RecordingSessionRenderer.h"
#include "core/ThreadNames.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace vantrel;

TEST(RecordingSessionRendererTest, TicksOnItsNamedThreadUntilStopped)
{
    RecordingSessionRenderer renderer;
    std::atomic<int> ticks{0};
    std::atomic<bool> afterStop{false};
    std::string threadName;
    renderer.start([&] {
        if (afterStop)
            ADD_FAILURE() << "a tick ran after stop() returned";
        if (ticks == 0) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadName = name;
        }
        ++ticks;
    });
    EXPECT_TRUE(renderer.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }));
    renderer.stop();
    afterStop = true;
    EXPECT_FALSE(renderer.isRunning());
    EXPECT_EQ(threadName, ThreadNames::render.text());
    renderer.stop(); // a second stop returns at once
}

TEST(RecordingSessionRendererTest, StopWaitsForTheRunningTick)
{
    RecordingSessionRenderer renderer;
    std::atomic<bool> inTick{false};
    std::atomic<bool> finished{false};
    renderer.start([&] {
        inTick = true;
        QThread::msleep(30); // a slow tick that stop() must outwait
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inTick.load(); }));
    renderer.stop();
    EXPECT_TRUE(finished);
}

// A tick that overruns its deadlines makes the loop run one tick for all of them and skip
// the rest, and every skipped deadline is counted; a new start counts afresh.
TEST(RecordingSessionRendererTest, DeadlinesSkippedAfterASlowTickAreCounted)
{
    RecordingSessionRenderer renderer;
    std::atomic<int> ticks{0};
    renderer.start([&] {
        if (ticks++ == 0)
            QThread::msleep(200); // the work of a slow tick: twelve deadlines pass meanwhile
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 20000));
    renderer.stop();
    // 200 ms is at least 11 deadlines after the first, one of which gets the tick that runs
    // at once; a loaded machine only adds more.
    EXPECT_GE(renderer.lateTicks(), 10);

    std::atomic<bool> ticked{false};
    std::atomic<bool> release{false};
    renderer.start([&] {
        ticked = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked.load(); }, 20000));
    EXPECT_EQ(renderer.lateTicks(), 0); // the first tick of the new start has not returned yet
    release = true;
    renderer.stop();
}

// Where the loop goes after a tick: on time it waits for the next deadline; late by less than
// an interval it ticks at once instead of losing the frame; later still, one tick at once
// stands for every deadline that passed and the others are counted as skipped.
TEST(RecordingSessionRendererTest, ALateTickRunsAtOnceForTheDeadlinesThatPassed)
{
    using std::chrono::microseconds;
    const microseconds interval{16667};
    const struct {
        const char* name;
        microseconds deadline;
        microseconds now;
        microseconds next;
        int64_t skipped;
    } cases[] = {
        {"before the deadline", microseconds{16667}, microseconds{5000}, microseconds{16667}, 0},
        {"at the deadline", microseconds{16667}, microseconds{16667}, microseconds{16667}, 0},
        {"a few milliseconds late", microseconds{16667}, microseconds{20000}, microseconds{16667}, 0},
        {"just short of the next deadline", microseconds{16667}, microseconds{33333}, microseconds{16667}, 0},
        {"one deadline further", microseconds{16667}, microseconds{34000}, microseconds{33334}, 1},
        {"a stall of ten intervals", microseconds{16667}, microseconds{183337}, microseconds{183337}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingSessionRenderer::Next next = RecordingSessionRenderer::nextTick(c.deadline, c.now, interval);
        EXPECT_EQ(std::chrono::duration_cast<microseconds>(next.deadline).count(), c.next.count());
        EXPECT_EQ(next.skipped, c.skipped);
    }
}
