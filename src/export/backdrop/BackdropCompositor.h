#pragma once

#include "export/backdrop/BackdropRenderer.h"
#include "platform/PixelBufferPool.h"
#include "platform/media/VideoComposition.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vantrel {

class BackdropInstruction;

// Why the backdrop compositor failed a frame.
enum class CompositorError {
    unexpectedInstruction,
    cannotRenderFrame,
};

QString description(CompositorError error);

// Draws every frame of a video composition whose instructions carry a backdrop: the
// instruction's layers placed into the content rectangle, rounded and laid over the
// background and its shadow (BackdropRenderer); with the backdrop off, the layers drawn over
// black as any instruction's are. Frames come in opaque BGRA buffers of the render size from
// a pool of its own.
//
// Each frame reader (the player, the export, the GIF encoder) makes its own compositor. All
// its work runs on one thread of its own ("vt-backdrop"), one frame at a time in the order
// asked; compose() waits for its frame there.
class BackdropCompositor final : public media::VideoCompositor {
public:
    // Output buffers that may be out at once: the player keeps a few frames decoded ahead.
    static constexpr int maxBuffersInUse = 16;

    BackdropCompositor();
    ~BackdropCompositor() override;
    BackdropCompositor(const BackdropCompositor&) = delete;
    BackdropCompositor& operator=(const BackdropCompositor&) = delete;

    // A frame: an instruction of another kind fails it with `unexpectedInstruction`, a
    // buffer that cannot be had with `cannotRenderFrame`.
    std::expected<PixelBufferRef, media::MediaError> compose(const media::CompositorRequest& request) override;
    // Frees the pool's buffers that no frame holds, on the compositor's thread.
    void releaseSpareMemory() override;

    // What a video composition names to have its frames drawn by a compositor of this kind.
    static std::function<std::unique_ptr<media::VideoCompositor>()> factory();

private:
    std::expected<PixelBufferRef, CompositorError> render(const BackdropInstruction& instruction,
                                                          const media::CompositorRequest& request);
    PixelBufferRef takeBuffer(QSize size);
    void run(const std::stop_token& stop);

    // Touched on the compositor's thread only.
    BackdropRenderer renderer_;
    std::optional<BackdropStyle> loadedStyle_;
    std::unique_ptr<PixelBufferPool> pool_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> work_;
    std::jthread thread_; // last: stops and joins before the rest goes
};

} // namespace vantrel
