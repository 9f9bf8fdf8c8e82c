// A launch's claim on the one-copy guard and the running copy's socket, in one process: the
// test holds the lock as the running copy would, and the claim, which blocks, runs on a
// thread of its own.
#include "shell/SingleInstance.h"

#include "platform/LocalRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vantrel;
using namespace std::chrono_literals;
using Outcome = SingleInstance::Claim::Outcome;

namespace {

constexpr int limitMs = 30000;

template <class T> bool waitFor(std::future<T>& result)
{
    return QTest::qWaitFor([&] { return result.wait_for(0ms) == std::future_status::ready; }, limitMs);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstance::Place place() const
    {
        return SingleInstance::placeFor(QStringLiteral("/home/ann/.config/Vantrel"), dir_.path());
    }
    std::unique_ptr<InstanceLock> holdTheLock() const
    {
        auto lock = InstanceLock::tryTake(place().lockFile);
        return lock ? std::move(*lock) : nullptr;
    }
    std::future<SingleInstance::Claim> claimLater(std::chrono::milliseconds limit = 60s) const
    {
        return std::async(std::launch::async, [place = place(), limit] { return SingleInstance::claim(place, limit); });
    }

    QTemporaryDir dir_;
};

TEST_F(SingleInstanceTest, EachConfigurationFolderHasAPlaceOfItsOwn)
{
    const auto ann = SingleInstance::placeFor(QStringLiteral("/home/ann/.config/Vantrel"), QStringLiteral("/run/u"));
    const auto again = SingleInstance::placeFor(QStringLiteral("/home/ann/.config/Vantrel"), QStringLiteral("/run/u"));
    const auto bob = SingleInstance::placeFor(QStringLiteral("/home/bob/.config/Vantrel"), QStringLiteral("/run/u"));
    EXPECT_EQ(ann.lockFile, again.lockFile);
    EXPECT_EQ(ann.socket, again.socket);
    EXPECT_NE(ann.lockFile, bob.lockFile);
    EXPECT_NE(ann.socket, bob.socket);
    EXPECT_TRUE(ann.lockFile.startsWith(QStringLiteral("/run/u/vantrel-"))) << ann.lockFile.toStdString();
    EXPECT_TRUE(ann.lockFile.endsWith(QStringLiteral(".lock")));
    EXPECT_TRUE(ann.socket.endsWith(QStringLiteral(".socket")));
}

TEST_F(SingleInstanceTest, TheRuntimeFolderIsUsedOnlyWhenNobodyElseMayWriteToIt)
{
    const QString config = dir_.filePath(QStringLiteral("config/Vantrel"));
    const QString privateRuntime = dir_.filePath(QStringLiteral("private"));
    const QString sharedRuntime = dir_.filePath(QStringLiteral("shared"));
    const QString linkedRuntime = dir_.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(privateRuntime));
    ASSERT_TRUE(QDir().mkpath(sharedRuntime));
    ASSERT_TRUE(QFile::setPermissions(privateRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(sharedRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::link(privateRuntime, linkedRuntime));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const struct {
        QString runtime;
        QString expected;
    } cases[] = {
        {privateRuntime, privateRuntime},
        {QString(), config},
        {QStringLiteral("relative/runtime"), config},
        {dir_.filePath(QStringLiteral("missing")), config},
        {sharedRuntime, config},
        {linkedRuntime, config},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.toStdString());
        qputenv("XDG_RUNTIME_DIR", c.runtime.toUtf8());
        EXPECT_EQ(SingleInstance::runtimeFolder(config), c.expected);
    }
    EXPECT_TRUE(QFileInfo(config).isDir());
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST_F(SingleInstanceTest, AFreeGuardIsTakenAndHeld)
{
    const auto claim = SingleInstance::claim(place(), 60s);
    ASSERT_EQ(claim.outcome, Outcome::Running) << claim.detail.toStdString();
    ASSERT_NE(claim.guard, nullptr);
    EXPECT_EQ(holdTheLock(), nullptr);
}

// A socket file that a crashed copy left behind is replaced; the running copy is then asked
// once for its panel.
TEST_F(SingleInstanceTest, ALaunchHandsOverToTheListeningCopy)
{
    const auto held = holdTheLock();
    ASSERT_NE(held, nullptr);
    {
        QFile stale(place().socket);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    const auto listening = running.listen(place().socket);
    ASSERT_TRUE(listening.has_value()) << listening.error().toStdString();

    auto claim = claimLater();
    ASSERT_TRUE(waitFor(claim));
    const auto result = claim.get();
    EXPECT_EQ(result.outcome, Outcome::HandedOver) << result.detail.toStdString();
    EXPECT_EQ(result.guard, nullptr);
    EXPECT_EQ(asked.count(), 1);
}

// The copy holding the guard may still be starting: it is asked again until it listens.
TEST_F(SingleInstanceTest, ALaunchWaitsForACopyThatIsStillStarting)
{
    const auto held = holdTheLock();
    ASSERT_NE(held, nullptr);
    auto claim = claimLater();
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    ASSERT_TRUE(running.listen(place().socket).has_value());
    ASSERT_TRUE(waitFor(claim));
    EXPECT_EQ(claim.get().outcome, Outcome::HandedOver);
    EXPECT_EQ(asked.count(), 1);
}

// The copy holding the guard may be ending (no longer listening): once it has gone, this
// launch runs in its place.
TEST_F(SingleInstanceTest, ALaunchRunsOnceTheHolderHasGone)
{
    auto held = holdTheLock();
    ASSERT_NE(held, nullptr);
    auto claim = claimLater();
    held.reset();
    ASSERT_TRUE(waitFor(claim));
    const auto result = claim.get();
    EXPECT_EQ(result.outcome, Outcome::Running) << result.detail.toStdString();
    EXPECT_NE(result.guard, nullptr);
}

TEST_F(SingleInstanceTest, AHolderThatNeverAnswersEndsTheLaunchAtTheLimit)
{
    const auto held = holdTheLock();
    ASSERT_NE(held, nullptr);
    const auto claim = SingleInstance::claim(place(), 300ms);
    EXPECT_EQ(claim.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(claim.detail.contains(place().socket)) << claim.detail.toStdString();
}

TEST_F(SingleInstanceTest, AnUnusableLockFileLetsTheLaunchRunUnguarded)
{
    const SingleInstance::Place nowhere{dir_.filePath(QStringLiteral("missing/vantrel.lock")),
                                        dir_.filePath(QStringLiteral("missing/vantrel.socket"))};
    const auto claim = SingleInstance::claim(nowhere, 60s);
    EXPECT_EQ(claim.outcome, Outcome::Unguarded);
    EXPECT_TRUE(claim.detail.contains(nowhere.lockFile)) << claim.detail.toStdString();
}

// Anything but the one request is dropped unanswered and opens nothing.
TEST_F(SingleInstanceTest, AnotherRequestIsDropped)
{
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    ASSERT_TRUE(running.listen(place().socket).has_value());

    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray(200, 'x')}) {
        SCOPED_TRACE(request.left(20).toStdString());
        auto answer = std::async(std::launch::async,
                                 [socket = place().socket, request] { return sendLocalRequest(socket, request, 60s); });
        ASSERT_TRUE(waitFor(answer));
        const auto result = answer.get();
        EXPECT_TRUE(!result || result->isEmpty()) << result->toStdString();
    }
    EXPECT_EQ(asked.count(), 0);
}

} // namespace
