#pragma once

#include "platform/Clock.h"

#include <map>
#include <vector>

namespace vantrel::test {

// A clock that moves only when the test says so. advance() fires due timers in time order,
// setting uptime() to each timer's due time before its callback runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}

    double uptime() const override { return now_; }
    std::unique_ptr<TimerHandle> schedule(double delaySec, QObject* context, std::function<void()> fn) override;

    void advance(double seconds);
    int pendingTimers() const;

private:
    struct Entry {
        double due;
        QPointer<QObject> context;
        std::function<void()> fn;
        bool cancelled = false;
    };
    friend class ManualTimerHandle;
    double now_;
    unsigned long nextId_ = 0;
    std::map<unsigned long, std::shared_ptr<Entry>> timers_;
};

} // namespace vantrel::test
