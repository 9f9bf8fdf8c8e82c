#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace vantrel {
namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(double delaySec, QObject* context, std::function<void()> fn)
    {
        timer_ = new QTimer(context);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [t = timer_, fn = std::move(fn)] {
            t->deleteLater();
            fn();
        });
        timer_->start(static_cast<int>(delaySec * 1000.0 + 0.5));
    }
    ~QtTimerHandle() override { cancel(); }

    void cancel() override
    {
        if (!timer_)
            return;
        timer_->stop();
        // While the application ends, its undelivered events are destroyed under the lock that
        // posting takes: a handle dying with one of them must not post. The timer then goes
        // with its context, or with the process.
        if (!QCoreApplication::closingDown())
            timer_->deleteLater();
        timer_ = nullptr;
    }
    bool isActive() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

class SystemClock final : public Clock {
public:
    double uptime() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<TimerHandle> schedule(double delaySec, QObject* context, std::function<void()> fn) override
    {
        return std::make_unique<QtTimerHandle>(delaySec, context, std::move(fn));
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace vantrel
