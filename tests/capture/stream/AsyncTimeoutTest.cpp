/*
 * Drives AsyncTimeout::run() with operations that return at once or block at a gate, and checks
 * which outcome reaches the callback. The limit is measured on a ManualClock that moves only
 * through advance(), so it expires exactly when a test says so. An operation runs apart from the
 * test's thread and its result arrives through the event loop, which is why the tests pump it with
 * qWaitFor(). A timeout, by contrast, is delivered inside advance() itself.
 */
#include "support/ManualClock.h"
#include "support/WorkGate.h"

#include "capture/CaptureError.h"
#include "core/AsyncTimeout.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

using namespace vantrel;
using vantrel::test::ManualClock;

namespace {

using Outcome = std::expected<int, CaptureError>;

// Keeps every outcome in order of arrival, so that a missing delivery and a second one both show
// up in the size. The vector has no lock, so the callback must run on the thread that reads it.
struct Recorder {
    std::vector<Outcome> outcomes;
    // The callback points at this recorder, which must stay where it is until the last delivery.
    AsyncTimeout::Completion<int, CaptureError> callback()
    {
        return [this](Outcome outcome) { outcomes.push_back(outcome); };
    }
};

} // namespace

TEST(AsyncTimeoutTest, AResultWithinTheLimitIsDeliveredOnce)
{
    ManualClock clock;
    QObject context;
    Recorder recorder;
    AsyncTimeout::run<int, CaptureError>(
        6.0, [](std::stop_token) -> Outcome { return 42; }, &context, recorder.callback(), CaptureError::timeout,
        clock);
    // The 20000 ms only bound a wait on a loaded machine; the manual clock stands still meanwhile,
    // so the limit of 6.0 cannot expire here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.outcomes.empty(); }, 20000));
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_EQ(recorder.outcomes.front(), Outcome(42));
    // Once delivered, the timer is let go; the limit passing changes nothing.
    EXPECT_EQ(clock.pendingTimers(), 0);
    // 10.0 is well past the limit of 6.0, and processing events gives a second delivery the chance
    // to arrive before the count is read again.
    clock.advance(10.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.outcomes.size(), 1u);
}

TEST(AsyncTimeoutTest, AnErrorWithinTheLimitIsDeliveredAsItIs)
{
    ManualClock clock;
    QObject context;
    Recorder recorder;
    // The operation fails with an error other than the timeout one handed to run(), so the check
    // can tell which of the two was delivered.
    AsyncTimeout::run<int, CaptureError>(
        6.0, [](std::stop_token) -> Outcome { return std::unexpected(CaptureError::windowNotFound); }, &context,
        recorder.callback(), CaptureError::timeout, clock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.outcomes.empty(); }, 20000));
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_EQ(recorder.outcomes.front(), Outcome(std::unexpected(CaptureError::windowNotFound)));
}

TEST(AsyncTimeoutTest, ASlowOperationTimesOutIsCancelledAndItsLateResultIsDropped)
{
    ManualClock clock;
    QObject context;
    Recorder recorder;
    // The gate and flags are shared with the operation, which goes on running after its timeout
    // and could outlast this function if an assertion returned early.
    auto gate = std::make_shared<test::WorkGate>();
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    AsyncTimeout::run<int, CaptureError>(
        4.0,
        [gate, sawCancel, finished](std::stop_token token) -> Outcome {
            // The test never opens the gate, so only the stop request can end this wait. sawCancel
            // is stored before finished, so it is settled once the test sees finished.
            const bool opened = gate->wait(token);
            sawCancel->store(!opened && token.stop_requested());
            finished->store(true);
            return 7; // a value that comes too late
        },
        &context, recorder.callback(), CaptureError::timeout, clock);

    // 3.9 and the 0.1 below add up to the limit of 4.0: nothing may arrive just short of it, and
    // reaching it is enough.
    clock.advance(3.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.outcomes.empty());

    clock.advance(0.1);
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    ASSERT_FALSE(recorder.outcomes.front().has_value());
    EXPECT_EQ(recorder.outcomes.front().error(), CaptureError::timeout);
    EXPECT_EQ(errorDescription(recorder.outcomes.front().error()),
              QStringLiteral("Capture took too long and was cancelled. Try again."));

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, 20000));
    EXPECT_TRUE(sawCancel->load());
    QTest::qWait(20); // let a wrongly queued delivery arrive, if there were one
    EXPECT_EQ(recorder.outcomes.size(), 1u);
}

TEST(AsyncTimeoutTest, ALimitOfZeroOrNotANumberTimesOutAtOnce)
{
    // NaN compares false with every number, so it would slip past a plain check for a limit of
    // zero or less.
    for (double limit : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(limit);
        ManualClock clock;
        QObject context;
        Recorder recorder;
        auto gate = std::make_shared<test::WorkGate>();
        AsyncTimeout::run<int, CaptureError>(
            limit,
            [gate](std::stop_token token) -> Outcome {
                // The gate stays shut so that the operation cannot win with its 1 before the
                // timeout.
                gate->wait(token);
                return 1;
            },
            &context, recorder.callback(), CaptureError::timeout, clock);
        // Advancing by nothing fires only a timer that is already due.
        clock.advance(0.0);
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        EXPECT_EQ(recorder.outcomes.front(), Outcome(std::unexpected(CaptureError::timeout)));
    }
}

TEST(AsyncTimeoutTest, AnInfiniteLimitWaitsForTheOperation)
{
    ManualClock clock;
    QObject context;
    Recorder recorder;
    auto gate = std::make_shared<test::WorkGate>();
    AsyncTimeout::run<int, CaptureError>(
        std::numeric_limits<double>::infinity(),
        [gate](std::stop_token token) -> Outcome {
            gate->wait(token);
            return 5;
        },
        &context, recorder.callback(), CaptureError::timeout, clock);
    // The operation is still held at the gate, so an outcome here could only be a timeout.
    clock.advance(1'000'000.0);
    EXPECT_TRUE(recorder.outcomes.empty());
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.outcomes.empty(); }, 20000));
    EXPECT_EQ(recorder.outcomes.front(), Outcome(5));
}

TEST(AsyncTimeoutTest, NothingIsDeliveredToAContextThatIsGone)
{
    ManualClock clock;
    auto context = std::make_unique<QObject>();
    auto delivered = std::make_shared<std::atomic<int>>(0);
    auto gate = std::make_shared<test::WorkGate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    AsyncTimeout::run<int, CaptureError>(
        5.0,
        [gate, finished](std::stop_token token) -> Outcome {
            gate->wait(token);
            finished->store(true);
            return 3;
        },
        context.get(), [delivered](Outcome) { delivered->fetch_add(1); }, CaptureError::timeout, clock);
    // The context goes while the operation is in flight, so both ways to a delivery, the timeout
    // at 5.0 and the late result 3, are then tried without it.
    context.reset();
    clock.advance(10.0); // the timer went with its context
    gate->open();
    // Waiting for the operation to end makes the zero below meaningful: a result existed and was
    // not delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, 20000));
    QTest::qWait(20); // let a wrongly queued delivery arrive, if there were one
    EXPECT_EQ(delivered->load(), 0);
}

TEST(AsyncTimeoutTest, TwoRunsInFlightDoNotAffectEachOther)
{
    ManualClock clock;
    QObject context;
    Recorder slow;
    Recorder fast;
    auto gate = std::make_shared<test::WorkGate>();
    AsyncTimeout::run<int, CaptureError>(
        2.0,
        [gate](std::stop_token token) -> Outcome {
            gate->wait(token);
            return 1;
        },
        &context, slow.callback(), CaptureError::timeout, clock);
    AsyncTimeout::run<int, CaptureError>(
        8.0, [](std::stop_token) -> Outcome { return 2; }, &context, fast.callback(), CaptureError::timeout, clock);
    // The second run finishes while the first still blocks at its gate, so one waiting operation
    // does not hold up another.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fast.outcomes.empty(); }, 20000));
    EXPECT_TRUE(slow.outcomes.empty());
    // This reaches the limit of 2.0 but not that of 8.0, whose run has already delivered and must
    // keep its single outcome.
    clock.advance(2.0);
    ASSERT_EQ(slow.outcomes.size(), 1u);
    EXPECT_EQ(slow.outcomes.front(), Outcome(std::unexpected(CaptureError::timeout)));
    ASSERT_EQ(fast.outcomes.size(), 1u);
    EXPECT_EQ(fast.outcomes.front(), Outcome(2));
}
