#include "core/BackgroundWork.h"

#include <QCoreApplication>

#include <algorithm>

namespace vantrel {
namespace detail {

BackgroundRelay::BackgroundRelay()
{
    moveToThread(nullptr);
}

} // namespace detail

namespace {

// One of the application's pools, as a child of the QCoreApplication: it goes with the
// application, and is stopped and joined as the application quits.
class ApplicationPool final : public QObject {
public:
    ApplicationPool(QCoreApplication* app, const QString& name, int maxThreads, std::function<void()> threadSetup)
        : QObject(app), pool(maxThreads, std::move(threadSetup))
    {
        setObjectName(name);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { pool.stopAndJoin(); });
    }

    BackgroundPool pool;
};

// The pool called `name` that the application owns, made on first use (and again after a
// quit has stopped it). Main thread only.
BackgroundPool& applicationPool(const QString& name, int maxThreads, std::function<void()> threadSetup)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "BackgroundPool", "the application's pools need a QCoreApplication");
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "BackgroundPool", "call on the main thread");
    for (QObject* child : app->children()) {
        auto* found = dynamic_cast<ApplicationPool*>(child);
        if (!found || found->objectName() != name)
            continue;
        if (!found->pool.isStopped())
            return found->pool;
        delete found; // joined already: work asked for after the quit gets a new pool
        break;
    }
    return (new ApplicationPool(app, name, maxThreads, std::move(threadSetup)))->pool;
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
    return applicationPool(QStringLiteral("vantrel.pool"), std::max(4, QThread::idealThreadCount()), {});
}

BackgroundPool& BackgroundPool::application(const QString& name, int maxThreads, std::function<void()> threadSetup)
{
    return applicationPool(QStringLiteral("vantrel.pool.") + name, maxThreads, std::move(threadSetup));
}

void BackgroundPool::stopAndJoin()
{
    stopped_ = true;
    pool_.clear();
    stop_.request_stop();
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
