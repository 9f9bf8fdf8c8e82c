/*
 * Checks a box for a single frame: store() replaces the frame inside, storeIfEmpty() gives way to
 * it, take() shares it without removing it, and clear() empties the box.
 */
#include "capture/LatestFrameBox.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(LatestFrameBoxTest, KeepsOnlyTheNewestFrameAndLetsReadersKeepTheirs)
{
    LatestFrameBox box;
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.take().buffer, nullptr);

    int released = 0;
    // The release callback counts when the buffer is really let go; after first.reset() below, the
    // box alone keeps it alive.
    auto first = std::make_shared<PixelBuffer>(2, 2, 8, nullptr, [&] { ++released; });
    box.store({first, 1.0});
    std::weak_ptr<PixelBuffer> firstWeak = first;
    first.reset();

    // A reader's reference outlives the replacement; taking does not empty the box.
    TimedFrame held = box.take();
    EXPECT_EQ(held.uptime, 1.0);
    box.store({PixelBuffer::allocate(2, 2), 2.0});
    // The box has moved on to the second frame, but held still owns the first, so nothing is
    // released until held is cleared.
    EXPECT_EQ(released, 0);
    EXPECT_EQ(box.take().uptime, 2.0);
    EXPECT_EQ(box.take().uptime, 2.0);
    held = {};
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(firstWeak.expired());

    box.clear();
    EXPECT_TRUE(box.isEmpty());
}

TEST(LatestFrameBoxTest, AStillOnlyFillsAnEmptyBox)
{
    LatestFrameBox box;
    box.store({PixelBuffer::allocate(2, 2), 5.0});
    // A frame of the stream came first: the still is dropped.
    EXPECT_FALSE(box.storeIfEmpty({PixelBuffer::allocate(2, 2), 4.0}));
    EXPECT_EQ(box.take().uptime, 5.0);

    box.clear();
    EXPECT_TRUE(box.storeIfEmpty({PixelBuffer::allocate(2, 2), 6.0}));
    EXPECT_EQ(box.take().uptime, 6.0);
}
