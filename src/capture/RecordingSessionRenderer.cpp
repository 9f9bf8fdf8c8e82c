#include "capture/RecordingSessionRenderer.h"

#include "platform/ThreadNames.h"

#include <chrono>

namespace vantrel {

RecordingSessionRenderer::~RecordingSessionRenderer()
{
    stop();
}

void RecordingSessionRenderer::start(std::function<void()> tick)
{
    stop();
    {
        std::lock_guard guard(lock_);
        stopping_ = false;
    }
    lateTicks_ = 0;
    thread_ = std::thread([this, tick = std::move(tick)]() mutable { run(std::move(tick)); });
}

void RecordingSessionRenderer::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RecordingSessionRenderer::run(std::function<void()> tick)
{
    ThreadNames::nameCurrentThread(ThreadNames::render);
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / ticksPerSecond));
    auto deadline = clock::now();
    for (;;) {
        {
            std::unique_lock guard(lock_);
            if (wake_.wait_until(guard, deadline, [this] { return stopping_; }))
                return;
        }
        tick();
        deadline += interval;
        const auto now = clock::now();
        if (deadline <= now) {
            // Late: drop the ticks that were missed rather than running them back to back.
            const auto behind = (now - deadline) / interval + 1;
            deadline += behind * interval;
            lateTicks_ += behind;
        }
    }
}

} // namespace vantrel
