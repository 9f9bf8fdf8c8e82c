// The store's writes run on its own thread: a change reads back at once, the caller never
// waits for the disk, changes made during a write go together into the next one, and a key
// another writer stores meanwhile survives.
#include "platform/UserDefaults.h"
#include "support/WorkGate.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vantrel;

namespace {

// Limits for a broken run, not timing checks.
constexpr int limitMs = 30000;

// Whether the GUI thread's event loop turns: a zero timer fires.
bool eventLoopTurns()
{
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, limitMs);
}

// The store's write is held before it reads the file, as a slow disk or a stalled network
// folder would hold it; the caller of set() must have its answer before that write goes on,
// and the write then reads the file as it is by then.
TEST(UserDefaultsWriter, AChangeReadsBackAtOnceWhileItsWriteWaitsForTheDisk)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults store(file);
    test::WorkGate gate;
    store.setBeforeWriteForTesting([&](const QStringList&) {
        gate.markEntered();
        gate.wait(std::stop_token{});
    });

    std::mutex mutex;
    std::condition_variable wake;
    bool setReturned = false;
    bool gaveUp = false;
    // Lets the held write go after a generous limit when set() has not returned by then, so
    // that a set() that waits for its write ends the test instead of hanging.
    std::thread watchdog([&] {
        {
            std::unique_lock lock(mutex);
            gaveUp = !wake.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return setReturned; });
        }
        if (gaveUp)
            gate.open();
    });

    store.set(QStringLiteral("mine"), qint64{1});
    {
        std::lock_guard lock(mutex);
        setReturned = true;
    }
    wake.notify_all();
    watchdog.join();
    EXPECT_FALSE(gaveUp) << "set() waited for the file's write";
    EXPECT_EQ(store.integer(QStringLiteral("mine")), 1);
    EXPECT_TRUE(eventLoopTurns());

    // Another writer stores its key while the write waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, limitMs));
    ASSERT_TRUE(test::writeBytes(file, R"({"theirs": {"type": "string", "value": "x"}})"));
    gate.open();
    store.flush();

    UserDefaults reopened(file);
    EXPECT_EQ(reopened.integer(QStringLiteral("mine")), 1);
    // The other writer's key, on disk when the write read the file, is kept.
    EXPECT_EQ(reopened.string(QStringLiteral("theirs")), QStringLiteral("x"));
    EXPECT_EQ(store.string(QStringLiteral("theirs")), QStringLiteral("x"));
}

// While one write is held, the changes that follow all wait for the next write, which takes
// them together as soon as the first ends; a key another writer stores during the held write
// survives both.
TEST(UserDefaultsWriter, ChangesDuringAWriteGoTogetherIntoTheNextOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults store(file);

    test::WorkGate gate;
    std::mutex mutex;
    std::vector<QStringList> writes;
    store.setBeforeWriteForTesting([&](const QStringList& keys) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            writes.push_back(keys);
            first = writes.size() == 1;
        }
        if (first) {
            gate.markEntered();
            gate.wait(std::stop_token{});
        }
    });
    const auto writesSoFar = [&] {
        std::lock_guard lock(mutex);
        return writes;
    };

    store.set(QStringLiteral("a"), qint64{1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, limitMs));
    store.set(QStringLiteral("b"), qint64{2});
    store.set(QStringLiteral("b"), qint64{3});
    store.set(QStringLiteral("c"), true);
    store.remove(QStringLiteral("a"));
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    EXPECT_EQ(store.integer(QStringLiteral("b")), 3);
    EXPECT_TRUE(eventLoopTurns());
    EXPECT_EQ(writesSoFar(), (std::vector<QStringList>{{"a"}}));
    EXPECT_FALSE(QFile::exists(file));

    ASSERT_TRUE(test::writeBytes(file, R"({"theirs": {"type": "bool", "value": true}})"));
    gate.open();
    store.flush();

    EXPECT_EQ(writesSoFar(), (std::vector<QStringList>{{"a"}, {"a", "b", "c"}}));
    UserDefaults reopened(file);
    EXPECT_FALSE(reopened.contains(QStringLiteral("a")));
    EXPECT_EQ(reopened.integer(QStringLiteral("b")), 3);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("c")), true);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("theirs")), true);
    // The held write did not bring back what changed while it ran.
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    EXPECT_EQ(store.integer(QStringLiteral("b")), 3);
}

} // namespace
