/*
 * Hands each frame request to a single worker thread and waits there for the finished picture.
 * compose() queues a job and blocks on its future, run() takes jobs from the front of the queue,
 * and render() takes an output buffer, brings the renderer's cached images up to date and draws
 * the layers. The queue is shared under the mutex, while the renderer, the loaded style and the
 * pool belong to the worker alone and need no lock.
 */
#include "export/backdrop/BackdropCompositor.h"

#include "export/ExportLogLines.h"
#include "export/geometry/BackdropInstruction.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <future>

namespace vantrel {
namespace {

// A category of its own, so these messages can be filtered apart from those of the export run.
Q_LOGGING_CATEGORY(lcBackdropCompositor, "compositor")

} // namespace

QString description(CompositorError error)
{
    switch (error) {
    case CompositorError::unexpectedInstruction:
        //: Video compositor error
        return QCoreApplication::translate("BackdropCompositor",
                                           "The timeline handed the renderer an unexpected instruction.");
    case CompositorError::cannotRenderFrame:
        //: Video compositor error
        return QCoreApplication::translate("BackdropCompositor", "Could not render a frame of the background.");
    }
    return {};
}

// The thread starts here, in the initialiser list. It is the last member, so the queue, mutex and
// renderer that run() uses already exist.
BackdropCompositor::BackdropCompositor()
    : renderer_(BackdropStyle::defaultStyle()), thread_([this](std::stop_token stop) { run(stop); })
{
}

BackdropCompositor::~BackdropCompositor()
{
    // Work already asked for still runs (its callers wait for it) before the thread ends.
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Each call makes a separate compositor, with its own thread, renderer and buffer pool.
std::function<std::unique_ptr<media::VideoCompositor>()> BackdropCompositor::factory()
{
    return [] { return std::make_unique<BackdropCompositor>(); };
}

void BackdropCompositor::run(const std::stop_token& stop)
{
    ThreadNames::nameCurrentThread(ThreadNames::backdrop);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !work_.empty() || stop.stop_requested(); });
            // Reached with an empty queue only after a stop request. While jobs remain, the loop
            // keeps taking them even if a stop was asked for, so no caller is left waiting on its
            // future.
            if (work_.empty())
                return;
            // The job is moved out and the lock released before it runs, so others can queue work
            // while a frame is drawn.
            job = std::move(work_.front());
            work_.pop_front();
        }
        job();
    }
}

// Must not be called on the compositor's own thread: it would wait for a job that only that thread
// can run.
std::expected<PixelBufferRef, media::MediaError> BackdropCompositor::compose(const media::CompositorRequest& request)
{
    std::promise<std::expected<PixelBufferRef, CompositorError>> promise;
    auto result = promise.get_future();
    {
        std::lock_guard lock(mutex_);
        // Capturing the request and the promise by reference works because compose() stays in
        // result.get() until the job has set a value.
        work_.emplace_back([this, &request, &promise] {
            // A null instruction also casts to null and fails the same way.
            const auto* instruction = dynamic_cast<const BackdropInstruction*>(request.instruction.get());
            if (!instruction)
                promise.set_value(std::unexpected(CompositorError::unexpectedInstruction));
            else
                promise.set_value(render(*instruction, request));
        });
    }
    wake_.notify_one();
    auto frame = result.get();
    // Both kinds of failure carry the same code; only the message tells them apart.
    if (!frame)
        return std::unexpected(media::MediaError{description(frame.error()), -EINVAL}); // AVERROR(EINVAL)
    return std::move(*frame);
}

// Queues the work and returns without waiting, so the memory is freed after the frames asked for
// earlier.
void BackdropCompositor::releaseSpareMemory()
{
    {
        std::lock_guard lock(mutex_);
        work_.emplace_back([this] {
            if (pool_)
                pool_->releaseFree();
        });
    }
    wake_.notify_one();
}

PixelBufferRef BackdropCompositor::takeBuffer(QSize size)
{
    // The pool serves one frame size. The old pool is let go before the new one is made, and if
    // that fails pool_ stays null, so the next frame tries again.
    if (!pool_ || pool_->width() != size.width() || pool_->height() != size.height()) {
        pool_.reset();
        auto made = PixelBufferPool::create(size.width(), size.height(), maxBuffersInUse);
        if (!made)
            return nullptr;
        pool_ = std::move(*made);
    }
    return pool_->acquire();
}

std::expected<PixelBufferRef, CompositorError> BackdropCompositor::render(const BackdropInstruction& instruction,
                                                                          const media::CompositorRequest& request)
{
    const QSize size = request.renderSize;
    PixelBufferRef out = size.width() > 0 && size.height() > 0 ? takeBuffer(size) : nullptr;
    if (!out) {
        qCCritical(lcBackdropCompositor, ExportLogLines::noPixelBuffer);
        return std::unexpected(CompositorError::cannotRenderFrame);
    }
    // Compares the style as handed over, before sanitising. update() has to come before
    // rebuildIfNeeded(), because it clears the cached size that the rebuild checks.
    if (!loadedStyle_ || *loadedStyle_ != instruction.backdrop()) {
        renderer_.update(instruction.backdrop());
        loadedStyle_ = instruction.backdrop();
    }
    renderer_.rebuildIfNeeded(size);

    // With the backdrop off the content rectangle is the whole frame: the layers are drawn
    // over black exactly as an instruction without a backdrop draws them.
    if (!renderer_.style().enabled) {
        media::drawLayersOverBlack(request, *out);
        return out;
    }
    // The layers' placements in the frame, moved into the content rectangle.
    const QRectF content = renderer_.cachedContentRect();
    // Factors apply from left to right: scale, then move. For a 1920×1080 frame and a 1536×864
    // content rectangle at (192, 108), the scale is 0.8 and the point (0, 0) lands on (192, 108).
    const QTransform fit = QTransform::fromScale(content.width() / size.width(), content.height() / size.height())
                           * QTransform::fromTranslate(content.x(), content.y());
    std::vector<BackdropPicture> pictures;
    // The instruction's order is the drawing order, so a later layer covers an earlier one. A
    // layer without a source frame is left out; if none has one, the background alone is drawn.
    for (const BackdropLayer& layer : instruction.layers()) {
        PixelBufferRef frame = request.sourceFrame(layer.trackID);
        if (frame)
            pictures.push_back({std::move(frame), request.placement(layer.trackID, layer.transform) * fit});
    }
    if (!renderer_.compose(pictures, *out)) {
        // No backplate (its memory could not be had): the pictures over black.
        media::drawLayersOverBlack(request, *out);
    }
    return out;
}

} // namespace vantrel
