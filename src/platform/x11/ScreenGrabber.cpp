/*
 * Runs a timed grab loop on its own thread and hands the pictures to a callback. start() makes the
 * frame source first, so a setup failure comes back as an error before there is a thread. After
 * that the source is used by run() alone until stop() has joined the thread and can release it.
 * Both handlers run on the grab thread. stopping_ is the one flag the two sides share, guarded by
 * mutex_ and signalled through wake_.
 */
#include "platform/ScreenGrabber.h"

#include "platform/PlatformLog.h"
#include "core/ThreadNames.h"
#include "platform/x11/X11FrameSource.h"

#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantrel {
namespace {

constexpr int ringCapacity = 6;

} // namespace

class ScreenGrabber::Impl {
public:
    // A rate of 0 or less counts as 1 frame per second, which keeps the division valid; 25 gives
    // an interval of about 40 ms. The clock is kept by reference and must outlive the thread.
    Impl(std::unique_ptr<x11::X11FrameSource> source, int framesPerSecond, FrameHandler onFrame, StopHandler onStop,
         Clock& clock)
        : source_(std::move(source)),
          interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(1.0 / std::max(1, framesPerSecond)))),
          onFrame_(std::move(onFrame)),
          onStop_(std::move(onStop)),
          clock_(clock)
    {
    }

    ~Impl() { stop(); }

    void begin()
    {
        thread_ = std::thread([this] {
            ThreadNames::nameCurrentThread(ThreadNames::grab);
            run();
        });
    }

    // May be called again: the second call finds nothing to join or release. It must not be called
    // from a handler, because the grab thread would then be joining itself.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        source_.reset();
    }

private:
    void run()
    {
        using Steady = std::chrono::steady_clock;
        auto next = Steady::now();
        bool warnedBusy = false;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            // Read before the grab, so the time the grab takes does not make the picture look
            // newer than it is.
            const double takenAt = clock_.uptime();
            auto frame = source_->grab();
            if (frame) {
                warnedBusy = false;
                if (onFrame_)
                    onFrame_(TimedFrame{std::move(*frame), takenAt});
            } else if (frame.error().fatal) {
                qCWarning(lcCapture).noquote() << "[ScreenGrabber] screen capture stopped:" << frame.error().message;
                if (onStop_)
                    onStop_(frame.error().message);
                // No more grabs after a fatal error, but the thread stays until stop() wakes it
                // and joins it as usual.
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_; });
                return;
            } else if (!warnedBusy) {
                warnedBusy = true;
                qCDebug(lcCapture).noquote() << "[ScreenGrabber] skipped one grab:" << frame.error().message;
            }

            // Steps from the planned time, not from the end of the grab, so short delays do not
            // add up. With a 100 ms interval, a grab of 30 ms leaves a wait of 70 ms; one of 250
            // ms moves the plan to now and the next grab follows at once.
            next += interval_;
            const auto now = Steady::now();
            if (next < now)
                next = now; // running late: no burst to catch up
            std::unique_lock lock(mutex_);
            // The predicate is tested under the lock before sleeping, so a stop() that came during
            // the grab is not missed.
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
    }

    std::unique_ptr<x11::X11FrameSource> source_;
    const std::chrono::steady_clock::duration interval_;
    FrameHandler onFrame_;
    StopHandler onStop_;
    Clock& clock_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

std::expected<std::unique_ptr<ScreenGrabber>, QString> ScreenGrabber::start(const GrabRequest& request,
                                                                            int framesPerSecond, FrameHandler onFrame,
                                                                            StopHandler onStop, Clock& clock)
{
    auto source = x11::X11FrameSource::create(request, ringCapacity);
    if (!source)
        return std::unexpected(source.error());
    auto impl = std::make_unique<Impl>(std::move(*source), framesPerSecond, std::move(onFrame), std::move(onStop),
                                       clock);
    // Started after construction is complete; the Impl stays at its heap address, so the pointer
    // held by the thread remains valid when impl moves.
    impl->begin();
    return std::unique_ptr<ScreenGrabber>(new ScreenGrabber(std::move(impl)));
}

ScreenGrabber::ScreenGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ScreenGrabber::~ScreenGrabber() = default;

void ScreenGrabber::stop()
{
    impl_->stop();
}

} // namespace vantrel
