// What the media layer keeps of decoded pictures for use again, counted in bytes: the frames a
// decoder keeps for going back, and the pictures recycled from frame to frame.
#include "MediaFixtures.h"

#include "platform/media/StreamDecoder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

// Reads the first `frames` frames of the main fixture (1080p at 30 fps) one after another with
// `decoder` and gives the bytes it then keeps for going back.
size_t keptAfterReading(VideoStreamDecoder& decoder, int frames)
{
    for (int i = 0; i < frames; ++i) {
        auto frame = decoder.frameAt(MediaTime(i, 30));
        EXPECT_TRUE(frame) << i;
        if (!frame)
            return 0;
    }
    return decoder.recentFrameBytes();
}

} // namespace

// Twelve frames kept without a byte bound; with one of three and a half frames' bytes, three
// are kept, and going back within them still gives the frame of each time.
TEST(DecodedMemoryTest, FramesKeptForGoingBackStayWithinTheirBytes)
{
    auto unbounded = VideoStreamDecoder::open(MediaFixtures::main(), 0, {});
    ASSERT_TRUE(unbounded);
    (*unbounded)->keepRecentFrames(12);
    const size_t twelve = keptAfterReading(**unbounded, 20);
    ASSERT_GT(twelve, 12 * size_t(1920 * 1080 * 3 / 2)) << "each holds at least a 1080p 4:2:0 picture";
    const size_t perFrame = twelve / 12;

    auto bounded = VideoStreamDecoder::open(MediaFixtures::main(), 0, {});
    ASSERT_TRUE(bounded);
    (*bounded)->keepRecentFrames(12, perFrame * 7 / 2);
    EXPECT_EQ(keptAfterReading(**bounded, 20), 3 * perFrame);
    for (int i = 19; i >= 17; --i) {
        auto frame = (*bounded)->frameAt(MediaTime(i, 30));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frameIndexIn(imageOf(*frame)), i);
    }

    // Letting go of them frees their bytes.
    (*bounded)->keepRecentFrames(0);
    EXPECT_EQ((*bounded)->recentFrameBytes(), 0u);
}

// Pictures held all at once: the recycler keeps six small ones, but only as many large ones as
// fit 48 MiB; the others are the holder's alone. A picture let go is used again.
TEST(DecodedMemoryTest, RecycledPicturesStayWithinTheirBytes)
{
    const struct {
        int width;
        int height;
        size_t kept;
    } cases[] = {
        {320, 240, 6},
        {1920, 1080, 6},
        {2560, 1440, 3},
        {4096, 2304, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        PictureRecycler recycler;
        std::vector<PixelBufferRef> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back(recycler.take(c.width, c.height));
            ASSERT_TRUE(held.back());
        }
        const size_t bytes = size_t(held.front()->stride()) * size_t(c.height);
        EXPECT_EQ(recycler.bytes(), c.kept * bytes);
        EXPECT_LE(recycler.bytes(), PictureRecycler::keptBytes);

        const PixelBuffer* first = held.front().get();
        held.clear();
        EXPECT_EQ(recycler.take(c.width, c.height).get(), first);

        // Resting: the pictures nobody holds go, one held stays.
        held.push_back(recycler.take(c.width, c.height));
        recycler.releaseIdle();
        EXPECT_EQ(recycler.bytes(), bytes);
        held.clear();
        recycler.releaseIdle();
        EXPECT_EQ(recycler.bytes(), 0u);
    }
}
