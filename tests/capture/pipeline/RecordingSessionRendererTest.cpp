#include "capture/RecordingSessionRenderer.h"
#include "platform/ThreadNames.h"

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
    EXPECT_EQ(threadName, ThreadNames::render);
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

// A tick that overruns its deadlines makes the loop skip them, and every skipped deadline is
// counted; a new start counts afresh.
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
    // 200 ms is at least 11 deadlines after the first; a loaded machine only adds more.
    EXPECT_GE(renderer.lateTicks(), 11);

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
