#include "core/BackgroundWork.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace vantrel {
namespace detail {

BackgroundRelay::BackgroundRelay()
{
    moveToThread(nullptr);
}

} // namespace detail

namespace {

// The application's pool, as a child of the QCoreApplication: it goes with the application.
class ApplicationPool final : public QObject {
public:
    explicit ApplicationPool(QCoreApplication* app)
        // A task that waits (a time-limited await that has given up, a slow disk) should not
        // hold up the others on a machine with two cores.
        : QObject(app), pool(std::max(4, QThread::idealThreadCount()))
    {
        setObjectName(QStringLiteral("vantrelApplicationPool"));
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { pool.stopAndJoin(); });
    }

    BackgroundPool pool;
};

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
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "BackgroundPool::application", "needs a QCoreApplication");
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "BackgroundPool::application", "call on the main thread");
    // Not an owner: the application owns the pool, and a new application makes a new one.
    static QPointer<ApplicationPool> current;
    if (current && current->pool.isStopped())
        delete current.data(); // joined already; work asked for after the quit gets a new pool
    if (!current || current->parent() != app)
        current = new ApplicationPool(app);
    return current->pool;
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
