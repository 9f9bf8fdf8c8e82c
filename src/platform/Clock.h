#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vantrel {

// A cancellable one-shot timer started by a Clock. Destroying the handle, or calling
// cancel(), guarantees the callback will not run afterwards.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Time and timers as seen by code that waits, debounces, repeats or times out.
// Production code uses Clock::system() (steady clock, Qt timers on the context's thread);
// tests hand in a manual clock so that nothing sleeps.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds of monotonic uptime.
    virtual double uptime() const = 0;

    // Runs `fn` once, `delaySec` from now, on the thread of `context`. The callback is
    // dropped if `context` is destroyed first or the handle is cancelled or destroyed.
    [[nodiscard]] virtual std::unique_ptr<TimerHandle> schedule(double delaySec, QObject* context,
                                                                std::function<void()> fn) = 0;

    static Clock& system();
};

} // namespace vantrel
