#pragma once

#include "core/BackgroundWork.h"

#include <QObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace vantrel {

// Runs one operation under a time limit. The operation runs on a background pool; the
// caller's `onDone` gets, on `context`'s thread and exactly once, the first of: the
// operation's result (value or error), or the caller's `timeoutError` when the limit passes
// first. At the limit the operation's stop token is triggered so that it can give up;
// whatever it returns afterwards is dropped without touching the caller. Nothing is delivered
// once `context` is gone (the operation is then asked to stop as well).
//
// Used around the one-shot screenshot, loading a movie into the editor and decoding a
// poster; each gives the error its own area reports for a limit that passed.
namespace AsyncTimeout {

template <class T, class E> using Operation = std::function<std::expected<T, E>(std::stop_token)>;
template <class T, class E> using Completion = std::function<void(std::expected<T, E>)>;

// What the limit's timer comes from: a clock whose schedule(delaySec, context, fn) runs `fn`
// once on `context`'s thread and returns a handle that cancels it when destroyed.
template <class C>
concept TimerSource = requires(C& clock, double delaySec, QObject* context, std::function<void()> fn)
{
    clock.schedule(delaySec, context, std::move(fn));
};

namespace detail {

// The limit in seconds a timer can wait for: not a number or negative gives 0 (the limit
// has passed at once); infinite or beyond what a timer can count gives the largest delay.
double usableLimit(double seconds);

// Decides which side finishes first: the first claim wins, every later one loses.
class Once {
public:
    bool claim()
    {
        std::lock_guard guard(lock_);
        return !std::exchange(claimed_, true);
    }

private:
    std::mutex lock_;
    bool claimed_ = false;
};

} // namespace detail

// Call it on `context`'s thread. The operation runs on `pool` (the time-limited work's by default).
template <class T, class E, TimerSource C>
void run(double seconds, Operation<T, E> operation, QObject* context, Completion<T, E> onDone, E timeoutError, C& clock,
         BackgroundPool& pool = BackgroundPool::timed())
{
    using Timer = decltype(clock.schedule(0.0, context, std::function<void()>()));

    struct State {
        detail::Once once;
        std::stop_source stop;
        // Context thread only:
        QPointer<QObject> context;
        Completion<T, E> onDone;
        Timer timer;

        // Context thread: hands `outcome` to the caller once and lets go of everything that
        // thread owns, so that the state may end on the pool thread later.
        void finish(std::expected<T, E> outcome)
        {
            timer = {};
            auto done = std::move(onDone);
            const bool alive = !context.isNull();
            context.clear();
            if (alive && done)
                done(std::move(outcome));
        }
    };

    auto state = std::make_shared<State>();
    state->context = context;
    state->onDone = std::move(onDone);

    // The timer holds the state weakly: once the result has been delivered the state goes,
    // and the timer with it. When the pool starts nothing (it has stopped, as the application
    // quits), the limit decides, and the timer keeps the state until then.
    std::weak_ptr<State> weak = state;
    std::shared_ptr<State> kept = pool.isStopped() ? state : nullptr;
    state->timer = clock.schedule(detail::usableLimit(seconds), context,
                                  [weak, kept, timeoutError = std::move(timeoutError)]() mutable {
                                      auto s = weak.lock();
                                      kept.reset();
                                      if (!s || !s->once.claim())
                                          return;
                                      s->stop.request_stop();
                                      s->finish(std::unexpected(std::move(timeoutError)));
                                  });

    pool.runThenCallback(
        [state, operation = std::move(operation)](std::stop_token taskStop) -> std::optional<std::expected<T, E>> {
            // The context going, or the pool stopping, stops the operation too.
            std::stop_callback forward(taskStop, [&state] { state->stop.request_stop(); });
            auto outcome = operation(state->stop.get_token());
            if (!state->once.claim())
                return std::nullopt; // the limit passed first: this late result is dropped
            return outcome;
        },
        context,
        [state](std::optional<std::expected<T, E>> outcome) {
            if (outcome)
                state->finish(std::move(*outcome));
        });
}

} // namespace AsyncTimeout
} // namespace vantrel
