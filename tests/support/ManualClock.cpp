/*
 * Runs timers on time moved by hand: schedule() stores a shared entry under a rising id, and
 * advance() picks out the due ones and calls them directly. Handle and clock meet in the entry's
 * cancelled flag, which cancel() sets and advance() checks before each pick.
 */
#include "support/ManualClock.h"

#include <algorithm>

namespace vantrel::test {

// Holds the entry weakly, so a handle may outlive its timer; destroying the handle cancels the
// timer, so the caller must keep it.
class ManualTimerHandle final : public TimerHandle {
public:
    explicit ManualTimerHandle(std::weak_ptr<ManualClock::Entry> entry) : entry_(std::move(entry)) {}
    ~ManualTimerHandle() override { cancel(); }
    void cancel() override
    {
        if (auto e = entry_.lock())
            e->cancelled = true;
    }
    bool isActive() const override
    {
        auto e = entry_.lock();
        return e && !e->cancelled;
    }

private:
    std::weak_ptr<ManualClock::Entry> entry_;
};

std::unique_ptr<TimerHandle> ManualClock::schedule(double delaySec, QObject* context, std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>(Entry{now_ + std::max(0.0, delaySec), context, std::move(fn)});
    timers_.emplace(nextId_++, entry);
    return std::make_unique<ManualTimerHandle>(entry);
}

void ManualClock::advance(double seconds)
{
    const double target = now_ + seconds;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second->cancelled || !it->second->context) {
                it = timers_.erase(it);
                continue;
            }
            // The strict comparison keeps the lowest id among equal due times: timers due together
            // fire in the order they were scheduled.
            if (it->second->due <= target && (next == timers_.end() || it->second->due < next->second->due))
                next = it;
            ++it;
        }
        if (next == timers_.end())
            break;
        auto entry = next->second;
        // Removed before the callback, which may schedule or cancel timers itself; the rescan
        // afterwards also finds new ones due by the target.
        timers_.erase(next);
        now_ = std::max(now_, entry->due);
        entry->cancelled = true; // fired: the handle reports inactive
        entry->fn();
    }
    now_ = target;
}

int ManualClock::pendingTimers() const
{
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                          [](const auto& kv) { return !kv.second->cancelled && kv.second->context; }));
}

} // namespace vantrel::test
