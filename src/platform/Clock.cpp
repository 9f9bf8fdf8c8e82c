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
        // A handle dropped while the application is being torn down (say, held by a queued
        // call that the event queue discards) must not post its deferred delete: posting
        // waits for the queue's lock, which the teardown holds. The timer goes with its
        // context or with the process.
        if (timer_ && QCoreApplication::closingDown()) {
            timer_ = nullptr;
            return;
        }
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_ = nullptr;
        }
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
