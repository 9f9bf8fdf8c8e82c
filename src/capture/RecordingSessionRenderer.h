#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel {

// The render loop of a recording: a thread of its own ("vt-render") that calls
// its tick every 1/60 s on the steady clock. A tick that runs late never piles up: the
// ticks it missed are dropped and the next one waits for the following deadline. Ticks never
// overlap and never wait for the main thread.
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

private:
    void run(std::function<void()> tick);

    std::thread thread_;
    std::mutex lock_; // guards stopping_
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<int64_t> lateTicks_{0};
};

} // namespace vantrel
