/*
 * Recycles equally sized pixel blocks through a free list guarded by a mutex. create() puts the
 * first blocks in the list, acquire() takes one out or allocates another while the limit allows,
 * and the release hook of the PixelBuffer puts it back. The list and its counters sit in a Shared
 * object owned jointly by the pool and the hooks.
 */
#include "platform/PixelBufferPool.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

namespace vantrel {

struct PixelBufferPool::Shared {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::size_t bytes = 0;
    int maxInUse = defaultMaxInUse;

    // Guards the fields below; released buffers come back on other threads.
    mutable std::mutex lock;
    std::vector<uint8_t*> free;
    int inUse = 0;
    int allocated = 0;

    uint8_t* allocate() const { return static_cast<uint8_t*>(std::aligned_alloc(64, bytes)); }

    // Runs once the pool and the hooks of all buffers have let go, so blocks that were out are
    // back in the list by then.
    ~Shared()
    {
        for (uint8_t* data : free)
            std::free(data);
    }
};

std::expected<std::unique_ptr<PixelBufferPool>, QString> PixelBufferPool::create(int width, int height, int maxInUse)
{
    if (width <= 0 || height <= 0 || maxInUse <= 0 || width > (std::numeric_limits<int>::max() - 63) / 4)
        return std::unexpected(QStringLiteral("invalid size %1x%2").arg(width).arg(height));
    auto shared = std::make_shared<Shared>();
    shared->width = width;
    shared->height = height;
    shared->stride = ((width * 4) + 63) & ~63;
    shared->bytes = (static_cast<std::size_t>(shared->stride) * static_cast<std::size_t>(height) + 63)
                    & ~std::size_t{63};
    shared->maxInUse = maxInUse;
    // A limit of 1 makes one block here instead of two.
    const int initial = std::min(minimumBuffers, maxInUse);
    for (int i = 0; i < initial; ++i) {
        uint8_t* data = shared->allocate();
        // Returning drops the last reference to the shared part, whose destructor frees a block
        // already made.
        if (!data)
            return std::unexpected(QStringLiteral("out of memory for %1x%2").arg(width).arg(height));
        shared->free.push_back(data);
        ++shared->allocated;
    }
    return std::unique_ptr<PixelBufferPool>(new PixelBufferPool(std::move(shared)));
}

PixelBufferPool::PixelBufferPool(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

PixelBufferPool::~PixelBufferPool() = default;

int PixelBufferPool::width() const
{
    return shared_->width;
}
int PixelBufferPool::height() const
{
    return shared_->height;
}

PixelBufferRef PixelBufferPool::acquire()
{
    uint8_t* data = nullptr;
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->inUse >= shared_->maxInUse)
            return nullptr;
        if (!shared_->free.empty()) {
            data = shared_->free.back();
            shared_->free.pop_back();
        }
        // The place is taken before the allocation, which runs without the lock. With a limit of 6
        // and 5 out, two threads arriving together cannot both pass the check.
        ++shared_->inUse;
    }
    if (!data) {
        data = shared_->allocate();
        std::lock_guard guard(shared_->lock);
        if (!data) {
            // Gives the reserved place back, or each failed allocation would lower the limit for
            // good.
            --shared_->inUse;
            return nullptr;
        }
        ++shared_->allocated;
    }
    // The release hook keeps the shared part alive, so a buffer may outlive the pool.
    std::shared_ptr<Shared> shared = shared_;
    return std::make_shared<PixelBuffer>(shared->width, shared->height, shared->stride, data, [shared, data] {
        std::lock_guard guard(shared->lock);
        shared->free.push_back(data);
        --shared->inUse;
    });
}

int PixelBufferPool::inUse() const
{
    std::lock_guard guard(shared_->lock);
    return shared_->inUse;
}

int PixelBufferPool::allocated() const
{
    std::lock_guard guard(shared_->lock);
    return shared_->allocated;
}

void PixelBufferPool::releaseFree()
{
    std::vector<uint8_t*> spare;
    {
        std::lock_guard guard(shared_->lock);
        // Emptying the list under the lock lets the freeing happen outside it. With 5 allocated
        // and 3 of them free, the count drops to 2, the buffers still out.
        spare.swap(shared_->free);
        shared_->allocated -= static_cast<int>(spare.size());
    }
    for (uint8_t* data : spare)
        std::free(data);
}

} // namespace vantrel
