// Where samples land on the movie's time line: pauses, capture times, audio gaps, formats.
#include "WriterTestSupport.h"

#include "media/VideoWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// One frame of video, one AAC frame of audio, plus a little for the tone's attack.
constexpr double syncTolerance = 0.045;

double durationOf(const QJsonObject& object)
{
    return object.value(QStringLiteral("duration")).toString().toDouble();
}

class VideoWriterTimingTest : public ::testing::Test {
protected:
    std::unique_ptr<VideoWriter> makeWriter(AudioSource source, QSizeF size = QSizeF(320, 240))
    {
        auto writer = VideoWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("movie.mp4"))), size, source);
        EXPECT_TRUE(writer.has_value());
        return writer ? std::move(*writer) : nullptr;
    }

    QTemporaryDir dir;
};

} // namespace

// 4 s recorded, a 5 s pause, 3 s recorded: a movie of 7 s in which the marks made before
// and after the pause (white picture and a tone at the same capture time) sit at the same
// movie time in picture and sound.
TEST_F(VideoWriterTimingTest, PausedTimeIsCutOutAndAudioStaysWithThePicture)
{
    auto writer = makeWriter(AudioSource::both);
    ASSERT_TRUE(writer);
    feed(*writer, Span{1000.0, 1004.0, 1002.0, 1002.3}, 320, 240);
    writer->pause(1004.0);
    EXPECT_TRUE(writer->isPaused());
    feed(*writer, Span{1004.0, 1009.0, 1005.0, 1006.0}, 320, 240); // all of it falls in the pause
    writer->resume(1009.0);
    EXPECT_FALSE(writer->isPaused());
    EXPECT_DOUBLE_EQ(writer->timeline().pausedTotal, 5.0);
    feed(*writer, Span{1009.0, 1012.0, 1010.0, 1010.3}, 320, 240);
    ASSERT_TRUE(finishAndWait(*writer));
    ASSERT_FALSE(writer->finishError().has_value());
    EXPECT_EQ(writer->videoFramesWritten(), 7 * 60);
    EXPECT_EQ(writer->droppedFrames(), 0);

    const QString path = writer->outputURL().toLocalFile();
    const QJsonObject probe = probeStreams(path);
    EXPECT_NEAR(durationOf(probe.value(QStringLiteral("format")).toObject()), 7.0, 0.1);
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 3);
    for (const auto& stream : streams)
        EXPECT_NEAR(durationOf(stream.toObject()), 7.0, 0.1);

    const auto brightness = videoBrightness(path);
    const auto system = audioLevels(path, 1);
    const auto mic = audioLevels(path, 2);
    for (const double mark : {2.0, 5.0}) {
        SCOPED_TRACE(mark);
        const auto picture = firstAbove(brightness, 128.0, mark - 0.5);
        const auto systemTone = firstAbove(system, -20.0, mark - 0.5);
        const auto micTone = firstAbove(mic, -20.0, mark - 0.5);
        ASSERT_TRUE(picture && systemTone && micTone);
        EXPECT_NEAR(*picture, mark, 1.0 / 60.0 + 0.001);
        EXPECT_NEAR(*systemTone, *picture, syncTolerance);
        EXPECT_NEAR(*micTone, *picture, syncTolerance);
    }
}

// Frames sit at their capture time, not at a position counted from the frame number.
TEST_F(VideoWriterTimingTest, FramesArePlacedByTheirTime)
{
    auto writer = makeWriter(AudioSource::none);
    ASSERT_TRUE(writer);
    const double start = 500.0;
    const std::vector<double> offsets{0.0, 1.0 / 60, 2.0 / 60, 0.25, 0.5, 0.5 + 1.0 / 30, 1.0, 1.0 + 1.0 / 60};
    for (const double offset : offsets) {
        ASSERT_TRUE(waitUntilReady(*writer));
        writer->appendPixelBuffer(solidFrame(320, 240, 0xff404040u), start + offset);
    }
    ASSERT_TRUE(finishAndWait(*writer));
    const auto times = videoPacketTimes(writer->outputURL().toLocalFile());
    ASSERT_EQ(times.size(), offsets.size());
    const double first = times.front();
    for (std::size_t i = 0; i < offsets.size(); ++i)
        EXPECT_NEAR(times[i] - first, offsets[i], 0.0005) << i;
}

TEST_F(VideoWriterTimingTest, FramesWhoseTimeDoesNotIncreaseAreDropped)
{
    auto writer = makeWriter(AudioSource::none);
    ASSERT_TRUE(writer);
    // Same time twice, then an older one, then a frame inside a pause: four are written.
    const double times[] = {10.0, 10.1, 10.1, 10.05, 10.2};
    for (const double t : times) {
        ASSERT_TRUE(waitUntilReady(*writer));
        writer->appendPixelBuffer(solidFrame(320, 240, 0xff101010u), t);
    }
    writer->pause(10.3);
    writer->appendPixelBuffer(solidFrame(320, 240, 0xff101010u), 10.35);
    writer->resume(10.4);
    ASSERT_TRUE(waitUntilReady(*writer));
    writer->appendPixelBuffer(solidFrame(320, 240, 0xff101010u), 10.45); // lands at 10.35
    ASSERT_TRUE(finishAndWait(*writer));
    EXPECT_EQ(writer->videoFramesWritten(), 4);
    EXPECT_EQ(writer->videoAppendFailures(), 0);
    EXPECT_EQ(writer->droppedFrames(), 0);

    const auto packets = videoPacketTimes(writer->outputURL().toLocalFile());
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_NEAR(packets[3] - packets[0], 0.35, 0.0005);
}

// Audio that starts late, or has a hole, keeps its place: the hole is silence.
TEST_F(VideoWriterTimingTest, AudioGapsBecomeSilence)
{
    auto writer = makeWriter(AudioSource::system);
    ASSERT_TRUE(writer);
    const double start = 200.0;
    for (int frame = 0; frame < 180; ++frame) { // 3 s of picture
        const double t = start + frame / 60.0;
        // Sound only from 1.0 s to 1.5 s and from 2.5 s on, loud from 2.5 s.
        if (frame % 6 == 0 && ((t >= start + 1.0 && t < start + 1.5) || t >= start + 2.5)) {
            const bool loud = t >= start + 2.5;
            (*writer).appendSystemAudio(toneBlock(t, 4800, 1000.0, loud ? 0.5 : 0.01));
        }
        ASSERT_TRUE(waitUntilReady(*writer));
        writer->appendPixelBuffer(solidFrame(320, 240, 0xff000000u), t);
    }
    ASSERT_TRUE(finishAndWait(*writer));

    const QString path = writer->outputURL().toLocalFile();
    const auto levels = audioLevels(path, 1);
    ASSERT_FALSE(levels.empty());
    EXPECT_NEAR(levels.front().time, 0.0, 0.03);
    const auto quiet = firstAbove(levels, -60.0);
    const auto loud = firstAbove(levels, -20.0);
    ASSERT_TRUE(quiet && loud);
    EXPECT_NEAR(*quiet, 1.0, syncTolerance);
    EXPECT_NEAR(*loud, 2.5, syncTolerance);
    // Nothing between the two stretches.
    for (const TimedValue& v : levels) {
        if (v.time > 1.55 && v.time < 2.45) {
            EXPECT_LT(v.value, -80.0) << v.time;
        }
    }
}

TEST_F(VideoWriterTimingTest, AudioOfAnyFormatBecomes48kStereoOfTheSameLength)
{
    struct Case {
        int rate;
        int channels;
    };
    for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{96000, 2}, Case{16000, 1}, Case{48000, 6}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz × " + std::to_string(c.channels));
        QTemporaryDir local;
        auto created = VideoWriter::create(QUrl::fromLocalFile(local.filePath(QStringLiteral("movie.mp4"))),
                                           QSizeF(320, 240), AudioSource::microphone);
        ASSERT_TRUE(created.has_value());
        VideoWriter& writer = **created;
        const int blockFrames = c.rate / 100;
        for (int block = 0; block < 200; ++block) { // 2 s
            const double t = 300.0 + block * 0.01;
            writer.appendMic(toneBlock(t, blockFrames, 440.0, 0.3, c.rate, c.channels));
            if (block % 10 == 0) {
                ASSERT_TRUE(waitUntilReady(writer));
                writer.appendPixelBuffer(solidFrame(320, 240, 0xff000000u), t);
            }
        }
        ASSERT_TRUE(finishAndWait(writer));
        const QJsonArray streams =
            probeStreams(writer.outputURL().toLocalFile()).value(QStringLiteral("streams")).toArray();
        ASSERT_EQ(streams.size(), 2);
        const QJsonObject audio = streams[1].toObject();
        EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
        EXPECT_NEAR(durationOf(audio), 2.0, 0.05);
    }
}

// The movie begins with whichever sample came first; audio that came before the first
// frame is kept and the picture starts where its time puts it.
TEST_F(VideoWriterTimingTest, AudioCanStartTheMovie)
{
    auto writer = makeWriter(AudioSource::system);
    ASSERT_TRUE(writer);
    for (int block = 0; block < 100; ++block) { // audio from 0 s to 1 s
        const double t = 700.0 + block * 0.01;
        writer->appendSystemAudio(toneBlock(t, 480, 1000.0, 0.5));
        if (block >= 50 && block % 2 == 0) { // picture from 0.5 s
            ASSERT_TRUE(waitUntilReady(*writer));
            writer->appendPixelBuffer(solidFrame(320, 240, 0xffffffffu), t);
        }
    }
    ASSERT_TRUE(finishAndWait(*writer));
    const auto times = videoPacketTimes(writer->outputURL().toLocalFile());
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), 0.5, 0.001);
    const auto levels = audioLevels(writer->outputURL().toLocalFile(), 1);
    const auto tone = firstAbove(levels, -20.0);
    ASSERT_TRUE(tone.has_value());
    EXPECT_NEAR(*tone, 0.0, syncTolerance);
}
