// The one-copy guard's lock: one holder at a time, free again when the holder goes (also for a
// program the holder started), never taken through a link, and waited for up to a limit.
#include "platform/InstanceLock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("vantrel-test.lock")); }
    QTemporaryDir dir_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeOnceItGoes)
{
    auto first = InstanceLock::tryTake(path());
    ASSERT_TRUE(first.has_value()) << first.error().message.toStdString();
    EXPECT_EQ(QFile::permissions(path()) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);

    const auto second = InstanceLock::tryTake(path());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, InstanceLockError::Kind::HeldElsewhere);

    first->reset();
    EXPECT_TRUE(InstanceLock::tryTake(path()).has_value());
    // The file stays: a lock on a file that a later holder removed would guard nothing.
    EXPECT_TRUE(QFile::exists(path()));
}

// A program the holder starts (the updated copy of itself) does not inherit the lock.
TEST_F(InstanceLockTest, AProgramTheHolderStartsDoesNotKeepTheLock)
{
    auto held = InstanceLock::tryTake(path());
    ASSERT_TRUE(held.has_value());
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted(30000));

    held->reset();
    EXPECT_TRUE(InstanceLock::tryTake(path()).has_value()) << "the child process kept the lock";
    child.kill();
    child.waitForFinished(30000);
}

TEST_F(InstanceLockTest, AnUnusableLockFileFailsAtOnce)
{
    const QString target = dir_.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QFile::link(target, path()));
    const QString cases[] = {path(), dir_.filePath(QStringLiteral("missing/vantrel.lock"))};
    for (const QString& lockFile : cases) {
        SCOPED_TRACE(lockFile.toStdString());
        const auto lock = InstanceLock::take(lockFile, 60s);
        ASSERT_FALSE(lock.has_value());
        EXPECT_EQ(lock.error().kind, InstanceLockError::Kind::Unusable);
        EXPECT_TRUE(lock.error().message.contains(lockFile)) << lock.error().message.toStdString();
    }
    // The link was not followed.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(InstanceLockTest, TakeWaitsForTheHolderAndGivesUpAtTheLimit)
{
    auto held = InstanceLock::tryTake(path());
    ASSERT_TRUE(held.has_value());
    const auto gaveUp = InstanceLock::take(path(), 300ms, 50ms);
    ASSERT_FALSE(gaveUp.has_value());
    EXPECT_EQ(gaveUp.error().kind, InstanceLockError::Kind::HeldElsewhere);

    // Released by another thread while take() waits (or before it starts: either way the lock
    // comes well within the limit).
    std::thread releaser([&held] {
        std::this_thread::sleep_for(200ms);
        held->reset();
    });
    const auto taken = InstanceLock::take(path(), 60s, 20ms);
    releaser.join();
    EXPECT_TRUE(taken.has_value());
}

} // namespace
