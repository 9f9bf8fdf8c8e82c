#pragma once

#include "capture/CaptureError.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vantrel {

// Runs one operation under a time limit. The operation runs on a thread of its own; the
// caller's `onDone` gets, on the main thread and exactly once, the first of: the
// operation's result (value or error), or CaptureError::timeout ("Capture took too long
// and was cancelled. Try again.") when the limit passes first. At the limit the operation's
// stop token is triggered so that it can give up; whatever it returns afterwards is dropped
// without touching the caller. Nothing is delivered once `context` is gone.
//
// Used around the one-shot screenshot, loading a movie into the editor and decoding a
// poster. The error type E must be constructible from a CaptureError.
namespace AsyncTimeout {

template <class T, class E> using Operation = std::function<std::expected<T, E>(std::stop_token)>;
template <class T, class E> using Completion = std::function<void(std::expected<T, E>)>;

namespace detail {

// The limit in seconds a timer can wait for: not a number or negative gives 0 (the limit
// has passed at once); infinite or beyond what a timer can count gives the largest delay.
double usableLimit(double seconds);
// Runs `fn` on the main thread later; dropped when the application is gone.
void postToMain(std::function<void()> fn);
// Runs `fn` on a new detached thread; false when no thread could be started.
bool launch(std::function<void()> fn);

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

// Must be called on the main thread; `context` lives there.
template <class T, class E>
void run(double seconds, Operation<T, E> operation, QObject* context, Completion<T, E> onDone,
         Clock& clock = Clock::system())
{
    static_assert(std::is_constructible_v<E, CaptureError>, "the error type must be constructible from a CaptureError");

    struct State {
        detail::Once once;
        std::stop_source stop;
        std::optional<std::expected<T, E>> result; // written by the work thread before delivery
        // Main thread only:
        QPointer<QObject> context;
        Completion<T, E> onDone;
        std::unique_ptr<TimerHandle> timer;

        // Main thread: hands `outcome` to the caller once and lets go of everything the
        // main thread owns, so that the state may end on the work thread later.
        void finish(std::expected<T, E> outcome)
        {
            timer.reset();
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
    // and the timer with it.
    std::weak_ptr<State> weak = state;
    state->timer = clock.schedule(detail::usableLimit(seconds), context, [weak] {
        auto s = weak.lock();
        if (!s || !s->once.claim())
            return;
        s->stop.request_stop();
        s->finish(std::unexpected(E(CaptureError::timeout)));
    });

    detail::launch([state, operation = std::move(operation)]() mutable {
        auto outcome = operation(state->stop.get_token());
        if (!state->once.claim())
            return; // the limit passed first: this late result is dropped
        state->result.emplace(std::move(outcome));
        detail::postToMain([state] { state->finish(std::move(*state->result)); });
    });
    // When no thread can be started the operation never runs and the limit decides.
}

} // namespace AsyncTimeout
} // namespace vantrel
