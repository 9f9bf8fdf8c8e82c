/*
 * Checks the bound, reuse and lifetime of pooled pixel buffers through the references that hold
 * them. acquire() gives a reference, dropping it returns the buffer, and an empty reference means
 * the bound is reached. The counts are read between those steps, so each expectation depends on
 * which references are still alive at that point.
 */
#include "platform/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vantrel;

TEST(PixelBufferPool, HandsOutAtMostSixAndReusesReturnedBuffers)
{
    auto pool = PixelBufferPool::create(64, 32);
    ASSERT_TRUE(pool);
    auto& p = **pool;
    EXPECT_EQ(p.allocated(), 2);
    std::vector<PixelBufferRef> out;
    for (int i = 0; i < 6; ++i)
        out.push_back(p.acquire());
    for (const auto& buffer : out) {
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->width(), 64);
        EXPECT_EQ(buffer->height(), 32);
        EXPECT_GE(buffer->stride(), 64 * 4);
    }
    EXPECT_FALSE(p.acquire());
    EXPECT_EQ(p.inUse(), 6);
    // Noted before pop_back() drops the reference: the same address from the next acquire() shows
    // reuse and not a new allocation.
    const uint8_t* returned = out.back()->data();
    out.pop_back();
    const auto again = p.acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), returned);
    EXPECT_EQ(p.allocated(), 6);
}

TEST(PixelBufferPool, BuffersReturnFromOtherThreadsAndOutliveThePool)
{
    auto pool = PixelBufferPool::create(16, 16);
    ASSERT_TRUE(pool);
    PixelBufferRef buffer = (*pool)->acquire();
    // The move leaves the thread with the only reference, and join() makes sure it is dropped
    // before inUse() is read.
    std::thread([b = std::move(buffer)]() mutable { b.reset(); }).join();
    EXPECT_EQ((*pool)->inUse(), 0);

    PixelBufferRef kept = (*pool)->acquire();
    pool->reset();
    kept->data()[0] = 7; // still valid memory
    EXPECT_EQ(kept->data()[0], 7);
}

TEST(PixelBufferPool, RejectsSizesThatAreNotPositive)
{
    EXPECT_FALSE(PixelBufferPool::create(0, 10));
    EXPECT_FALSE(PixelBufferPool::create(10, -1));
}

// Letting go of the free buffers: those out stay valid and still come back; the next acquire
// makes a new one, within the same bound.
TEST(PixelBufferPool, ReleasingFreeBuffersKeepsThoseOut)
{
    auto pool = PixelBufferPool::create(64, 32, 3);
    ASSERT_TRUE(pool);
    auto& p = **pool;
    std::vector<PixelBufferRef> out{p.acquire(), p.acquire(), p.acquire()};
    out.pop_back();
    EXPECT_EQ(p.allocated(), 3);
    p.releaseFree();
    EXPECT_EQ(p.allocated(), 2);
    EXPECT_EQ(p.inUse(), 2);
    // Row 31 is the last of 32 and byte 255 the last of 64 * 4, so this writes the final byte of
    // the picture.
    out.front()->row(31)[255] = 7; // still its own memory
    out.push_back(p.acquire());
    ASSERT_TRUE(out.back());
    EXPECT_EQ(p.allocated(), 3);
    EXPECT_FALSE(p.acquire());
    out.clear();
    EXPECT_EQ(p.inUse(), 0);
    p.releaseFree();
    EXPECT_EQ(p.allocated(), 0);
    EXPECT_TRUE(p.acquire());
}
