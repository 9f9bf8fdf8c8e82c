/*
 * Tests timers on real time and on a clock moved by hand. System timers need a turning event loop,
 * so those tests pump events themselves under a time limit. The manual clock fires due callbacks
 * inside advance(), which allows exact times.
 */
#include "platform/Clock.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(SystemClock, ScheduledCallbackRunsOnceOnTheEventLoop)
{
    QObject context;
    int fired = 0;
    auto handle = Clock::system().schedule(0.01, &context, [&] { ++fired; });
    QElapsedTimer t;
    t.start();
    while (fired == 0 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(handle->isActive());
}

TEST(SystemClock, CancelledTimerNeverFires)
{
    QObject context;
    int fired = 0;
    auto handle = Clock::system().schedule(0.01, &context, [&] { ++fired; });
    handle->cancel();
    QElapsedTimer t;
    t.start();
    // Ten times the 10 ms delay, so a timer still pending would have time to fire.
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 0);
}

TEST(ManualClock, FiresDueTimersInOrderAtTheirDueTime)
{
    test::ManualClock clock(10.0);
    QObject context;
    std::vector<double> seen;
    auto a = clock.schedule(0.5, &context, [&] { seen.push_back(clock.uptime()); });
    auto b = clock.schedule(0.2, &context, [&] { seen.push_back(clock.uptime()); });
    auto c = clock.schedule(2.0, &context, [&] { seen.push_back(clock.uptime()); });
    clock.advance(1.0);
    ASSERT_EQ(seen.size(), 2u);
    // The 0.2 s timer, though scheduled second, fires first, and its callback reads 10.0 + 0.2,
    // not the 11.0 where the advance ends.
    EXPECT_DOUBLE_EQ(seen[0], 10.2);
    EXPECT_DOUBLE_EQ(seen[1], 10.5);
    EXPECT_DOUBLE_EQ(clock.uptime(), 11.0);
    EXPECT_TRUE(c->isActive());
    // Dropping the handle cancels the timer: the next advance reaches 16.0, past its due time of
    // 12.0, and adds no entry.
    c.reset();
    clock.advance(5.0);
    EXPECT_EQ(seen.size(), 2u);
}
