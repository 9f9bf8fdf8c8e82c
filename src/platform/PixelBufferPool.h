#pragma once

#include "platform/PixelBuffer.h"

#include <QString>

#include <expected>
#include <memory>

namespace vantrel {

// Output buffers of one size for the composed frames. A buffer goes back to the pool when
// its last reference is released, on whatever thread that happens (the encoder's, usually),
// and is reused. At most `maxInUse` buffers are out at once: past that acquire() gives none
// and the caller skips the frame instead of the pool growing. Buffers still out when the
// pool is destroyed stay valid and are freed when released.
class PixelBufferPool {
public:
    static constexpr int defaultMaxInUse = 6;
    static constexpr int minimumBuffers = 2; // made at once, so the first frames allocate nothing

    // A pool for `width` × `height` BGRA buffers, or the reason it cannot be made (a size
    // that is not positive, or memory that cannot be had).
    static std::expected<std::unique_ptr<PixelBufferPool>, QString> create(int width, int height,
                                                                           int maxInUse = defaultMaxInUse);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const;
    int height() const;

    // A free buffer (contents undefined), or null when `maxInUse` buffers are out or memory
    // cannot be had.
    PixelBufferRef acquire();

    int inUse() const;
    // Buffers made so far (out or free).
    int allocated() const;
    // Frees the buffers that are not out; later acquires make new ones.
    void releaseFree();

private:
    struct Shared;
    explicit PixelBufferPool(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

} // namespace vantrel
