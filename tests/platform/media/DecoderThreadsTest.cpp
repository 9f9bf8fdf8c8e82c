// The threads a movie decoder starts: FFmpeg's choice for the machine, or no more than the
// reader allows (a view's reader needs few, and each thread holds memory of its own).
#include "MediaFixtures.h"

#include "platform/media/MediaReader.h"
#include "platform/media/StreamDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

// FFmpeg's own thread count for a video decoder: a thread per core and one more (at most 16),
// none of its own on one core.
int ffmpegsChoice()
{
    const int cores = usableCores();
    return cores <= 1 ? 0 : std::min(cores + 1, 16);
}

} // namespace

// Each decoder, open and past its first frames, runs the threads its limit allows and no more;
// without a limit, FFmpeg's choice.
TEST(DecoderThreadsTest, ADecoderRunsNoMoreThreadsThanItsLimit)
{
    const QString movie = MediaFixtures::main();
    const struct {
        int limit;
        int threads;
    } cases[] = {
        {0, ffmpegsChoice()},
        {1, 0},
        {2, usableCores() <= 1 ? 0 : 2},
        {3, usableCores() <= 1 ? 0 : std::min(3, ffmpegsChoice())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const int before = threadsInProcess();
        auto decoder = VideoStreamDecoder::open(movie, 0, {}, c.limit);
        ASSERT_TRUE(decoder);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE((*decoder)->frameAt(MediaTime(i, 30)));
        EXPECT_EQ(threadsInProcess() - before, c.threads);
        decoder->reset();
        EXPECT_EQ(threadsInProcess(), before) << "its threads end with it";
    }
}

// A renderer for a view: exact reads, frames in turn, and the decoder primed for the next
// stretch each run at most the preview's threads, whatever the machine's cores.
TEST(DecoderThreadsTest, APreviewRendererCapsEveryDecoder)
{
    const QString movie = MediaFixtures::main();
    auto composition = std::make_shared<Composition>();
    CompositionTrack& track = composition->addTrack(TrackKind::video);
    // Two stretches of one file with a cut between: the second has a decoder of its own,
    // opened and primed on a thread of its own while the first is read.
    ASSERT_TRUE(track.insert(movie, 0, {seconds(0), seconds(0.5)}, seconds(0)));
    ASSERT_TRUE(track.insert(movie, 0, {seconds(1.2), seconds(0.5)}, seconds(0.5)));
    const int before = threadsInProcess();
    auto made = FrameRenderer::create(composition, nullptr, {}, FrameRenderer::previewDecoderThreads);
    ASSERT_TRUE(made);
    FrameRenderer& renderer = **made;
    const int cap = FrameRenderer::previewDecoderThreads;

    ASSERT_TRUE(renderer.frameAt(seconds(0.2)));
    EXPECT_LE(threadsInProcess() - before, cap) << "one decoder";

    int most = 0;
    renderer.seek(seconds(0));
    for (;;) {
        auto frame = renderer.nextFrame();
        ASSERT_TRUE(frame);
        if (!*frame)
            break;
        most = std::max(most, threadsInProcess() - before);
    }
    // The stretch being read, the one primed for the cut and the thread priming it.
    EXPECT_LE(most, 2 * cap + 1);
}

// The reader of stills (the timeline's, the library's posters) decodes with the preview's
// threads too, and lets them go with its decoder.
TEST(DecoderThreadsTest, AStillsReaderRunsThePreviewsThreads)
{
    const QString movie = MediaFixtures::main();
    const int before = threadsInProcess();
    auto reader = MediaReader::open(movie);
    ASSERT_TRUE(reader);
    for (double at : {0.2, 1.0, 1.9}) {
        auto still = (*reader)->frameAt(at, QSize(320, 180));
        ASSERT_TRUE(still && *still) << at;
    }
    EXPECT_LE(threadsInProcess() - before, FrameRenderer::previewDecoderThreads);
    reader->reset();
    EXPECT_EQ(threadsInProcess(), before);
}
