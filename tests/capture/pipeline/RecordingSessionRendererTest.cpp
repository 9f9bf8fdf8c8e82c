#include "capture/RecordingSessionRenderer.h"
#include "platform/ThreadNames.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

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
