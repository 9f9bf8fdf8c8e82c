// The encoder is warmed up before the movie's first frame: its threads and buffers run on
// pictures of its own, which must leave no trace in the movie.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"
#include "platform/media/Muxer.h"
#include "platform/media/VideoEncoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sched.h>
#include <ostream>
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

// The preset set outright, so that both of x264's paths run on any machine, a two-core one
// too: without B-frames, and with them, where frames leave the encoder out of order and the
// first real picture is forced to a key frame while grey ones are still in the lookahead.
// Each real frame has a shade of its own (the first one white), so the movie shows whether
// it starts with the first of them and keeps their order. A warm-up cut short leaves all its
// pictures in the codec, to come out among the real ones. A movie whose sound starts it has
// its first picture later than 0 (here later than any warm-up ends); a one-picture warm-up
// ends exactly where a first picture at 1/60 s lies.
struct WarmUpPresetCase {
    const char* name;
    const char* preset;
    int warmUpFrames;
    bool bFrames;
    int64_t first = 0; // the first frame's time, 1/90,000 s
};

void PrintTo(const WarmUpPresetCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncoderWarmUpPresetTest : public ::testing::TestWithParam<WarmUpPresetCase> {};

TEST_P(EncoderWarmUpPresetTest, PacketsKeepTheCallersTimeline)
{
    const WarmUpPresetCase c = GetParam();
    QTemporaryDir dir;
    auto muxer = media::Muxer::create(dir.filePath(QStringLiteral("movie.mp4")), media::ContainerFormat::mp4,
                                      media::Muxer::Durability::crashSafe);
    ASSERT_TRUE(muxer.has_value()) << muxer.error().message.toStdString();
    media::VideoEncoderConfig config;
    config.width = 320;
    config.height = 240;
    config.preset = QString::fromLatin1(c.preset);
    config.globalHeader = (*muxer)->needsGlobalHeader();
    auto encoder = media::VideoEncoder::create(config);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().message.toStdString();
    EXPECT_EQ((*encoder)->preset(), QString::fromLatin1(c.preset));
    const auto stream = (*muxer)->addStream(**encoder);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE((*muxer)->start().has_value());

    const auto warmed = (*encoder)->warmUp(c.warmUpFrames);
    ASSERT_TRUE(warmed.has_value()) << warmed.error().message.toStdString();
    EXPECT_GE(*warmed, 1);
    EXPECT_LE(*warmed, c.warmUpFrames);

    struct Packet {
        int64_t pts;
        int64_t dts;
        bool key;
    };
    std::vector<Packet> packets;
    const media::PacketHandler out = [&](AVPacket* p) -> std::expected<void, media::MediaError> {
        packets.push_back({p->pts, p->dts, (p->flags & AV_PKT_FLAG_KEY) != 0});
        return (*muxer)->write(*stream, p);
    };
    // 60 frames a second in the 90 kHz time base, on the writer's timeline.
    constexpr int frames = 40;
    constexpr int64_t step = 1500;
    for (int i = 0; i < frames; ++i) {
        const uint32_t level = i == 0 ? 255u : 16u + 5u * static_cast<uint32_t>(i);
        const uint32_t shade = 0xff000000u | level << 16 | level << 8 | level;
        ASSERT_TRUE((*encoder)->encode(*solidFrame(320, 240, shade), c.first + i * step, out).has_value())
            << "frame " << i;
    }
    ASSERT_TRUE((*encoder)->flush(out).has_value());
    ASSERT_TRUE((*muxer)->finish().has_value());

    // Exactly the frames sent, at their own times, the first a key frame; decoding times
    // only grow, never pass a packet's presentation time, and start at most the B-frames'
    // two frames before the first picture (a jump from further back is lost where the
    // crash-safe file cuts a fragment between the packets before and after it).
    ASSERT_EQ(packets.size(), std::size_t(frames));
    EXPECT_TRUE(packets.front().key);
    EXPECT_EQ(packets.front().pts, c.first);
    std::vector<int64_t> times;
    bool reordered = false;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_LE(packets[i].dts, packets[i].pts);
        EXPECT_GE(packets[i].dts, c.first - 2 * step);
        if (i > 0) {
            EXPECT_GT(packets[i].dts, packets[i - 1].dts);
        }
        reordered = reordered || packets[i].pts != packets[i].dts;
        times.push_back(packets[i].pts);
    }
    std::sort(times.begin(), times.end());
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(times[std::size_t(i)], c.first + i * step) << "frame " << i;
    EXPECT_EQ(reordered, c.bFrames);

    // The movie: its first picture is the first frame as a key frame, not the warm-up's
    // grey, and the B-frames are there when the preset has them.
    const QString path = (*muxer)->path();
    const QJsonArray decoded = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                        QStringLiteral("-show_entries"), QStringLiteral("frame=pict_type,key_frame")},
                                       path)
                                   .value(QStringLiteral("frames"))
                                   .toArray();
    ASSERT_EQ(decoded.size(), frames);
    EXPECT_EQ(decoded.first().toObject().value(QStringLiteral("pict_type")).toString(), QStringLiteral("I"));
    EXPECT_EQ(decoded.first().toObject().value(QStringLiteral("key_frame")).toInt(), 1);
    const bool bPictures = std::ranges::any_of(decoded, [](const QJsonValue& frame) {
        return frame.toObject().value(QStringLiteral("pict_type")).toString() == QStringLiteral("B");
    });
    EXPECT_EQ(bPictures, c.bFrames);
    const std::vector<double> packetTimes = videoPacketTimes(path);
    ASSERT_EQ(packetTimes.size(), std::size_t(frames));
    // The movie gives its picture's start in milliseconds (its edit list), the frames' times
    // from there in the track's own time base.
    EXPECT_NEAR(packetTimes.front(), static_cast<double>(c.first) / 90000, 0.001);
    for (int i = 0; i < frames; ++i)
        EXPECT_NEAR(packetTimes[std::size_t(i)] - packetTimes.front(), i / 60.0, 1.0 / 90000) << "frame " << i;
    const std::vector<TimedValue> brightness = videoBrightness(path);
    ASSERT_EQ(brightness.size(), std::size_t(frames));
    EXPECT_GT(brightness[0].value, 200.0);
    for (int i = 2; i < frames; ++i)
        EXPECT_GT(brightness[std::size_t(i)].value, brightness[std::size_t(i - 1)].value + 1.0) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Presets, EncoderWarmUpPresetTest,
    ::testing::Values(WarmUpPresetCase{"noBFrames", "ultrafast", 32, false},
                      WarmUpPresetCase{"bFrames", "veryfast", 32, true},
                      WarmUpPresetCase{"bFramesWarmUpCutShort", "veryfast", 2, true},
                      WarmUpPresetCase{"noBFramesPictureAfterSound", "ultrafast", 32, false, 450000},
                      WarmUpPresetCase{"bFramesPictureAfterSound", "veryfast", 32, true, 450000},
                      WarmUpPresetCase{"firstPictureWhereTheWarmUpEnds", "veryfast", 1, true, 1500}),
    [](const auto& info) { return std::string(info.param.name); });
