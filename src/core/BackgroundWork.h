#pragma once

#include "core/ThreadNames.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vantrel {

// The one way to work off the GUI thread.
//
// A BackgroundPool owns its threads. runThenCallback() runs a task on one of them and hands
// the task's result to a callback on the thread of a context object, but only while that
// object lives: the callback is dropped, never run, once the context is gone. Once the task
// has ended, the callback and what it holds are let go on the context's thread, whether it
// ran or was dropped, as long as the context lives to take them. A task that
// cares can take a std::stop_token, which is requested when its context goes, when its
// BackgroundTask handle is cancelled and when the pool stops; it may then give up early, and
// in all three cases its callback is dropped.
//
// A pool is stopped and joined when its owner destroys it (tasks not started yet are
// dropped, running ones are waited for). Code without an owner of its own (free functions,
// the time-limited await, the PNG and GIF encoders) uses application(), pools the
// QCoreApplication owns and that are joined when the application quits: no detached threads,
// no pools that outlive main(). Every pool's threads carry a name from ThreadNames, and end a
// second after their work runs out unless the name is a long-lived one.
class BackgroundTask;

namespace detail {

// Wakes a finished task's context on its own thread. It has no thread of its own (it never
// receives an event), so the pool thread that emits it may also delete it; the queued
// connection to the context is dropped by Qt as the context goes. The signal carries nothing:
// the task's result waits in the task's state under a mutex of ours, so that the hand-over
// is one that ThreadSanitizer sees whole, not a copy Qt makes inside the emit.
class BackgroundRelay final : public QObject {
    Q_OBJECT

public:
    BackgroundRelay();

signals:
    void finished();
};

// Tell ThreadSanitizer of a hand-over through Qt (a queued signal, a thread pool's queue)
// whose lock, a futex of Qt's own, it cannot see: what one thread wrote before handOver(key)
// is seen by another after its takeOver(key). Nothing outside a ThreadSanitizer build, where
// core/tsan/ThreadSanitizerHooks.cpp defines them.
#if defined(__SANITIZE_THREAD__)
void handOver(const void* key);
void takeOver(const void* key);
// handOver() of what this thread wrote to the next event that `receiver`'s thread delivers, for
// a call posted there (see ThreadSanitizerHooks.cpp).
void handOverPostedEvents(const QObject* receiver);
// A pool thread starts and ends one of our tasks: between two, it runs only Qt's own code.
void poolTaskStarts();
void poolTaskEnds();
#else
inline void handOver(const void*) {}
inline void takeOver(const void*) {}
inline void handOverPostedEvents(const QObject*) {}
inline void poolTaskStarts() {}
inline void poolTaskEnds() {}
#endif

// While one lives, ThreadSanitizer looks away from this thread's reads and writes (its
// hand-overs still count). For a call into Qt that touches only Qt's own data under a lock of
// Qt's, which TSan cannot see. Nothing outside a ThreadSanitizer build.
class LookAway {
public:
#if defined(__SANITIZE_THREAD__)
    LookAway();
    ~LookAway();
#else
    LookAway() {}
    ~LookAway() {}
#endif
    LookAway(const LookAway&) = delete;
    LookAway& operator=(const LookAway&) = delete;
};

// What a task and its handle share.
struct BackgroundControl {
    std::stop_source stop;
    std::atomic<bool> cancelled = false;
};

template <class Task> constexpr bool takesStopToken = std::invocable<Task&, std::stop_token>;

template <class Task> struct TaskResultOf {
    using type = std::invoke_result_t<Task&>;
};
template <class Task>
requires takesStopToken<Task>
struct TaskResultOf<Task> {
    using type = std::invoke_result_t<Task&, std::stop_token>;
};
template <class Task> using TaskResult = typename TaskResultOf<Task>::type;

template <class Task> TaskResult<Task> invokeTask(Task& task, std::stop_token token)
{
    if constexpr (takesStopToken<Task>)
        return std::invoke(task, std::move(token));
    else
        return std::invoke(task);
}

} // namespace detail

// A handle on one task started by runThenCallback(). Cancelling asks the task to stop and
// drops its callback; call it on the context's thread. An empty handle cancels nothing.
class BackgroundTask {
public:
    BackgroundTask() = default;

    void cancel();
    bool isCancelled() const;

private:
    friend class BackgroundPool;
    explicit BackgroundTask(std::shared_ptr<detail::BackgroundControl> control) : control_(std::move(control)) {}

    std::shared_ptr<detail::BackgroundControl> control_;
};

class BackgroundPool {
public:
    // At most `maxThreads` tasks at once, on threads called `name`. A thread left idle ends
    // after a second, unless the name is one of the long-lived ones.
    explicit BackgroundPool(ThreadName name, int maxThreads = QThread::idealThreadCount());
    ~BackgroundPool();

    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    ThreadName name() const { return name_; }

    // The application's shared pool, owned by the QCoreApplication (which must exist) and
    // stopped and joined as it quits or goes. Any thread.
    static BackgroundPool& application();
    // The application's pool called `name`, made on first use with `maxThreads` (one thread
    // for work without an owner that must finish in the order it was asked for). Owned and
    // joined like application(); with a `quitWaitMs` of 0 or more, the quit waits that long
    // for work that may hang on something outside the program and then leaves its threads to
    // the process's exit. Any thread: a pool stopped by a quit stays valid (it starts nothing)
    // until the application goes, and the next call makes a new one.
    static BackgroundPool& application(ThreadName name, int maxThreads, int quitWaitMs = -1);
    // The quit wait of work that may hang on something outside the program (a display grab, a
    // desktop service, a mount).
    static constexpr int quitWaitForOutsideWorkMs = 2000;
    // The application's pool called `name` whose work the last quit stopped waiting for, or
    // null. It lives on until the process ends, and so do its threads: wait on it, not on a
    // new pool of that name, for that work to end. Any thread.
    static BackgroundPool* givenUpAtQuit(ThreadName name);
    // Whether a quit, or an owner with giveUp(), stopped waiting for any pool's work (see
    // endOfMain()). Any thread.
    static bool quitGaveUp();
    // Takes a pool whose owner stops waiting for its work (a lookup that outlasts its
    // deadline): the pool starts nothing more and is never destroyed (that would wait for
    // the work), and the end of main() goes through _exit(), as after a quit that gave up.
    // Any thread; needs no application.
    static void giveUp(std::unique_ptr<BackgroundPool> pool);
    // The pool of time-limited work (the time-limited await): a thread for each operation, so
    // none waits behind another for its limit to pass, and a quit that waits 2 s at most for
    // one that hangs.
    static BackgroundPool& timed();

    // Runs `task` (`R()` or `R(std::stop_token)`) on the pool; `callback` (`void(R)`, or
    // `void()` when R is void) runs afterwards on `context`'s thread, only while `context`
    // lives. Call it on `context`'s thread. A null context runs nothing.
    template <class Task, class Callback>
    BackgroundTask runThenCallback(Task task, QObject* context, Callback callback);

    // Runs `task` on the pool with nothing to come back to; the pool's stop still joins it.
    template <class Task> void run(Task task);

    // Drops the tasks that have not started, asks the running ones to stop and waits for them;
    // afterwards the pool starts nothing. The destructor does this.
    void stopAndJoin();
    // The same without the wait.
    void requestStop();
    bool isStopped() const { return stopped_.load(); }

    // Waits until no task is running or queued; false when `msecs` ran out first.
    bool waitForDone(int msecs = -1);

private:
    void start(std::function<void(std::stop_token)> work);

    ThreadName name_;
    // Made in the constructor and let go in the destructor's body (see there).
    std::optional<QThreadPool> pool_;
    // Requested by stopAndJoin(); every task's own stop follows it.
    std::stop_source stop_;
    std::atomic<bool> stopped_ = false;
};

// The last step of main(), after every object of main() has gone: returns `code` for main()
// to return, or, when a quit or an owner stopped waiting for work that may still be running
// (BackgroundPool::quitGaveUp()), ends the
// process here with _exit(code), so that no exit handler or static destructor runs while that
// work may come back into Qt. Whatever must reach the disk is written before this.
int endOfMain(int code);

// Shorthand for the application's pool.
template <class Task, class Callback> BackgroundTask runThenCallback(Task task, QObject* context, Callback callback)
{
    return BackgroundPool::application().runThenCallback(std::move(task), context, std::move(callback));
}

// Queues `call` (`void()`) to run on `context`'s thread, from a thread of ours that is not the
// context's and keeps running (a decoder's, a tap's): what this thread did before the call is
// seen there when `call` runs. Nothing runs once the context is gone.
template <class Call> void queueOnThreadOf(QObject* context, Call call)
{
    // The context's thread may take the call before this thread wakes it, which is where a
    // ThreadSanitizer build tells of every other post: the hand-over is told first, and what
    // Qt's inline code then writes of the call, on its way into Qt's list, is not looked at.
    detail::handOverPostedEvents(context);
    detail::LookAway qtsOwnList;
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

template <class Task, class Callback>
BackgroundTask BackgroundPool::runThenCallback(Task task, QObject* context, Callback callback)
{
    using Result = detail::TaskResult<Task>;
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    if (!context || stopped_)
        return {};

    struct Shared {
        detail::BackgroundControl control;
        // The hand-over between the pool thread and the context's: the pool thread leaves the
        // result here before it wakes the context, the slot on the context's thread takes it.
        std::mutex mutex;
        std::optional<Stored> result;
        // Taken out and let go on the context's thread once the relay fires, so that what
        // the callback holds (an owner of the context, say) goes there too.
        std::unique_ptr<Callback> callback;
    };
    auto shared = std::make_shared<Shared>();
    shared->callback = std::make_unique<Callback>(std::move(callback));
    std::shared_ptr<detail::BackgroundControl> control(shared, &shared->control);

    auto relay = std::make_shared<detail::BackgroundRelay>();
    QObject::connect(
        relay.get(), &detail::BackgroundRelay::finished, context,
        [shared] {
            // What the slot reads of its own connection (this capture) and of the task's state
            // it reads under the lock: the pool thread takes the same lock before it lets go of
            // the relay, and with it, maybe, of this connection.
            Shared& state = *shared;
            std::unique_ptr<Callback> taken;
            std::optional<Stored> result;
            bool stopped = false;
            {
                std::lock_guard lock(state.mutex);
                taken = std::move(state.callback);
                result = std::exchange(state.result, std::nullopt);
                stopped = state.control.stop.stop_requested();
            }
            // A task asked to stop may have given up half-way: its result is not delivered.
            if (stopped || !result || !taken)
                return;
            if constexpr (std::is_void_v<Result>)
                std::invoke(*taken);
            else
                std::invoke(*taken, std::move(*result));
        },
        Qt::QueuedConnection);
    // The context going asks the task to stop; the relay going first ends this watch. Like the
    // slot above, it reads its capture under the lock before the pool thread may free it.
    QObject::connect(
        context, &QObject::destroyed, relay.get(),
        [shared] {
            Shared& state = *shared;
            std::stop_source stop;
            {
                std::lock_guard lock(state.mutex);
                stop = state.control.stop;
            }
            stop.request_stop();
        },
        Qt::DirectConnection);

    // Held by pointer so that a task that can only be moved still fits a std::function.
    auto held = std::make_shared<Task>(std::move(task));
    start([shared, relay, held](std::stop_token poolStop) mutable {
        // The pool's stop reaches the task through the task's own stop source.
        std::stop_callback forward(poolStop, [&shared] { shared->control.stop.request_stop(); });
        std::optional<Stored> result;
        if constexpr (std::is_void_v<Result>) {
            detail::invokeTask(*held, shared->control.stop.get_token());
            result.emplace(true);
        } else {
            result.emplace(detail::invokeTask(*held, shared->control.stop.get_token()));
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
        }
        {
            // The emit only queues a call on the context's thread's list of posted events,
            // which every thread posting there grows under Qt's lock; what the call carries
            // of ours waits above, under our own.
            detail::LookAway qtsOwnList;
            emit relay->finished();
        }
        // Once the slot (or the context's watch) has run, this may be the last hold on its
        // connection; letting go under the lock orders the free after what the slot read.
        std::lock_guard lock(shared->mutex);
        // Qt unhooks the context's watch there and asks the context, which may be going on its
        // own thread just then, for its meta-object, under a lock of Qt's. The task's state
        // outlives this (this lambda holds it).
        detail::LookAway qtsOwnUnhooking;
        relay.reset();
    });
    return BackgroundTask(std::move(control));
}

template <class Task> void BackgroundPool::run(Task task)
{
    auto held = std::make_shared<Task>(std::move(task));
    start([held](std::stop_token token) { detail::invokeTask(*held, std::move(token)); });
}

} // namespace vantrel
