#include "core/BackgroundWork.h"
#include "support/ThreadRecord.h"
#include "support/WorkGate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// What a gated task saw.
struct GatedRun {
    std::shared_ptr<test::WorkGate> gate = std::make_shared<test::WorkGate>();
    std::shared_ptr<std::atomic<int>> outcome = std::make_shared<std::atomic<int>>(0); // 1 opened, 2 stopped

    auto task() const
    {
        return [gate = gate, outcome = outcome](std::stop_token token) {
            gate->markEntered();
            outcome->store(gate->wait(token) ? 1 : 2);
            return 42;
        };
    }
};

constexpr int generousMs = 20000;

// Waits for a flag set with no hand-over that ThreadSanitizer sees, as a thread going on with
// its own work would tell nothing to the one that waits.
bool waitForUnordered(const std::atomic<bool>& flag)
{
    QDeadlineTimer limit(generousMs);
    while (!flag.load(std::memory_order_relaxed)) {
        if (limit.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A context with a meta-object of its own, as every class of ours that is a QObject has.
class OwnMetaObject final : public QObject {
    Q_OBJECT
};

// Sets its flag as the pool thread lets go of the task that holds it (after the task's
// relay), with no hand-over that ThreadSanitizer sees.
struct TellsWhenLetGo {
    std::shared_ptr<std::atomic<bool>> letGo;
    explicit TellsWhenLetGo(std::shared_ptr<std::atomic<bool>> flag) : letGo(std::move(flag)) {}
    TellsWhenLetGo(TellsWhenLetGo&&) = default; // a moved-from one tells nothing
    ~TellsWhenLetGo()
    {
        if (letGo)
            letGo->store(true, std::memory_order_relaxed);
    }
};

} // namespace

TEST(BackgroundWorkTest, TheTaskRunsOffTheContextsThreadAndTheCallbackOnIt)
{
    BackgroundPool pool(ThreadNames::pool, 2);
    QObject context;
    std::atomic<QThread*> taskThread = nullptr;
    QThread* callbackThread = nullptr;
    std::optional<QString> delivered;
    pool.runThenCallback(
        [&taskThread] {
            taskThread = QThread::currentThread();
            return QStringLiteral("done");
        },
        &context,
        [&](QString result) {
            callbackThread = QThread::currentThread();
            delivered = result;
        });

    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, generousMs));
    EXPECT_EQ(*delivered, QStringLiteral("done"));
    EXPECT_NE(taskThread.load(), QThread::currentThread());
    EXPECT_EQ(callbackThread, QThread::currentThread());
}

TEST(BackgroundWorkTest, ACallbackComesBackOnTheThreadOfAContextThatLivesElsewhere)
{
    // The owner need not be on the main thread: the callback follows the context.
    QThread owner;
    // Its event dispatcher exists before anything is queued to it, so the queued call below
    // wakes it (ThreadSanitizer sees a queued call handed over at that wake-up).
    std::atomic<bool> started = false;
    QObject::connect(&owner, &QThread::started, [&started] { started = true; });
    owner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, generousMs));
    auto* context = new QObject;
    context->moveToThread(&owner);
    BackgroundPool pool(ThreadNames::pool, 1);
    std::atomic<QThread*> callbackThread = nullptr;
    std::atomic<bool> done = false;
    QMetaObject::invokeMethod(
        context,
        [&] {
            pool.runThenCallback([] {}, context,
                                 [&] {
                                     callbackThread = QThread::currentThread();
                                     done = true;
                                 });
        },
        Qt::QueuedConnection);

    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, generousMs));
    EXPECT_EQ(callbackThread.load(), &owner);
    // Goes on its own thread, at the latest as that thread finishes.
    context->deleteLater();
    owner.quit();
    owner.wait();
}

// What a callback holds goes on the context's thread, even when the pool thread is the last
// to let go of the task: a callback may hold the owner of its context.
TEST(BackgroundWorkTest, TheCallbackAndWhatItHoldsGoOnTheContextsThread)
{
    // Tells the thread it was destroyed on.
    struct Held {
        std::atomic<QThread*>* destroyedOn;
        ~Held() { *destroyedOn = QThread::currentThread(); }
    };
    // Holds the pool thread as the task is let go, until the callback has run.
    struct HoldsThePoolThread {
        std::shared_ptr<std::atomic<bool>> callbackRan;
        explicit HoldsThePoolThread(std::shared_ptr<std::atomic<bool>> ran) : callbackRan(std::move(ran)) {}
        HoldsThePoolThread(HoldsThePoolThread&&) = default; // a moved-from one holds nothing
        ~HoldsThePoolThread()
        {
            QDeadlineTimer limit(generousMs);
            while (callbackRan && !callbackRan->load() && !limit.hasExpired())
                QThread::msleep(2);
        }
    };

    BackgroundPool pool(ThreadNames::pool, 1);
    QObject context;
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        std::atomic<QThread*> destroyedOn = nullptr;
        auto callbackRan = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<Held>(&destroyedOn);
        GatedRun run;
        BackgroundTask handle = pool.runThenCallback(
            [hold = HoldsThePoolThread{callbackRan}, task = run.task()](std::stop_token token) { return task(token); },
            &context, [held = std::move(held), callbackRan](int) { *callbackRan = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.gate->entered(); }, generousMs));
        if (cancelled)
            handle.cancel();
        else
            run.gate->open();
        // The pool thread is held until the callback has run (or, dropped, never will).
        ASSERT_TRUE(QTest::qWaitFor([&] { return destroyedOn.load() != nullptr; }, generousMs));
        *callbackRan = true;
        EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
        EXPECT_EQ(run.outcome->load(), cancelled ? 2 : 1);
        ASSERT_TRUE(pool.waitForDone(generousMs));
    }
}

// Many tasks ending together, while the context's thread is still busy with the callbacks of
// the first: each result comes back once, to its own callback.
TEST(BackgroundWorkTest, ManyTasksEndingTogetherEachHandTheirOwnResultBackOnce)
{
    BackgroundPool pool(ThreadNames::pool, 4);
    QObject context;
    constexpr int tasks = 400;
    std::vector<int> calls(tasks, 0);
    int wrong = 0;
    int delivered = 0;
    for (int i = 0; i < tasks; ++i)
        pool.runThenCallback([i] { return std::vector<int>(16, i); }, &context,
                             [&, i](std::vector<int> result) {
                                 ++calls[size_t(i)];
                                 if (result != std::vector<int>(16, i))
                                     ++wrong;
                                 ++delivered;
                             });

    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered >= tasks; }, generousMs));
    ASSERT_TRUE(pool.waitForDone(generousMs));
    QCoreApplication::processEvents(); // a callback queued twice would run here
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(std::ranges::all_of(calls, [](int n) { return n == 1; }));
}

TEST(BackgroundWorkTest, AContextGoneBeforeTheTaskEndsGetsNoCallbackAndTheTaskIsAskedToStop)
{
    BackgroundPool pool(ThreadNames::pool, 1);
    auto context = std::make_unique<QObject>();
    GatedRun run;
    bool called = false;
    pool.runThenCallback(run.task(), context.get(), [&](int) { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.gate->entered(); }, generousMs));

    context.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.outcome->load() != 0; }, generousMs));
    EXPECT_EQ(run.outcome->load(), 2);
    ASSERT_TRUE(pool.waitForDone(generousMs));
    QCoreApplication::processEvents(); // a wrongly queued callback would run here
    EXPECT_FALSE(called);
}

TEST(BackgroundWorkTest, AContextGoneAfterTheTaskEndedButBeforeItsCallbackRanGetsNone)
{
    BackgroundPool pool(ThreadNames::pool, 1);
    auto context = std::make_unique<QObject>();
    bool called = false;
    pool.runThenCallback([] { return 1; }, context.get(), [&](int) { called = true; });
    ASSERT_TRUE(pool.waitForDone(generousMs)); // the callback is queued now, not yet run

    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(BackgroundWorkTest, ACancelledTaskIsAskedToStopAndItsCallbackIsDropped)
{
    BackgroundPool pool(ThreadNames::pool, 1);
    QObject context;
    GatedRun run;
    bool called = false;
    BackgroundTask handle = pool.runThenCallback(run.task(), &context, [&](int) { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.gate->entered(); }, generousMs));

    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    ASSERT_TRUE(pool.waitForDone(generousMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(run.outcome->load(), 2);
    EXPECT_FALSE(called);
}

// The pool thread lets go of a task's relay after the callback may have run; Qt then unhooks
// the context's watch and asks the context, which may be going on its own thread just then, for
// its meta-object, under a lock of Qt's. Each round's callback deletes its context once the
// pool thread has let go of the task; the context's thread takes each call as soon as it is
// queued, so that in some rounds it runs before the pool thread lets go of the relay. (Under
// ThreadSanitizer a report ends the test.)
TEST(BackgroundWorkTest, AContextDeletedByItsCallbackAsThePoolLetsGoOfTheTaskIsFine)
{
    BackgroundPool pool(ThreadNames::pool, 1);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        auto* context = new OwnMetaObject;
        QPointer<OwnMetaObject> watched = context;
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        std::optional<int> delivered;
        bool letGoFirst = false;
        pool.runThenCallback([tell = TellsWhenLetGo(letGo), round] { return round; }, context,
                             [&, context, letGo](int value) {
                                 delivered = value;
                                 letGoFirst = waitForUnordered(*letGo);
                                 delete context;
                             });
        QDeadlineTimer limit(generousMs);
        while (!delivered && !limit.hasExpired())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        ASSERT_EQ(delivered, round);
        EXPECT_TRUE(letGoFirst);
        EXPECT_TRUE(watched.isNull());
    }
}

// A call queued from a thread of ours carries what that thread wrote before, even to a thread
// that takes it without being woken for it: here one not started yet as the call is queued (a
// busy thread also takes a call queued while it goes through its calls in the same pass).
TEST(BackgroundWorkTest, ACallQueuedFromAnotherThreadSeesWhatThatThreadWroteBefore)
{
    QThread owner;
    auto* context = new QObject;
    context->moveToThread(&owner);
    std::atomic<bool> queued = false;
    std::atomic<bool> ran = false;
    std::vector<int> seen;
    std::thread poster([&] {
        auto written = std::make_shared<std::vector<int>>(64, 7);
        queueOnThreadOf(context, [written, &seen, &ran] {
            seen = *written;
            ran = true;
        });
        queued.store(true, std::memory_order_relaxed);
    });
    const auto cleanUp = qScopeGuard([&] {
        poster.join();
        context->deleteLater(); // on its own thread, at the latest as that thread finishes
        owner.quit();
        owner.wait();
    });
    ASSERT_TRUE(waitForUnordered(queued));

    owner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, generousMs));
    EXPECT_EQ(seen, std::vector<int>(64, 7));
}

TEST(BackgroundWorkTest, DestroyingThePoolJoinsTheRunningTaskAndDropsTheWaitingOnes)
{
    QObject context;
    GatedRun running;
    std::atomic<bool> waitingRan = false;
    bool called = false;
    {
        BackgroundPool pool(ThreadNames::pool, 1);
        pool.runThenCallback(running.task(), &context, [&](int) { called = true; });
        pool.run([&waitingRan] { waitingRan = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.gate->entered(); }, generousMs));
    } // asks the running task to stop and waits for it

    EXPECT_EQ(running.outcome->load(), 2);
    EXPECT_FALSE(waitingRan.load());
    QCoreApplication::processEvents();
    EXPECT_FALSE(called); // a task asked to stop delivers nothing
}

TEST(BackgroundWorkTest, AStoppedPoolStartsNothing)
{
    BackgroundPool pool(ThreadNames::pool, 1);
    pool.stopAndJoin();
    QObject context;
    std::atomic<bool> ran = false;
    BackgroundTask handle = pool.runThenCallback([&ran] { ran = true; }, &context, [] {});
    pool.run([&ran] { ran = true; });
    EXPECT_TRUE(pool.waitForDone(generousMs));
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(handle.isCancelled());
}

TEST(BackgroundWorkTest, TheApplicationPoolIsJoinedWhenTheApplicationQuits)
{
    QObject context;
    GatedRun run;
    runThenCallback(run.task(), &context, [](int) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.gate->entered(); }, generousMs));

    // What QCoreApplication::exec() emits as it returns.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(run.outcome->load(), 2); // stopped and waited for before the signal returned

    // Work asked for afterwards runs on a new pool that the application still owns.
    std::optional<int> delivered;
    runThenCallback([] { return 5; }, &context, [&](int value) { delivered = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, generousMs));
    EXPECT_EQ(*delivered, 5);
}

TEST(BackgroundWorkTest, AQuitWaitsOnlySoLongForWorkThatHangsOutsideTheProgram)
{
    // A task that does not listen to its stop, like a grab stuck in the display server.
    auto gate = std::make_shared<test::WorkGate>();
    BackgroundPool& hanging = BackgroundPool::application(ThreadNames::devices, 1, 100);
    hanging.run([gate] {
        gate->markEntered();
        gate->wait(std::stop_token());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered(); }, generousMs));

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    // The quit went on although the task still runs, and keeps the pool that runs it: that is
    // the one to wait on, and the process now ends without its exit handlers.
    EXPECT_EQ(BackgroundPool::givenUpAtQuit(ThreadNames::devices), &hanging);
    EXPECT_TRUE(BackgroundPool::quitGaveUp());
    EXPECT_FALSE(hanging.waitForDone(0));
    gate->open();
    EXPECT_TRUE(hanging.waitForDone(generousMs));

    // Work asked for afterwards gets a new pool.
    QObject context;
    std::optional<int> delivered;
    BackgroundPool::application(ThreadNames::devices, 1, 100)
        .runThenCallback([] { return 7; }, &context, [&](int value) { delivered = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, generousMs));
    EXPECT_EQ(*delivered, 7);
}

// A quit that gave up on work hanging outside the program ends the process where main() ends:
// the exit handlers (Qt's static destructors among them) never run while that work may come
// back into Qt, whenever the bus or display it waits on answers.
TEST(BackgroundWorkTest, AProcessWhoseQuitGaveUpOnWorkEndsWithoutItsExitHandlers)
{
    QProcess child;
    child.start(QStringLiteral(VANTREL_QUIT_GIVES_UP), {});
    ASSERT_TRUE(child.waitForFinished(generousMs)) << child.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_TRUE(output.contains(QStringLiteral("Quitting without waiting longer for vt-notify")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("exit handlers ran"))) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7); // the code main() gave
}

// A pool's threads carry its name from the table while they work, are on the record of our
// threads while they live, and end a moment after the work runs out, the pool still there.
TEST(BackgroundWorkTest, APoolsThreadsCarryItsNameAndEndOnceIdle)
{
    BackgroundPool pool(ThreadNames::thumbnails, 2);
    QObject context;
    struct Seen {
        pid_t tid;
        std::string name;
    };
    std::vector<Seen> seen;
    for (int i = 0; i < 2; ++i)
        pool.runThenCallback(
            [] {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                return Seen{::gettid(), name};
            },
            &context, [&](Seen s) { seen.push_back(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, generousMs));
    for (const Seen& s : seen) {
        EXPECT_EQ(s.name, "vt-thumbs");
        EXPECT_NE(s.tid, ::gettid());
    }
    EXPECT_TRUE(std::ranges::all_of(
        seen, [](const Seen& s) { return test::threadRecorded(s.tid) || !test::threadAlive(s.tid); }));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::ranges::none_of(
                seen, [](const Seen& s) { return test::threadAlive(s.tid) || test::threadRecorded(s.tid); });
        },
        generousMs))
        << "the idle threads stayed";
}

// The application's pools may be asked for on any thread: the pool is the same one, and the
// application's quit still stops and joins it.
TEST(BackgroundWorkTest, AnApplicationPoolAskedForOnAnotherThreadIsTheApplications)
{
    auto gate = std::make_shared<test::WorkGate>();
    auto outcome = std::make_shared<std::atomic<int>>(0);
    BackgroundPool* fromThere = nullptr;
    std::thread asker([&] {
        fromThere = &BackgroundPool::application(ThreadNames::imageDrops, 1);
        fromThere->run([gate, outcome](std::stop_token token) {
            gate->markEntered();
            outcome->store(gate->wait(token) ? 1 : 2);
        });
    });
    asker.join();
    EXPECT_EQ(fromThere, &BackgroundPool::application(ThreadNames::imageDrops, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered(); }, generousMs));

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(outcome->load(), 2) << "stopped and waited for before the signal returned";
    EXPECT_TRUE(fromThere->isStopped());
    EXPECT_NE(&BackgroundPool::application(ThreadNames::imageDrops, 1), fromThere) << "a new one after the quit";
}

// A ThreadSanitizer build starts Qt's processes through fork() (see BackgroundWork.cpp): what
// QProcess tells of a child stays the same there, and the starting thread's locks stay seen.
TEST(ProcessStartTest, AChildsOutputAndExitCodeComeBack)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo started; exit 3")});
    ASSERT_TRUE(process.waitForFinished(generousMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("started\n"));
}

TEST(ProcessStartTest, AProgramThatIsNotThereFailsToStart)
{
    QProcess process;
    process.start(QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(process.waitForStarted(generousMs));
    EXPECT_EQ(process.error(), QProcess::FailedToStart);
}

// Under ThreadSanitizer a race report ends the test: the count is only ever touched under the
// lock, by the thread that started the process and by a pool thread.
TEST(ProcessStartTest, TheStartingThreadsLocksStaySeenAfterward)
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(process.waitForFinished(generousMs));

    constexpr int rounds = 1000;
    std::mutex mutex;
    int count = 0;
    auto countUp = [&mutex, &count] {
        for (int i = 0; i < rounds; ++i) {
            std::lock_guard lock(mutex);
            ++count;
        }
    };
    BackgroundPool pool(ThreadNames::pool, 1);
    pool.run(countUp);
    countUp();
    ASSERT_TRUE(pool.waitForDone(generousMs));
    std::lock_guard lock(mutex);
    EXPECT_EQ(count, 2 * rounds);
}

#include "BackgroundWorkTest.moc"
