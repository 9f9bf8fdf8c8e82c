// Seeking within H.264 with B-frames: pictures no other refers to that lie before the frame a
// seek lands on are not decoded, and every read, forward, back or at random, still gives the
// frame of its time, also from the frames kept for going back.
#include "MediaFixtures.h"

#include "platform/media/StreamDecoder.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

constexpr int rate = 30;
constexpr int frames = 90;

// 320 × 240, 3 s at 30 fps, a key frame every 30 frames, three B-frames between references.
QString bFrameMovie()
{
    MovieSpec spec;
    spec.seconds = frames / double(rate);
    spec.keyFrameInterval = 30;
    spec.bFrames = 3;
    spec.fixedBFrames = true;
    return MediaFixtures::get(QStringLiteral("bframes.mp4"), spec);
}

// Times inside frames: a little past each frame's start.
std::vector<int> order(const char* name)
{
    std::vector<int> indices;
    const std::string which = name;
    if (which == "random") {
        QRandomGenerator random(7);
        for (int i = 0; i < 60; ++i)
            indices.push_back(int(random.bounded(frames)));
    } else if (which == "back") {
        for (int i = frames - 1; i >= 0; i -= 2)
            indices.push_back(i);
    } else if (which == "jumps") { // well into a GOP, then back by a few frames
        for (int start : {25, 55, 85, 40})
            for (int back = 0; back < 6; ++back)
                indices.push_back(start - back);
    } else {
        for (int i = 0; i < frames; ++i)
            indices.push_back(i);
    }
    return indices;
}

} // namespace

TEST(StreamDecoderSeekTest, EveryReadGivesTheFrameOfItsTimeWhenPicturesAreLeftUndecoded)
{
    uint64_t undecoded = 0;
    for (const char* name : {"forward", "random", "back", "jumps"}) {
        for (const size_t kept : {size_t{0}, size_t{12}}) {
            SCOPED_TRACE(std::string(name) + (kept ? ", frames kept" : ""));
            auto decoder = VideoStreamDecoder::open(bFrameMovie(), 0, {});
            ASSERT_TRUE(decoder);
            (*decoder)->keepRecentFrames(kept);
            for (int index : order(name)) {
                auto frame = (*decoder)->frameAt(MediaTime(3 * index + 1, 3 * rate));
                ASSERT_TRUE(frame) << index;
                ASSERT_EQ(frameIndexIn(imageOf(*frame)), index);
            }
            undecoded += (*decoder)->picturesLeftUndecoded();
        }
    }
    EXPECT_GT(undecoded, 0u) << "the seeks into the GOPs left disposable pictures undecoded";
}
