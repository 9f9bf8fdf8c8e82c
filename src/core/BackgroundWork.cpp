#include "core/BackgroundWork.h"

#include <QCoreApplication>
#include <QDebug>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ranges>
#include <mutex>
#include <string_view>
#include <vector>

namespace vantrel {
namespace detail {

BackgroundRelay::BackgroundRelay()
{
    moveToThread(nullptr);
}

} // namespace detail

namespace {

// QThreadPool hands a task to its thread under its own lock (see detail::handOver()). One key
// for every pool: the pool thread must take the task over before it reads anything of it, even
// which pool it came from.
const char taskQueue = 0;

// How long a pool thread with nothing to do stays for the next task.
constexpr int idleThreadStaysMs = 1000;

// The pools the application owns. A pool given a quit wait holds work that may hang on
// something outside the program (a display grab, a desktop service): past that wait, its
// threads are left to the process's exit rather than hold the quit up, and the pool is not
// destroyed (destroying it would wait for them again).
struct ApplicationPool {
    int quitWaitMs = -1;
    std::unique_ptr<BackgroundPool> pool;
};

struct ApplicationPools {
    std::mutex mutex;
    // The application the pools below belong to, told of its quit and of its end.
    QCoreApplication* app = nullptr;
    std::vector<ApplicationPool> live;
    // Stopped by a quit but kept until the application goes: a thread may still hold one.
    std::vector<std::unique_ptr<BackgroundPool>> stopped;
    // Pools whose work a quit, or their owner, gave up on, never destroyed (that would wait for
    // the work): their threads may still run when the process ends, which is then _exit()'s
    // (endOfMain()).
    std::vector<BackgroundPool*> givenUp;
};

// Never destroyed: it outlives every application.
ApplicationPools& applicationPools()
{
    static auto* pools = new ApplicationPools;
    return *pools;
}

// Stops the application's pools and waits for them (each for its quit wait at most). Called
// without the lock: a task ending may itself ask for a pool.
void stopApplicationPools(bool appGoes)
{
    ApplicationPools& pools = applicationPools();
    std::vector<ApplicationPool> live;
    std::vector<std::unique_ptr<BackgroundPool>> stopped;
    {
        std::lock_guard lock(pools.mutex);
        live = std::exchange(pools.live, {});
        if (appGoes) {
            stopped = std::exchange(pools.stopped, {});
            pools.app = nullptr;
        }
    }
    for (ApplicationPool& entry : live) {
        if (entry.quitWaitMs < 0) {
            entry.pool->stopAndJoin();
        } else {
            entry.pool->requestStop();
            if (!entry.pool->waitForDone(entry.quitWaitMs)) {
                const std::string_view name = entry.pool->name().text();
                qWarning().noquote() << "Quitting without waiting longer for"
                                     << QString::fromLatin1(name.data(), qsizetype(name.size()));
                std::lock_guard lock(pools.mutex);
                pools.givenUp.push_back(entry.pool.release());
                continue;
            }
        }
        if (!appGoes) {
            std::lock_guard lock(pools.mutex);
            pools.stopped.push_back(std::move(entry.pool));
        }
    }
}

// The pool called `name` that the application owns, made on first use (and again after a
// quit has stopped it).
BackgroundPool& applicationPool(ThreadName name, int maxThreads, int quitWaitMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "BackgroundPool", "the application's pools need a QCoreApplication");
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    if (pools.app != app) {
        pools.app = app;
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, app, [] { stopApplicationPools(false); }, Qt::DirectConnection);
        QObject::connect(app, &QObject::destroyed, [] { stopApplicationPools(true); });
    }
    for (const ApplicationPool& entry : pools.live)
        if (entry.pool->name() == name)
            return *entry.pool;
    pools.live.push_back({quitWaitMs, std::make_unique<BackgroundPool>(name, maxThreads)});
    return *pools.live.back().pool;
}

} // namespace

void BackgroundTask::cancel()
{
    if (!control_)
        return;
    control_->cancelled.store(true);
    control_->stop.request_stop();
}

bool BackgroundTask::isCancelled() const
{
    return control_ && control_->cancelled.load();
}

BackgroundPool::BackgroundPool(ThreadName name, int maxThreads) : name_(name)
{
    pool_.emplace();
    pool_->setObjectName(QString::fromLatin1(name.text().data(), qsizetype(name.text().size())));
    pool_->setMaxThreadCount(std::max(1, maxThreads));
    if (!name.longLived())
        pool_->setExpiryTimeout(idleThreadStaysMs);
}

BackgroundPool::~BackgroundPool()
{
    stopAndJoin();
    // Qt ends the pool's threads, and then frees what they allocated (an idle thread files
    // itself as expired before it ends), behind a futex of its own: ThreadSanitizer cannot see
    // that those threads are done, so it is told to look away while Qt frees their memory.
    detail::LookAway qtsOwnThreads;
    pool_.reset();
}

BackgroundPool& BackgroundPool::application()
{
    // A task that waits (a time-limited await that has given up, a slow disk) should not
    // hold up the others on a machine with two cores.
    return applicationPool(ThreadNames::pool, std::max(4, QThread::idealThreadCount()), -1);
}

BackgroundPool& BackgroundPool::application(ThreadName name, int maxThreads, int quitWaitMs)
{
    return applicationPool(name, maxThreads, quitWaitMs);
}

BackgroundPool* BackgroundPool::givenUpAtQuit(ThreadName name)
{
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    const auto found = std::ranges::find(pools.givenUp | std::views::reverse, name, &BackgroundPool::name);
    return found == pools.givenUp.rend() ? nullptr : *found;
}

void BackgroundPool::giveUp(std::unique_ptr<BackgroundPool> pool)
{
    pool->requestStop();
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    pools.givenUp.push_back(pool.release());
}

bool BackgroundPool::quitGaveUp()
{
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    return !pools.givenUp.empty();
}

int endOfMain(int code)
{
    if (!BackgroundPool::quitGaveUp())
        return code;
    // Work given up on may still be inside a library (a bus that has not answered, a lookup) and
    // come back into Qt whenever that answers: after the application object, or while the exit
    // handlers tear down Qt's statics. None of them runs.
    std::fflush(nullptr);
    _exit(code);
}

BackgroundPool& BackgroundPool::timed()
{
    return application(ThreadNames::timed, 64, BackgroundPool::quitWaitForOutsideWorkMs);
}

void BackgroundPool::requestStop()
{
    stopped_ = true;
    pool_->clear();
    stop_.request_stop();
}

void BackgroundPool::stopAndJoin()
{
    requestStop();
    pool_->waitForDone();
}

bool BackgroundPool::waitForDone(int msecs)
{
    return pool_->waitForDone(msecs);
}

void BackgroundPool::start(std::function<void(std::stop_token)> work)
{
    if (stopped_)
        return;
    std::function<void()> task = [work = std::move(work), name = name_, token = stop_.get_token()]() mutable {
        detail::takeOver(&taskQueue);
        detail::poolTaskStarts();
        // Once for each of the pool's threads (a thread serves one pool): the name stays.
        thread_local bool named = false;
        if (!named) {
            ThreadNames::nameCurrentThread(name);
            named = true;
        }
        work(token);
        // What the task holds goes here, as part of the task, rather than later in Qt's code.
        work = nullptr;
        detail::poolTaskEnds();
    };
    detail::handOver(&taskQueue);
    pool_->start(std::move(task));
}

} // namespace vantrel

#include "moc_BackgroundWork.cpp"
