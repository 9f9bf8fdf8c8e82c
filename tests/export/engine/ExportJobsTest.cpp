// The registry of running exports: results come back on the main thread, a cancelled job
// ends as cancelled, and shutting down cancels every job and waits for its thread.
#include "export/engine/ExportJobs.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace vantrel {
namespace {

// Reports a quarter, then runs until it is stopped or told to finish.
struct Looping {
    // Both flags are shared pointers because the runner's lambda holds copies: the test and the
    // job's thread then work on the same atomics, which live as long as either needs them.
    std::shared_ptr<std::atomic<bool>> finish = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);

    ExportJobs::Runner runner() const
    {
        return
            [finish = finish, stopped = stopped](const VideoExporter::Request&, const VideoExporter::Progress& progress,
                                                 std::stop_token stop) -> std::expected<void, ExportFailure> {
                progress(0.25);
                // `finish` is looked at before the stop request, so a job told to finish ends in
                // success even if it is cancelled at the same moment.
                while (!*finish) {
                    if (stop.stop_requested()) {
                        // Counted only on the way out through a stop, so the tests can tell a
                        // runner that saw the request from one that finished.
                        ++*stopped;
                        return std::unexpected(ExportFailure::cancelled());
                    }
                    QThread::msleep(2);
                }
                return {};
            };
    }
};

TEST(ExportJobs, ReportsOnTheMainThreadAndEndsOnce)
{
    ExportJobs jobs;
    Looping looping;
    jobs.setRunner(looping.runner());
    std::vector<double> reports;
    int ends = 0;
    bool succeeded = false;
    QThread* main = QThread::currentThread();
    auto job = jobs.start(
        {},
        [&](double fraction) {
            EXPECT_EQ(QThread::currentThread(), main);
            reports.push_back(fraction);
        },
        [&](std::expected<void, ExportFailure> outcome) {
            EXPECT_EQ(QThread::currentThread(), main);
            ++ends;
            succeeded = outcome.has_value();
        });
    // qWaitFor runs the event loop while it waits, which lets calls queued for the main thread
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, 15000));
    EXPECT_EQ(jobs.runningCount(), 1);
    *looping.finish = true;
    // `ends` is read right after this wait, so a job may leave the count only once its end has
    // been delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.runningCount() == 0; }, 15000));
    EXPECT_EQ(reports, std::vector<double>{0.25});
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(job->isCancelled());
}

TEST(ExportJobs, ACancelledJobEndsCancelled)
{
    ExportJobs jobs;
    Looping looping;
    jobs.setRunner(looping.runner());
    std::optional<std::expected<void, ExportFailure>> outcome;
    auto job = jobs.start({}, {}, [&](std::expected<void, ExportFailure> result) { outcome = std::move(result); });
    // The cancel may come before the runner has begun. The count of 1 below asks that the runner
    // is called all the same and sees the stop itself.
    job->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().isCancelled());
    EXPECT_EQ(*looping.stopped, 1);
}

TEST(ExportJobs, ShutdownCancelsEveryJobAndWaits)
{
    ExportJobs jobs;
    Looping looping;
    jobs.setRunner(looping.runner());
    // The returned handles are dropped and the callbacks are empty: the registry alone has to keep
    // both jobs running.
    jobs.start({}, {}, {});
    jobs.start({}, {}, {});
    EXPECT_EQ(jobs.runningCount(), 2);
    jobs.shutdown();
    // Both threads have ended by now: no job runs on.
    EXPECT_EQ(*looping.stopped, 2);
    // No event loop has run since shutdown() returned, so the count must already be down to zero
    // by then.
    EXPECT_EQ(jobs.runningCount(), 0);
}

} // namespace
} // namespace vantrel
