#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vantrel::test {

// Holds a background task until the test lets it go or the task's stop is requested.
class WorkGate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // True when opened, false when `token` asked to stop first.
    bool wait(std::stop_token token)
    {
        // Registered before the lock is taken: a stop already requested runs the callback here.
        std::stop_callback wake(token, [this] {
            std::lock_guard inner(mutex_);
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_ || token.stop_requested(); });
        return open_;
    }
    void markEntered() { entered_.store(true); }
    bool entered() const { return entered_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::atomic<bool> entered_ = false;
};

} // namespace vantrel::test
