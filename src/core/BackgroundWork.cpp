#include "core/BackgroundWork.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <memory>

namespace vantrel {
namespace detail {

BackgroundRelay::BackgroundRelay()
{
    moveToThread(nullptr);
}

} // namespace detail

namespace {

// How long a quit waits for work that may hang outside the program.
constexpr int quitWaitForOutsideWorkMs = 2000;

// One of the application's pools, as a child of the QCoreApplication: it goes with the
// application, and is stopped and joined as the application quits. A pool given a quit wait
// holds work that may hang on something outside the program (a display grab, a desktop
// service): past that wait, its threads are left to the process's exit rather than hold the
// quit up, and the pool is not destroyed (destroying it would wait for them again).
class ApplicationPool final : public QObject {
public:
    ApplicationPool(QCoreApplication* app, const QString& name, int maxThreads, std::function<void()> threadSetup,
                    int quitWaitMs)
        : QObject(app), pool_(new BackgroundPool(maxThreads, std::move(threadSetup)))
    {
        setObjectName(name);
        connect(app, &QCoreApplication::aboutToQuit, this, [this, quitWaitMs] {
            if (quitWaitMs < 0) {
                pool_->stopAndJoin();
                return;
            }
            pool_->requestStop();
            if (!pool_->waitForDone(quitWaitMs)) {
                qWarning().noquote() << "Quitting without waiting longer for" << objectName();
                pool_.release(); // its threads end with the process
            }
        });
    }

    // Null once a quit has left it to the process's exit.
    BackgroundPool* pool() const { return pool_.get(); }

private:
    std::unique_ptr<BackgroundPool> pool_;
};

// The pool called `name` that the application owns, made on first use (and again after a
// quit has stopped it). Main thread only.
BackgroundPool& applicationPool(const QString& name, int maxThreads, std::function<void()> threadSetup, int quitWaitMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "BackgroundPool", "the application's pools need a QCoreApplication");
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "BackgroundPool", "call on the main thread");
    for (QObject* child : app->children()) {
        auto* found = dynamic_cast<ApplicationPool*>(child);
        if (!found || found->objectName() != name)
            continue;
        if (found->pool() && !found->pool()->isStopped())
            return *found->pool();
        delete found; // stopped already: work asked for after the quit gets a new pool
        break;
    }
    return *(new ApplicationPool(app, name, maxThreads, std::move(threadSetup), quitWaitMs))->pool();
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

BackgroundPool::BackgroundPool(int maxThreads, std::function<void()> threadSetup) : threadSetup_(std::move(threadSetup))
{
    pool_.setMaxThreadCount(std::max(1, maxThreads));
}

BackgroundPool::~BackgroundPool()
{
    stopAndJoin();
}

BackgroundPool& BackgroundPool::application()
{
    // A task that waits (a time-limited await that has given up, a slow disk) should not
    // hold up the others on a machine with two cores.
    return applicationPool(QStringLiteral("vantrel.pool"), std::max(4, QThread::idealThreadCount()), {}, -1);
}

BackgroundPool& BackgroundPool::application(const QString& name, int maxThreads, std::function<void()> threadSetup,
                                            int quitWaitMs)
{
    return applicationPool(QStringLiteral("vantrel.pool.") + name, maxThreads, std::move(threadSetup), quitWaitMs);
}

BackgroundPool& BackgroundPool::timed()
{
    return application(QStringLiteral("timed"), 64, {}, quitWaitForOutsideWorkMs);
}

void BackgroundPool::requestStop()
{
    stopped_ = true;
    pool_.clear();
    stop_.request_stop();
}

void BackgroundPool::stopAndJoin()
{
    requestStop();
    pool_.waitForDone();
}

bool BackgroundPool::waitForDone(int msecs)
{
    return pool_.waitForDone(msecs);
}

void BackgroundPool::start(std::function<void(std::stop_token)> work)
{
    if (stopped_)
        return;
    pool_.start([work = std::move(work), setup = threadSetup_, token = stop_.get_token()] {
        if (setup)
            setup();
        work(token);
    });
}

} // namespace vantrel
