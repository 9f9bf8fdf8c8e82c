// A launch's claim on the one-copy guard and the running copy's socket, in one process: the
// test holds the lock as the running copy would, and the claim, which blocks, runs on a
// thread of its own. The configuration folder is longer than a socket path may be, as a
// deep home can make it.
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
#include <functional>
#include <future>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(config_));
        ASSERT_TRUE(QDir().mkpath(runtime_));
        ASSERT_GT(QFile::encodeName(config_).size(), 110);
    }
    SingleInstance::Place place() const { return SingleInstance::placeFor(config_, runtime_); }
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
    const QString config_ = dir_.filePath(QStringLiteral("home/") + QString(100, u'h')
                                          + QStringLiteral("/.config/Vantrel"));
    const QString runtime_ = dir_.filePath(QStringLiteral("run"));
};

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value) : name_(name), saved_(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() { qputenv(name_, saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    QByteArray saved_;
};

// The lock and the record of the socket's path stay in the configuration folder whatever the
// runtime folder is: launches in different environments meet there.
TEST_F(SingleInstanceTest, EachConfigurationFolderHasAPlaceOfItsOwn)
{
    const QString annConfig = QStringLiteral("/home/ann/.config/Vantrel");
    const auto ann = SingleInstance::placeFor(annConfig, QStringLiteral("/run/u"));
    const auto elsewhere = SingleInstance::placeFor(annConfig, QStringLiteral("/tmp/vantrel-0"));
    const auto bob = SingleInstance::placeFor(QStringLiteral("/home/bob/.config/Vantrel"), QStringLiteral("/run/u"));
    EXPECT_EQ(ann.lockFile, elsewhere.lockFile);
    EXPECT_EQ(ann.socketRecord, elsewhere.socketRecord);
    EXPECT_NE(ann.socket, elsewhere.socket);
    EXPECT_NE(ann.lockFile, bob.lockFile);
    EXPECT_NE(ann.socket, bob.socket);
    const QString base = ann.lockFile.chopped(int(qstrlen(".lock")));
    EXPECT_TRUE(base.startsWith(annConfig + QStringLiteral("/vantrel-"))) << ann.lockFile.toStdString();
    EXPECT_EQ(ann.lockFile, base + QStringLiteral(".lock"));
    EXPECT_EQ(ann.socketRecord, base + QStringLiteral(".socket-path"));
    EXPECT_EQ(ann.socket, QStringLiteral("/run/u/") + QFileInfo(base).fileName() + QStringLiteral(".socket"));
    EXPECT_TRUE(ann.earlierLockFile.isEmpty());
}

TEST_F(SingleInstanceTest, TheRuntimeFolderIsUsedOnlyWhenNobodyElseMayWriteToIt)
{
    const QString privateRuntime = dir_.filePath(QStringLiteral("private"));
    const QString sharedRuntime = dir_.filePath(QStringLiteral("shared"));
    const QString linkedRuntime = dir_.filePath(QStringLiteral("linked"));
    const QString othersRuntime = dir_.filePath(QStringLiteral("others"));
    const QString temp = dir_.filePath(QStringLiteral("tmp"));
    const QString spoiledTemp = dir_.filePath(QStringLiteral("spoiled"));
    const QString ownFolder = QStringLiteral("vantrel-%1").arg(::geteuid());
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString& folder : {privateRuntime, sharedRuntime, othersRuntime, temp, spoiledTemp + u'/' + ownFolder})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(privateRuntime, ownerOnly));
    ASSERT_TRUE(QFile::setPermissions(othersRuntime, ownerOnly));
    ASSERT_TRUE(
        QFile::setPermissions(sharedRuntime, ownerOnly | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    // A folder of that name that somebody else may write to is never used.
    ASSERT_TRUE(QFile::setPermissions(spoiledTemp + u'/' + ownFolder, ownerOnly | QFile::WriteGroup | QFile::ExeGroup));
    ASSERT_TRUE(QFile::link(privateRuntime, linkedRuntime));
    // Another user's runtime folder (su and sudo -u keep the variable) can only be made by the
    // superuser.
    const bool othersFolder = ::chown(QFile::encodeName(othersRuntime).constData(), 4242, 4242) == 0;
    const QString fallback = temp + u'/' + ownFolder;
    const struct {
        QString runtime;
        QString temp;
        QString expected;
    } cases[] = {
        {privateRuntime, temp, privateRuntime},
        {QString(), temp, fallback},
        {QStringLiteral("relative/runtime"), temp, fallback},
        {dir_.filePath(QStringLiteral("missing")), temp, fallback},
        {sharedRuntime, temp, fallback},
        {linkedRuntime, temp, fallback},
        {othersFolder ? othersRuntime : QString(), temp, fallback},
        {QString(), spoiledTemp, config_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.toStdString() + " " + c.temp.toStdString());
        const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        const ScopedVariable tmp("TMPDIR", c.temp);
        EXPECT_EQ(SingleInstance::runtimeFolder(config_), c.expected);
    }
    const QFileInfo made(fallback);
    EXPECT_TRUE(made.isDir());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(made.permissions() & others, QFile::Permissions());
}

// Versions before this one locked in $XDG_RUNTIME_DIR when it was private: that lock is the
// one an update's relaunch waits for besides its own.
TEST_F(SingleInstanceTest, TheEarlierLockIsWhereVersionsBeforeThisOneLocked)
{
    ASSERT_TRUE(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString config = dir_.filePath(QStringLiteral("new/Vantrel"));
    {
        const ScopedVariable runtime("XDG_RUNTIME_DIR", runtime_);
        const auto here = SingleInstance::placeHere(config);
        EXPECT_TRUE(QFileInfo(config).isDir());
        EXPECT_EQ(here.lockFile, SingleInstance::placeFor(config, runtime_).lockFile);
        EXPECT_EQ(here.socket, SingleInstance::placeFor(config, runtime_).socket);
        const QString name = QFileInfo(here.lockFile).fileName();
        EXPECT_EQ(here.earlierLockFile, runtime_ + u'/' + name);
    }
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QString());
    EXPECT_TRUE(SingleInstance::placeHere(config).earlierLockFile.isEmpty());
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
    const auto listening = running.listen(place());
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
    ASSERT_TRUE(running.listen(place()).has_value());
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
    EXPECT_TRUE(claim.detail.contains(place().socketRecord)) << claim.detail.toStdString();
}

// The reported fault's core: the running copy and a later launch on the same configuration
// folder have different runtime folders ($XDG_RUNTIME_DIR set for one, not for the other).
// They take the same lock, and the launch finds the copy's socket through its record.
TEST_F(SingleInstanceTest, ALaunchFindsTheCopyRunningInAnotherEnvironment)
{
    const auto desktop = SingleInstance::placeFor(config_, runtime_);
    const auto shell = SingleInstance::placeFor(config_, dir_.filePath(QStringLiteral("elsewhere")));
    auto held = InstanceLock::tryTake(desktop.lockFile);
    ASSERT_TRUE(held.has_value()) << held.error().message.toStdString();
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    ASSERT_TRUE(running.listen(desktop).has_value());
    EXPECT_EQ(SingleInstance::readSocketRecord(shell.socketRecord), desktop.socket);

    auto claim = std::async(std::launch::async, [shell] { return SingleInstance::claim(shell, 60s); });
    ASSERT_TRUE(waitFor(claim));
    const auto result = claim.get();
    EXPECT_EQ(result.outcome, Outcome::HandedOver) << result.detail.toStdString();
    EXPECT_EQ(asked.count(), 1);
}

// Whatever stands where the record should be, the launch neither hangs nor trusts it: it
// reads no more than a socket path, from a regular file of this user's only.
TEST_F(SingleInstanceTest, ARecordThatIsNoSocketPathIsNotFollowed)
{
    const QString record = place().socketRecord;
    const QString good = dir_.filePath(QStringLiteral("good"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("/run/u/vantrel.socket\n");
    }
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"missing", [] { return true; }},
        {"a FIFO with no writer", [&] { return ::mkfifo(QFile::encodeName(record).constData(), 0600) == 0; }},
        {"a folder", [&] { return QDir().mkpath(record); }},
        {"a link to a good record", [&] { return QFile::link(good, record); }},
        {"a huge file",
         [&] {
             QFile f(record);
             return f.open(QIODevice::WriteOnly) && f.resize(64 << 20);
         }},
        {"a relative path",
         [&] {
             QFile f(record);
             return f.open(QIODevice::WriteOnly) && f.write("run/x\n") > 0;
         }},
        {"no whole line",
         [&] {
             QFile f(record);
             return f.open(QIODevice::WriteOnly) && f.write("/run/x") > 0;
         }},
        {"two lines",
         [&] {
             QFile f(record);
             return f.open(QIODevice::WriteOnly) && f.write("/a\n/b\n") > 0;
         }},
        {"a path too long for a socket",
         [&] {
             QFile f(record);
             return f.open(QIODevice::WriteOnly) && f.write('/' + QByteArray(120, 'x') + '\n') > 0;
         }},
    };
    const auto held = holdTheLock();
    ASSERT_NE(held, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        QDir(record).removeRecursively();
        ASSERT_TRUE(c.make());
        const auto read = SingleInstance::readSocketRecord(record);
        EXPECT_FALSE(read.has_value()) << read->toStdString();
        auto claim = claimLater(300ms);
        ASSERT_TRUE(waitFor(claim));
        const auto result = claim.get();
        EXPECT_EQ(result.outcome, Outcome::NoAnswer);
        EXPECT_TRUE(result.detail.contains(record)) << result.detail.toStdString();
    }
}

// An update's relaunch started by a copy of a version before this one: that copy holds the
// earlier lock, and the new copy waits for it as for its own; it never makes that file.
TEST_F(SingleInstanceTest, TakingOverWaitsForTheEarlierLockToo)
{
    auto withEarlier = place();
    withEarlier.earlierLockFile = dir_.filePath(QStringLiteral("run/vantrel-earlier.lock"));
    auto earlier = InstanceLock::tryTake(withEarlier.earlierLockFile);
    ASSERT_TRUE(earlier.has_value());

    const auto refused = SingleInstance::takeOver(withEarlier, 300ms);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, InstanceLockError::Kind::HeldElsewhere);
    // Its own lock is not kept meanwhile.
    EXPECT_NE(holdTheLock(), nullptr);

    auto taking = std::async(std::launch::async, [withEarlier] { return SingleInstance::takeOver(withEarlier, 60s); });
    earlier->reset();
    ASSERT_TRUE(waitFor(taking));
    auto taken = taking.get();
    ASSERT_TRUE(taken.has_value()) << taken.error().message.toStdString();
    EXPECT_EQ((*taken)->path(), withEarlier.lockFile);
    // The earlier lock is let go again at once.
    EXPECT_TRUE(InstanceLock::tryTake(withEarlier.earlierLockFile).has_value());

    taken->reset();
    withEarlier.earlierLockFile = dir_.filePath(QStringLiteral("run/vantrel-none.lock"));
    EXPECT_TRUE(SingleInstance::takeOver(withEarlier, 60s).has_value());
    EXPECT_FALSE(QFileInfo::exists(withEarlier.earlierLockFile));
}

TEST_F(SingleInstanceTest, AnUnusableLockFileLetsTheLaunchRunUnguarded)
{
    const SingleInstance::Place nowhere{dir_.filePath(QStringLiteral("missing/vantrel.lock")),
                                        dir_.filePath(QStringLiteral("missing/vantrel.socket-path")),
                                        dir_.filePath(QStringLiteral("missing/vantrel.socket")), QString()};
    const auto claim = SingleInstance::claim(nowhere, 60s);
    EXPECT_EQ(claim.outcome, Outcome::Unguarded);
    EXPECT_TRUE(claim.detail.contains(nowhere.lockFile)) << claim.detail.toStdString();
}

// Anything but the one request is dropped unanswered and opens nothing.
TEST_F(SingleInstanceTest, AnotherRequestIsDropped)
{
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    ASSERT_TRUE(running.listen(place()).has_value());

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

// A socket of another user's process is not one of ours, whatever it answers: the request is
// not sent. Only the superuser can start a listener as another user.
TEST_F(SingleInstanceTest, AListenerOfAnotherUserIsNotAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to listen as another user";
    const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("other.socket")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // Bound here; the listener is the other user's, who need not reach the folder.
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls: listens as user 4242 and answers "ok" to one connection.
        ::alarm(120);
        if (::setgid(4242) != 0 || ::setuid(4242) != 0 || ::listen(server, 1) != 0)
            ::_exit(2);
        (void)::write(ready[1], "r", 1);
        const int connection = ::accept(server, nullptr, nullptr);
        if (connection >= 0) {
            char request[64];
            (void)::read(connection, request, sizeof(request));
            (void)::write(connection, "ok\n", 3);
            ::close(connection);
        }
        ::_exit(0);
    }
    ::close(server);
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening) {
        const auto answer = sendLocalRequest(QFile::decodeName(path), "show-panel\n", 30s);
        EXPECT_FALSE(answer.has_value()) << answer->toStdString();
        if (!answer) {
            EXPECT_TRUE(answer.error().contains(QStringLiteral("another user"))) << answer.error().toStdString();
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(listening) << "the other user's listener did not start";
}
