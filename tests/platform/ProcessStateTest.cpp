// Whether a process runs: this one does; an ended child is not running even before it is reaped.
// A process held through a pidfd: its end shows, a kill through it ends it, an ended one has none.
#include "platform/ProcessState.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

TEST(ProcessStateTest, ThisProcessRunsAndNoPidBelowOneDoes)
{
    EXPECT_TRUE(processRuns(QCoreApplication::applicationPid()));
    EXPECT_FALSE(processRuns(0));
    EXPECT_FALSE(processRuns(-1));
}

TEST(ProcessStateTest, AChildThatEndedIsNotRunningBeforeOrAfterItIsReaped)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Not reaped yet: a zombie until waitpid.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(child); }, 30000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(processRuns(child));
}

// The child stops in pause() until a signal ends it.
pid_t pausedChild()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    return child;
}

TEST(ProcessStateTest, AHandleSeesTheEndAndItsKillEndsOnlyItsProcess)
{
    const pid_t child = pausedChild();
    ASSERT_GT(child, 0);
    auto handle = ProcessHandle::open(child);
    ASSERT_TRUE(handle.has_value()) << handle.error().toStdString();
    EXPECT_FALSE(handle->hasEnded());
    EXPECT_TRUE(handle->kill(std::chrono::seconds(30)));
    EXPECT_TRUE(handle->hasEnded());
    // Ended but not reaped: the handle says so before and after the reaping.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(handle->hasEnded());
    EXPECT_TRUE(handle->kill(std::chrono::seconds(30)));

    // A process that has gone has no handle.
    EXPECT_FALSE(ProcessHandle::open(child).has_value());
    EXPECT_FALSE(ProcessHandle::open(0).has_value());
}

TEST(ProcessStateTest, AHandleSeesAnEndByItself)
{
    const pid_t child = pausedChild();
    ASSERT_GT(child, 0);
    auto handle = ProcessHandle::open(child);
    ASSERT_TRUE(handle.has_value()) << handle.error().toStdString();
    ::kill(child, SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->hasEnded(); }, 30000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

} // namespace
} // namespace vantrel
