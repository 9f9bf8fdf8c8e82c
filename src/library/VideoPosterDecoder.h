#pragma once

#include "library/VideoPoster.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel {

// Makes movie posters three at a time. Each request takes one of three slots, waiting first
// in, first out when all are held; its load then runs on the time-limited work's pool under a 3 s
// limit, which also trips the load's stop token so that a hung open or read ends. The slot
// is released on every way out. Lives and is called on the main thread; the wait for a slot
// and the wait for the load are continuations on that thread, never a nested event loop.
class VideoPosterDecoder : public QObject {
public:
    // Reads one poster on a worker thread; none when the movie cannot be read.
    using Loader = std::function<std::optional<VideoPoster>(const QString& path, std::stop_token stop)>;
    // Gets the poster, or none when the request was cancelled, the movie could not be read
    // or the limit passed. Called once, on the main thread.
    using Completion = std::function<void(std::optional<VideoPoster>)>;

    static constexpr int slotCount = 3;
    static constexpr double timeLimitSec = 3.0;

    // A request's handle. cancel() may be called from any thread; it is checked before the
    // request takes its slot and again once it holds one. A request that waits for a slot
    // keeps its place: when woken it takes the slot, sees the cancellation and frees it.
    class Request {
    public:
        void cancel() { cancelled_.store(true); }
        bool isCancelled() const { return cancelled_.load(); }

    private:
        std::atomic<bool> cancelled_{false};
    };

    explicit VideoPosterDecoder(Loader loader = VideoPosters::load, Clock& clock = Clock::system(),
                                QObject* parent = nullptr);

    // The one decoder of the process, made on first use and living on the main thread.
    static VideoPosterDecoder& shared();

    // Main thread. Starts (or queues) the poster of `path`.
    std::shared_ptr<Request> decode(const QString& path, Completion onDone);
    // Decodes that hold a slot now, and requests waiting for one.
    int running() const { return running_; }
    int waiting() const { return static_cast<int>(waiting_.size()); }

private:
    void acquire(std::function<void()> start);
    void release();
    void load(const QString& path, const std::shared_ptr<Request>& request, Completion onDone);

    Loader loader_;
    Clock& clock_;
    int running_ = 0;
    std::deque<std::function<void()>> waiting_;
};

} // namespace vantrel
