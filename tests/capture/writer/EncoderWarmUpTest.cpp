// The encoder is warmed up before the movie's first frame: its threads and buffers run on
// pictures of its own, which must leave no trace in the movie.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"
#include "platform/media/VideoEncoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sched.h>
#include <string>

using namespace vantrel;
using namespace vantrel::test;

TEST(EncoderWarmUpTest, NoWarmUpPictureReachesTheStream)
{
    media::VideoEncoderConfig config;
    config.width = 64;
    config.height = 48;
    auto encoder = media::VideoEncoder::create(config);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().message.toStdString();
    const auto warmed = (*encoder)->warmUp(32);
    ASSERT_TRUE(warmed.has_value()) << warmed.error().message.toStdString();
    EXPECT_GE(*warmed, 1);
    EXPECT_LE(*warmed, 32);
    // Only once, and only before the first frame.
    EXPECT_FALSE((*encoder)->warmUp(32).has_value());

    int packets = 0;
    const media::PacketHandler count = [&packets](AVPacket*) -> std::expected<void, media::MediaError> {
        ++packets;
        return {};
    };
    ASSERT_TRUE((*encoder)->flush(count).has_value());
    EXPECT_EQ(packets, 0) << "the warm-up's pictures came out of the encoder";
}

TEST(EncoderWarmUpTest, NoWarmUpOnceFramesWereEncoded)
{
    media::VideoEncoderConfig config;
    config.width = 64;
    config.height = 48;
    auto encoder = media::VideoEncoder::create(config);
    ASSERT_TRUE(encoder.has_value());
    const media::PacketHandler none = [](AVPacket*) -> std::expected<void, media::MediaError> { return {}; };
    ASSERT_TRUE((*encoder)->encode(*solidFrame(64, 48, 0xff808080u), 0, none).has_value());
    EXPECT_FALSE((*encoder)->warmUp(8).has_value());
}

// With and without B-frames (x264's preset follows the processors: ultrafast on two, veryfast
// from four): the movie holds exactly the frames appended, at their own times, starting with
// a key frame that shows the first of them.
TEST(EncoderWarmUpTest, TheMovieStartsWithItsFirstFrame)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    struct Case {
        std::string name;
        int processors;
    };
    for (const Case& c : {Case{"two processors", 2}, Case{"all processors", CPU_COUNT(&all)}}) {
        SCOPED_TRACE(c.name);
        if (c.processors > CPU_COUNT(&all))
            continue;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < c.processors; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &allowed);
                ++taken;
            }
        }
        // The encoder's threads start with the writer and keep its processors.
        ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
        QTemporaryDir dir;
        auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))),
                                          QSizeF(320, 240), AudioSource::none);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_TRUE(writer.has_value());

        // A white first frame, then dark ones: the warm-up's pictures are mid grey.
        constexpr int frames = 40;
        constexpr double start = 500.0;
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(waitUntilReady(**writer));
            (*writer)->appendPixelBuffer(solidFrame(320, 240, i == 0 ? 0xffffffffu : 0xff202020u), start + i / 60.0);
        }
        ASSERT_TRUE(finishAndWait(**writer));
        EXPECT_EQ((*writer)->videoFramesWritten(), frames);

        const QString path = (*writer)->outputURL().toLocalFile();
        const std::vector<double> times = videoPacketTimes(path);
        ASSERT_EQ(times.size(), std::size_t(frames));
        for (int i = 0; i < frames; ++i)
            EXPECT_NEAR(times[std::size_t(i)], i / 60.0, 1.0 / 90000) << "frame " << i;
        const std::vector<int> distances = keyFrameDistances(path);
        ASSERT_FALSE(distances.empty());
        EXPECT_EQ(distances.front(), 0);
        const std::vector<TimedValue> brightness = videoBrightness(path);
        ASSERT_EQ(brightness.size(), std::size_t(frames));
        EXPECT_GT(brightness[0].value, 200.0);
        EXPECT_LT(brightness[1].value, 60.0);
    }
}
