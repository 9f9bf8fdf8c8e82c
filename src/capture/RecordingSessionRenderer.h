#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel {

// The render loop of a recording: a thread of its own ("vt-render") that calls
// its tick every 1/60 s on the steady clock. Ticks that run late never pile up: when the loop
// wakes or finishes a tick past one or more deadlines, it runs one tick at once for all of
// them (a wake-up a few milliseconds late still gets its frame) and drops the rest; then it
// keeps to the 1/60 s grid again. Ticks never overlap and never wait for the main thread.
//
// stop() returns only once no tick runs or will run, so what the ticks write to can be
// finished safely afterwards.
class RecordingSessionRenderer {
public:
    static constexpr int ticksPerSecond = 60;

    RecordingSessionRenderer() = default;
    ~RecordingSessionRenderer();
    RecordingSessionRenderer(const RecordingSessionRenderer&) = delete;
    RecordingSessionRenderer& operator=(const RecordingSessionRenderer&) = delete;

    // Starts ticking at once (the first tick runs right away). A loop still running is
    // stopped first.
    void start(std::function<void()> tick);
    // Stops and waits for a running tick to end. Without a loop it returns at once.
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    // Deadlines skipped since the last start because a tick ran past them. Final once
    // stop() has returned.
    int64_t lateTicks() const { return lateTicks_; }

    // After a tick: `deadline` is the next one on the grid, `now` the time the tick ended.
    // When the deadline has passed, the next tick runs at once for it and for every later
    // deadline that has passed as well (`skipped` of them), and the one after goes back to
    // the grid.
    struct Next {
        std::chrono::steady_clock::duration deadline;
        int64_t skipped = 0;
    };
    static Next nextTick(std::chrono::steady_clock::duration deadline, std::chrono::steady_clock::duration now,
                         std::chrono::steady_clock::duration interval);

private:
    void run(std::function<void()> tick);

    std::thread thread_;
    std::mutex lock_; // guards stopping_
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<int64_t> lateTicks_{0};
};

} // namespace vantrel
