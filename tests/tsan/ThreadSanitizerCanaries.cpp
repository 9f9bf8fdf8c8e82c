// Two races that ThreadSanitizer must report in the run of scripts/sanitize (thread mode): each
// is a plain value that two threads touch with nothing ordering the two accesses, made the way
// the program hands work between its threads. They run with the run's own options,
// suppressions and event dispatcher, and link the core (and with it its hooks), so a
// suppression or a hook that hides such a race makes check-canary.sh fail.
//
//   test_tsan_canaries pool-hand-over   a pool task writes after its result was handed over;
//                                       the GUI thread reads in a later slot
//   test_tsan_canaries two-slots        a slot on a thread of its own and one on the GUI
//                                       thread write one value
//
// Each exits 0 only when the race went unreported, and 3 when it did not come about in time.

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// The shared value. Whether an access happened is told through relaxed atomics, which order
// nothing in ThreadSanitizer's eyes (nor in the memory model's). They lie apart from the value:
// TSan keeps the last few accesses of each 8 bytes, and the GUI thread's many reads of a flag
// would push the racing write out of them.
struct Shared {
    alignas(64) int value = 0;
    alignas(64) std::atomic<bool> written = false; // by the thread that is not the GUI's
    alignas(64) std::atomic<bool> guiDone = false; // the GUI thread's access is over
    alignas(64) std::atomic<bool> started = false; // runThenCallback() has returned
};

// Waits (a minute at most) for another thread's relaxed flag. The thread that is not the GUI's,
// after its access, waits here for the GUI thread's: everything it does in between (telling the
// bystander, then only relaxed loads) is all that could order the two, so what the run reports
// does not hang on how the threads happen to interleave in Qt's code.
void waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 60'000 && !flag.load(std::memory_order_relaxed); ++i)
        QThread::msleep(1);
}

// The accesses, in functions of their own so that the report names them.
__attribute__((noinline, noipa)) void writeAfterHandOver(Shared& shared)
{
    shared.value = 1;
}

__attribute__((noinline, noipa)) int readInLaterSlot(const Shared& shared)
{
    return shared.value;
}

__attribute__((noinline, noipa)) void writeInWorkerSlot(Shared& shared)
{
    shared.value = 1;
}

__attribute__((noinline, noipa)) void writeInGuiSlot(Shared& shared)
{
    shared.value = 2;
}

// A thread with an event loop that nobody waits for: after its racy write, each writer posts to
// it, as code that tells a third party it is done. Such a post orders nothing between the
// writer and the GUI thread.
struct Bystander {
    QThread thread;
    QObject object;

    Bystander()
    {
        thread.setObjectName(QStringLiteral("bystander"));
        object.moveToThread(&thread);
        thread.start();
    }
    ~Bystander()
    {
        thread.quit();
        thread.wait();
    }
    void tell()
    {
        vantrel::queueOnThreadOf(&object, [] {});
    }
};

// Runs `slot` on the GUI thread once the other thread has written, in a slot that the GUI thread
// queues for itself, then quits.
template <class Slot> void onceWritten(QObject& gui, Shared& shared, Slot slot)
{
    auto* poll = new QTimer(&gui);
    QObject::connect(poll, &QTimer::timeout, &gui, [&gui, &shared, poll, slot] {
        if (!shared.written.load(std::memory_order_relaxed))
            return;
        poll->stop();
        QMetaObject::invokeMethod(
            &gui,
            [&shared, slot] {
                slot();
                shared.guiDone.store(true, std::memory_order_relaxed);
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    });
    poll->start(5);
}

// The task's capture writes as the pool thread lets go of the task, after the result went to
// the callback; the pool thread then tells the bystander, and waits for the GUI thread.
struct WritesWhenLetGo {
    Shared* shared;
    Bystander* bystander;
    ~WritesWhenLetGo()
    {
        if (!shared)
            return;
        writeAfterHandOver(*shared);
        bystander->tell();
        shared->written.store(true, std::memory_order_relaxed);
        waitFor(shared->guiDone);
    }
    WritesWhenLetGo(Shared* s, Bystander* b) : shared(s), bystander(b) {}
    WritesWhenLetGo(WritesWhenLetGo&& other) noexcept
        : shared(std::exchange(other.shared, nullptr)), bystander(other.bystander)
    {
    }
    WritesWhenLetGo& operator=(WritesWhenLetGo&&) = delete;
};

// Runs `start` as the program starts its work: in a slot, through a call of invokeMethod()
// that runs it at once. The threads it makes are made there, so that a suppression naming a
// frame of that road (Qt's event delivery, invokeMethod) would also cover what those threads do.
template <class Start> void startFromASlot(QObject& gui, Start start)
{
    QMetaObject::invokeMethod(
        &gui, [&gui, start] { QMetaObject::invokeMethod(&gui, start, Qt::DirectConnection); }, Qt::QueuedConnection);
}

void poolHandOver(QObject& gui, Shared& shared, Bystander& bystander)
{
    static int received = 0;
    startFromASlot(gui, [&gui, &shared, &bystander] {
        static vantrel::BackgroundPool pool(vantrel::ThreadNames::pool, 1);
        // The task waits until runThenCallback() has returned, so that the pool thread holds the
        // task last and lets it go there (a task that ends first may be let go by the caller).
        pool.runThenCallback(
            [late = WritesWhenLetGo(&shared, &bystander), &shared] {
                waitFor(shared.started);
                return 7;
            },
            &gui, [](int result) { received = result; });
        shared.started.store(true, std::memory_order_relaxed);
    });
    onceWritten(gui, shared, [&shared] { std::printf("read %d after %d\n", readInLaterSlot(shared), received); });
}

void twoSlots(QObject& gui, Shared& shared, Bystander& bystander)
{
    startFromASlot(gui, [&shared, &bystander] {
        static QThread worker;
        static QObject workerObject;
        worker.setObjectName(QStringLiteral("worker"));
        workerObject.moveToThread(&worker);
        worker.start();
        vantrel::queueOnThreadOf(&workerObject, [&shared, &bystander] {
            writeInWorkerSlot(shared);
            bystander.tell();
            shared.written.store(true, std::memory_order_relaxed);
            waitFor(shared.guiDone);
        });
    });
    onceWritten(gui, shared, [&shared] { writeInGuiSlot(shared); });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "pool-hand-over") != 0 && std::strcmp(argv[1], "two-slots") != 0)) {
        std::fprintf(stderr, "usage: %s pool-hand-over|two-slots\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QObject gui;
    auto shared = std::make_unique<Shared>();
    Bystander bystander;
    if (std::strcmp(argv[1], "pool-hand-over") == 0)
        poolHandOver(gui, *shared, bystander);
    else
        twoSlots(gui, *shared, bystander);

    QTimer::singleShot(60'000, &app, [] {
        std::fprintf(stderr, "the racing accesses did not both happen within a minute\n");
        QCoreApplication::exit(3);
    });
    const int status = app.exec();
    // Left to the process's end with the threads, which no longer matter: taking them down and
    // freeing would be more accesses for TSan to order.
    (void)shared.release();
    std::fflush(stdout);
    _exit(status);
}
