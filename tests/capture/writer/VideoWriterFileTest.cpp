// The layout of the written movie, checked with ffprobe on real files.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"

#include <QTemporaryDir>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Reads a field that ffprobe reports as text. QJsonValue::toString gives an empty string for an
// absent key and for a number, so a missing field fails its comparison instead of crashing. Fields
// that ffprobe writes as JSON numbers, such as width and channels, are read with toInt at the
// call.
QString str(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

// Each source records one second into a folder of its own, and the whole stream list is checked:
// the count first, then the picture at index 0, then the sound tracks behind it.
TEST(VideoWriterFileTest, TracksFollowTheAudioSource)
{
    struct Case {
        AudioSource source;
        // Sound tracks expected besides the picture track: 2 for both means 3 streams in the file.
        int audioTracks;
    };
    const Case cases[] = {
        {AudioSource::none, 0},
        {AudioSource::system, 1},
        {AudioSource::microphone, 1},
        {AudioSource::both, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.source).toStdString());
        QTemporaryDir dir;
        auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))),
                                          QSizeF(640, 360), c.source);
        ASSERT_TRUE(writer.has_value());
        // Loud audio on both feeds: only the tracks the source asks for may show up.
        feed(**writer, Span{100.0, 101.0, 100.0, 101.0}, 640, 360);
        ASSERT_TRUE(finishAndWait(**writer));
        // A true finishAndWait does not mean success: the lifecycle tests get true together with
        // an error, so the error is checked apart.
        ASSERT_FALSE((*writer)->finishError().has_value());

        const QJsonObject probe = probeStreams((*writer)->outputURL().toLocalFile());
        const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
        // Asserted before any stream is read, because an index past the end gives an undefined
        // value and would bury the wrong count under failed comparisons.
        ASSERT_EQ(streams.size(), 1 + c.audioTracks);

        const QJsonObject video = streams[0].toObject();
        EXPECT_EQ(str(video, "codec_name"), QStringLiteral("h264"));
        EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 640);
        EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 360);
        EXPECT_EQ(str(video, "pix_fmt"), QStringLiteral("yuv420p"));
        // libyuv's conversion is BT.601 with limited range; the tags must say so.
        EXPECT_EQ(str(video, "color_space"), QStringLiteral("smpte170m"));
        EXPECT_EQ(str(video, "color_range"), QStringLiteral("tv"));
        // With 90,000 ticks a second, a step of 1/60 s is exactly 1500 ticks, so pictures at 60
        // fps need no rounding.
        EXPECT_EQ(str(video, "time_base"), QStringLiteral("1/90000"));

        // Starts at 1 because stream 0 is the picture.
        for (int i = 1; i <= c.audioTracks; ++i) {
            SCOPED_TRACE(i);
            const QJsonObject audio = streams[i].toObject();
            EXPECT_EQ(str(audio, "codec_name"), QStringLiteral("aac"));
            EXPECT_EQ(str(audio, "profile"), QStringLiteral("LC"));
            EXPECT_EQ(str(audio, "sample_rate"), QStringLiteral("48000"));
            EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
            EXPECT_EQ(str(audio, "channel_layout"), QStringLiteral("stereo"));
        }
        // The index sits in front of the media data.
        const QStringList boxes = topLevelBoxes((*writer)->outputURL().toLocalFile());
        // Both boxes must be there before their order is compared: indexOf gives -1 for a missing
        // one, so a missing moov would pass as lying before mdat.
        ASSERT_TRUE(boxes.contains(QStringLiteral("moov")));
        ASSERT_TRUE(boxes.contains(QStringLiteral("mdat")));
        EXPECT_EQ(boxes.first(), QStringLiteral("ftyp"));
        EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat")));
    }
}

// Both sound tracks have the same codec and format, so their order can be told by content alone:
// one feed carries a tone, the other silence.
TEST(VideoWriterFileTest, SystemAudioComesBeforeTheMicrophone)
{
    QTemporaryDir dir;
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::both);
    ASSERT_TRUE(writer.has_value());
    // Tone on system audio only; the microphone stays silent.
    feed(**writer, Span{50.0, 51.0, 50.0, 51.0, /*markMic=*/false}, 320, 240);
    ASSERT_TRUE(finishAndWait(**writer));
    const QString path = (*writer)->outputURL().toLocalFile();

    const auto system = audioLevels(path, 1);
    const auto mic = audioLevels(path, 2);
    ASSERT_FALSE(system.empty());
    // An empty list has no level above a threshold, so without this the silence check below would
    // pass on a track that could not be read.
    ASSERT_FALSE(mic.empty());
    // The thresholds lie 40 dB apart, which leaves room for coding noise in the silent track.
    // Swapped tracks would fail both checks.
    EXPECT_TRUE(firstAbove(system, -20.0).has_value());
    EXPECT_FALSE(firstAbove(mic, -60.0).has_value());
}

TEST(VideoWriterFileTest, AudioIsEncodedAtTheGivenBitRate)
{
    QTemporaryDir dir;
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::system);
    ASSERT_TRUE(writer.has_value());
    // Noise uses every bit the encoder is allowed.
    for (int block = 0; block < 400; ++block) {
        // 480 samples at 48 kHz last 0.01 s, so the blocks join without a gap: block 399 starts at
        // 13.99 and the sound runs from 10.0 to 14.0.
        const double t = 10.0 + block * 0.01;
        (*writer)->appendSystemAudio(noiseBlock(t, 480, static_cast<uint32_t>(block)));
        // A picture with every second block makes 50 a second, 200 in all. The wait for room keeps
        // them from being dropped.
        if (block % 2 == 0) {
            ASSERT_TRUE(waitUntilReady(**writer));
            (*writer)->appendPixelBuffer(solidFrame(320, 240, 0xff000000u), t);
        }
    }
    ASSERT_TRUE(finishAndWait(**writer));
    const QJsonArray streams =
        probeStreams((*writer)->outputURL().toLocalFile()).value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 2);
    const double bitRate = streams[1].toObject().value(QStringLiteral("bit_rate")).toString().toDouble();
    // The band of 20 % around 128,000 runs from 102,400 to 153,600 bits a second.
    EXPECT_GT(bitRate, 128000 * 0.8);
    EXPECT_LT(bitRate, 128000 * 1.2);
}

TEST(VideoWriterFileTest, KeyFramesAreAtMost120FramesApart)
{
    QTemporaryDir dir;
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    feed(**writer, Span{0.0, 6.0}, 320, 240); // 360 frames of a still picture: no scene cut
    ASSERT_TRUE(finishAndWait(**writer));
    // A dropped frame would shorten the movie and shift its key frames, so the count is settled
    // before the distances are judged.
    EXPECT_EQ((*writer)->videoFramesWritten(), 360);

    const auto distances = keyFrameDistances((*writer)->outputURL().toLocalFile());
    // Over 360 pictures, key frames at most 120 apart come at 0, 120 and 240 at the latest, so
    // three is the least possible.
    ASSERT_GE(distances.size(), 3u);
    EXPECT_EQ(distances.front(), 0); // the movie starts with a key frame
    // The first entry has no key frame before it and was checked above, so the limit applies from
    // the second on.
    for (std::size_t i = 1; i < distances.size(); ++i)
        EXPECT_LE(distances[i], VideoWriter::keyFrameInterval);
}

// Two steps of rounding: 321.7 × 241.2 is cut to whole pixels, 321 × 241, which is the size the
// frames must have. The movie then goes down to 320 × 240, since 4:2:0 colour needs even sides.
TEST(VideoWriterFileTest, AnOddSizeIsEncodedOnePixelSmaller)
{
    QTemporaryDir dir;
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))),
                                      QSizeF(321.7, 241.2), AudioSource::none);
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ((*writer)->pixelSize(), QSize(321, 241));
    feed(**writer, Span{0.0, 0.5}, 321, 241);
    ASSERT_TRUE(finishAndWait(**writer));
    // Half a second at 60 fps is 30 frames, so none was refused for its odd size.
    EXPECT_EQ((*writer)->videoFramesWritten(), 30);

    const QJsonArray streams =
        probeStreams((*writer)->outputURL().toLocalFile()).value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject().value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(streams[0].toObject().value(QStringLiteral("height")).toInt(), 240);
}

TEST(VideoWriterFileTest, ASizeTooSmallForVideoCannotAddTheInput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    // One size for each way to have no picture: 1 × 1 leaves nothing once rounded down to even
    // sides, the others have a width of zero or below.
    for (const QSizeF size : {QSizeF(1, 1), QSizeF(0, 240), QSizeF(-4, 240)}) {
        SCOPED_TRACE(size.width());
        auto writer = VideoWriter::create(QUrl::fromLocalFile(path), size, AudioSource::none);
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(writer.error(), WriterError::cannotAddInput());
        EXPECT_FALSE(fileExists(path));
    }
}

// A recording during which no sound arrived (an idle sound server's first delivery can take
// seconds) still has one audio track per source: the muxer would leave an empty track out.
TEST(VideoWriterFileTest, EveryAudioSourceKeepsItsTrackWhenNoSoundArrived)
{
    QTemporaryDir dir;
    auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), QSizeF(320, 240),
                                      AudioSource::both);
    ASSERT_TRUE(writer.has_value());
    for (int i = 0; i < 30; ++i) {
        while (!(*writer)->isReadyForVideo())
            std::this_thread::yield();
        // Each picture gets a new buffer, because the writer may still hold the ones appended
        // before.
        auto frame = PixelBuffer::allocate(320, 240);
        ASSERT_TRUE(frame);
        // Filling stride × height covers any padding at the end of the rows as well.
        std::memset(frame->data(), 0x40, static_cast<std::size_t>(frame->stride()) * 240);
        (*writer)->appendPixelBuffer(frame, 50.0 + i / 60.0);
    }
    ASSERT_TRUE(finishAndWait(**writer));
    ASSERT_FALSE((*writer)->finishError().has_value());
    const QJsonArray streams =
        probeStreams((*writer)->outputURL().toLocalFile()).value(QStringLiteral("streams")).toArray();
    // One picture track and two sound tracks, although neither appendSystemAudio nor appendMic was
    // called.
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(str(streams[1].toObject(), "codec_name"), QStringLiteral("aac"));
    EXPECT_EQ(str(streams[2].toObject(), "codec_name"), QStringLiteral("aac"));
}
