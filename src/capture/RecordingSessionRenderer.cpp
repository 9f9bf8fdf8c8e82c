/*
 * Calls a tick on a dedicated thread at deadlines counted from one fixed origin, so a late tick
 * never shifts the ones after it. run() alternates between a wait that can be interrupted and a
 * tick, and nextTick() picks the following deadline. stop() raises a flag under the lock, wakes
 * the wait and joins the thread; start() goes through it first.
 */
#include "capture/RecordingSessionRenderer.h"

#include "core/ThreadNames.h"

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

RecordingSessionRenderer::Next RecordingSessionRenderer::nextTick(std::chrono::steady_clock::duration deadline,
                                                                  std::chrono::steady_clock::duration now,
                                                                  std::chrono::steady_clock::duration interval)
{
    if (deadline >= now)
        return {deadline, 0};
    // The last deadline that has passed gets the tick that runs now; the ones before it are
    // skipped.
    const int64_t skipped = (now - deadline) / interval;
    // With an interval of 16, a deadline of 100 and now at 140, skipped is 40 / 16 = 2 and the
    // deadline becomes 132, already past, so that tick runs at once.
    return {deadline + skipped * interval, skipped};
}

void RecordingSessionRenderer::run(std::function<void()> tick)
{
    ThreadNames::nameCurrentThread(ThreadNames::render);
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / ticksPerSecond));
    const auto origin = clock::now();
    clock::duration deadline{0};
    for (;;) {
        {
            std::unique_lock guard(lock_);
            // The flag is also checked before sleeping, so a stop requested during a tick is
            // noticed even though its wake-up found nobody waiting.
            if (wake_.wait_until(guard, origin + deadline, [this] { return stopping_; }))
                return;
        }
        tick();
        const Next next = nextTick(deadline + interval, clock::now() - origin, interval);
        deadline = next.deadline;
        lateTicks_ += next.skipped;
    }
}

} // namespace vantrel
