// Whether a process runs: this one does; an ended child is not running even before it is reaped.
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

} // namespace
} // namespace vantrel
