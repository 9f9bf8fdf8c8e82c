/*
 * Checks that AsyncTimeout::run delivers either the operation's outcome or the caller's own error,
 * and asks the operation to stop when the limit passes or the context is destroyed. Time for the
 * limit comes from a ManualClock, so it moves only through advance(). The operations run on real
 * threads, so the tests poll for their effects with a generous real-time bound.
 */
#include "core/AsyncTimeout.h"

#include "support/ManualClock.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace vantrel;
using vantrel::test::ManualClock;

namespace timeout_test {

// An area's own error: the await knows nothing of it but what the caller hands in.
struct LoadProblem {
    // Outcome's comparison relies on this type's equality, so the EXPECT_EQ checks cover the text
    // too.
    QString why;
    friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
};
using Outcome = std::expected<int, LoadProblem>;

// Real milliseconds, unrelated to the manual clock; a passing test normally ends long before.
constexpr int waitMs = 20000;

// Waits, polling, until `token` asks to stop; true when it did within the limit.
bool waitForStop(const std::stop_token& token)
{
    // At most 4,000 turns of 5 ms, so an operation that is never asked to stop still ends.
    for (int i = 0; i < waitMs / 5 && !token.stop_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read once more, so a request made during the last sleep counts.
    return token.stop_requested();
}

} // namespace timeout_test

using namespace timeout_test;

TEST(AsyncTimeoutCoreTest, ALimitThatPassesGivesTheCallersOwnError)
{
    ManualClock clock;
    QObject context;
    std::optional<Outcome> delivered;
    // Shared with the operation, which may still be running after the test body has returned.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    AsyncTimeout::run<int, LoadProblem>(
        2.0,
        [stopped](std::stop_token token) -> Outcome {
            stopped->store(waitForStop(token));
            return 1;
        },
        &context, [&](Outcome outcome) { delivered = outcome; }, LoadProblem{QStringLiteral("too slow")}, clock);

    // No events are processed between this and the check, so the outcome has to arrive within
    // advance() itself.
    clock.advance(2.0);
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(*delivered, Outcome(std::unexpected(LoadProblem{QStringLiteral("too slow")})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped->load(); }, waitMs));
}

TEST(AsyncTimeoutCoreTest, TheOperationRunsOnThePoolAndItsErrorComesBackAsItIs)
{
    ManualClock clock;
    QObject context;
    BackgroundPool pool(ThreadNames::timed, 1);
    std::atomic<QThread*> ranOn = nullptr;
    std::optional<Outcome> delivered;
    AsyncTimeout::run<int, LoadProblem>(
        5.0,
        [&ranOn](std::stop_token) -> Outcome {
            ranOn = QThread::currentThread();
            return std::unexpected(LoadProblem{QStringLiteral("unreadable")});
        },
        &context, [&](Outcome outcome) { delivered = outcome; }, LoadProblem{QStringLiteral("too slow")}, clock, pool);

    // The clock is never advanced here, so the 5 s limit cannot pass and only the operation can
    // supply the outcome.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, waitMs));
    EXPECT_EQ(*delivered, Outcome(std::unexpected(LoadProblem{QStringLiteral("unreadable")})));
    EXPECT_NE(ranOn.load(), nullptr);
    EXPECT_NE(ranOn.load(), QThread::currentThread());
}

TEST(AsyncTimeoutCoreTest, AContextThatGoesAsksTheOperationToStop)
{
    ManualClock clock;
    // Held by pointer so that the test can destroy it while the operation runs.
    auto context = std::make_unique<QObject>();
    BackgroundPool pool(ThreadNames::timed, 1);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    AsyncTimeout::run<int, LoadProblem>(
        1000.0,
        [stopped, started](std::stop_token token) -> Outcome {
            started->store(true);
            stopped->store(waitForStop(token));
            return 1;
        },
        context.get(), [&](Outcome) { delivered = true; }, LoadProblem{}, clock, pool);
    // The context must not go before the operation has begun, or the operation might never get to
    // record the stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->load(); }, waitMs));

    context.reset();
    ASSERT_TRUE(pool.waitForDone(waitMs)); // the operation gave up instead of waiting out the limit
    // waitForStop() also returns when its own turns run out, so an idle pool alone does not prove
    // that a stop was requested.
    EXPECT_TRUE(stopped->load());
    // Gives a delivery that was queued a chance to run before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(AsyncTimeoutCoreTest, AStoppedPoolLeavesTheLimitToDecide)
{
    // As the application quits its pool starts nothing more; the caller still hears once.
    ManualClock clock;
    QObject context;
    BackgroundPool pool(ThreadNames::timed, 1);
    // Stopped before run(), so the operation, which would return 1 at once, never gets to compete
    // with the limit.
    pool.stopAndJoin();
    std::optional<Outcome> delivered;
    AsyncTimeout::run<int, LoadProblem>(
        3.0, [](std::stop_token) -> Outcome { return 1; }, &context, [&](Outcome outcome) { delivered = outcome; },
        LoadProblem{QStringLiteral("late")}, clock, pool);
    // Advancing by exactly the limit is enough for it to pass.
    clock.advance(3.0);
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(*delivered, Outcome(std::unexpected(LoadProblem{QStringLiteral("late")})));
}
