#include "support/MovieMaker.h"
#include "WriterTestSupport.h"
#include "library/VideoPoster.h"
#include "media/VideoWriter.h"
#include "platform/media/MediaReader.h"

extern "C" {
#include <libavutil/error.h>
}

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
using media::MediaReader;

namespace {

// Mean brightness (0..255) of a rectangle of an image.
double brightness(const QImage& image, QRect area)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    return count ? sum / count : 0.0;
}

double brightness(const QImage& image)
{
    return brightness(image, image.rect());
}

// A recording from our writer: dark grey frames, white inside [markOn, markOff).
QString writeRecording(const QTemporaryDir& dir, const QString& name, double seconds, double markOn, double markOff,
                       AudioSource audio = AudioSource::none, QSize size = {320, 240})
{
    const QString path = dir.filePath(name);
    auto writer = VideoWriter::create(QUrl::fromLocalFile(path), QSizeF(size), audio);
    if (!writer) {
        ADD_FAILURE() << "cannot create the writer";
        return {};
    }
    feed(**writer, Span{100.0, 100.0 + seconds, 100.0 + markOn, 100.0 + markOff}, size.width(), size.height());
    if (!finishAndWait(**writer)) {
        ADD_FAILURE() << "the writer did not finish";
        return {};
    }
    return (*writer)->outputURL().toLocalFile();
}

QString writeFixture(const QTemporaryDir& dir, const QString& name, const MovieSpec& spec)
{
    const QString path = dir.filePath(name);
    return writeMovie(path, spec) ? path : QString();
}

// An MPEG-4 part 2 movie at 30 fps, the picture stored at width × height and shown turned
// `rotation` degrees clockwise.
MovieSpec turned(int width, int height, int rotation, double seconds = 1.0)
{
    return {
        .width = width, .height = height, .seconds = seconds, .codec = MovieSpec::Codec::mpeg4, .rotation = rotation};
}

// The first frame as the ffmpeg program shows it (it turns pictures by the display matrix).
QImage ffmpegFrame(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                   QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("image2pipe"),
                   QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-")});
    if (!process.waitForFinished(60000))
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

} // namespace

TEST(MediaReaderTest, ProbeReadsWhatTheFileHolds)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString path;
        double duration;
        bool hasVideo;
        QSize natural;
        int rotation;
        QSize display;
        double frameRate;
        int audioStreams;
    };
    const Case cases[] = {
        {"our recording with two audio tracks",
         writeRecording(dir, QStringLiteral("ours.mp4"), 2.0, -1, -1, AudioSource::both, {640, 360}),
         2.0,
         true,
         {640, 360},
         0,
         {640, 360},
         60.0,
         2},
        {"a quarter turn",
         writeFixture(dir, QStringLiteral("turned.mp4"), turned(320, 240, 90)),
         1.0,
         true,
         {320, 240},
         90,
         {240, 320},
         30.0,
         0},
        {"a half turn with sound",
         writeFixture(dir, QStringLiteral("upside.mp4"),
                      {.width = 160,
                       .height = 120,
                       .frameRate = 25,
                       .seconds = 2.0,
                       .codec = MovieSpec::Codec::mpeg4,
                       .rotation = 180,
                       .tones = {440.0}}),
         2.0,
         true,
         {160, 120},
         180,
         {160, 120},
         25.0,
         1},
        {"odd sides",
         writeFixture(dir, QStringLiteral("odd.mp4"), turned(321, 241, 0)),
         1.0,
         true,
         {321, 241},
         0,
         {321, 241},
         30.0,
         0},
        {"audio alone",
         writeFixture(dir, QStringLiteral("sound.m4a"), {.width = 0, .seconds = 1.5, .tones = {440.0}}),
         1.5,
         false,
         {},
         0,
         {},
         0.0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        auto reader = MediaReader::open(c.path);
        ASSERT_TRUE(reader) << reader.error().message.toStdString();
        const auto& probe = (*reader)->probe();
        EXPECT_NEAR(probe.duration, c.duration, 0.1);
        EXPECT_EQ(probe.hasVideo, c.hasVideo);
        // Every file here writes its video stream first.
        EXPECT_EQ(probe.videoStreamIndex, c.hasVideo ? 0 : -1);
        EXPECT_EQ(probe.naturalSize, c.natural);
        EXPECT_EQ(probe.rotation, c.rotation);
        EXPECT_FALSE(probe.mirrored);
        EXPECT_EQ(probe.displaySize(), c.display);
        EXPECT_NEAR(probe.nominalFrameRate, c.frameRate, 0.01);
        ASSERT_EQ(static_cast<int>(probe.audioStreams.size()), c.audioStreams);
        for (const auto& audio : probe.audioStreams) {
            EXPECT_EQ(audio.codec, QStringLiteral("aac"));
            EXPECT_EQ(audio.sampleRate, 48000);
            EXPECT_EQ(audio.channels, 2);
        }
    }
}

TEST(MediaReaderTest, FramesAreUprightAndFittedIntoTheBox)
{
    QTemporaryDir dir;
    // The marker sits in the stored top-left corner: a quarter turn clockwise puts it at the
    // top right, a half turn at the bottom right.
    struct Case {
        const char* name;
        MovieSpec spec;
        QSize box;
        QSize expected;
        Corner marker;
    };
    const Case cases[] = {
        {"upright", turned(320, 240, 0), {264, 264}, {264, 198}, Corner::topLeft},
        {"a quarter turn", turned(320, 240, 90), {264, 264}, {198, 264}, Corner::topRight},
        {"a half turn", turned(320, 240, 180), {264, 264}, {264, 198}, Corner::bottomRight},
        {"three quarters", turned(320, 240, 270), {264, 264}, {198, 264}, Corner::bottomLeft},
        {"odd sides", turned(321, 241, 0), {264, 264}, {264, 198}, Corner::topLeft},
        {"odd sides turned", turned(321, 241, 90), {264, 264}, {198, 264}, Corner::topRight},
        {"never enlarged", turned(320, 240, 90), {1000, 1000}, {240, 320}, Corner::topRight},
        {"a wide box", turned(320, 240, 0), {1000, 120}, {160, 120}, Corner::topLeft},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFixture(dir, QStringLiteral("m%1.mp4").arg(index++), c.spec);
        ASSERT_FALSE(path.isEmpty());
        auto reader = MediaReader::open(path);
        ASSERT_TRUE(reader);
        auto frame = (*reader)->frameAt(0.5, c.box);
        ASSERT_TRUE(frame) << frame.error().message.toStdString();
        ASSERT_TRUE(frame->has_value());
        const QImage& image = **frame;
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32);
        EXPECT_EQ(markerCorner(image), c.marker);
        // The ffmpeg program agrees on which way is up.
        const QImage shown = ffmpegFrame(path);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size().width() > shown.size().height(), image.width() > image.height());
        EXPECT_EQ(markerCorner(shown), c.marker) << "ffmpeg's picture";
    }
}

TEST(MediaReaderTest, AFrameIsTakenFromTheWindowAroundTheTime)
{
    QTemporaryDir dir;
    // 3 s, white from 0.95 s to 1.05 s.
    const QString path = writeRecording(dir, QStringLiteral("mark.mp4"), 3.0, 0.95, 1.05);
    ASSERT_FALSE(path.isEmpty());
    auto reader = MediaReader::open(path);
    ASSERT_TRUE(reader);
    struct Case {
        double time, before, after;
        bool found;
        bool white;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0, true, true},    // exactly on a white frame
        {1.0, 0.5, 1.5, true, true},    // the frame shown at the time wins within the window
        {0.5, 0.0, 0.0, true, false},   // a dark frame before the mark
        {2.0, 0.5, 1.5, true, false},   // after the mark
        {4.0, 0.5, 1.5, false, false},  // past the end by more than the window before it
        {3.2, 0.5, 1.5, true, false},   // past the end, the last frame still within the window
        {-1.0, 0.5, 0.5, false, false}, // before the first frame by more than the window after it
        {-0.2, 0.5, 0.5, true, false},  // before the first frame, within the window after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.time << " -" << c.before << " +" << c.after);
        auto frame = (*reader)->frameNear(c.time, c.before, c.after, QSize(64, 64));
        ASSERT_TRUE(frame) << frame.error().message.toStdString();
        ASSERT_EQ(frame->has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(brightness(**frame) > 200, c.white);
        }
    }
    // Exactly at a time outside the movie: its first or its last frame.
    for (double time : {-5.0, 10.0}) {
        auto frame = (*reader)->frameAt(time, QSize(64, 64));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->has_value()) << time;
    }
}

TEST(MediaReaderTest, PosterFrameComesFromOneSecondOrTheMiddle)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        double seconds, markOn, markOff;
    };
    // The white mark sits where the poster must be taken; everything else is dark.
    const Case cases[] = {
        {"1.2 s: in the middle", 1.2, 0.55, 0.65},
        {"6 s: at one second", 6.0, 0.95, 1.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeRecording(dir, QString::fromLatin1(c.name).left(3) + QStringLiteral(".mp4"),
                                            c.seconds, c.markOn, c.markOff, AudioSource::none, {640, 480});
        ASSERT_FALSE(path.isEmpty());
        const auto poster = VideoPosters::load(path, {});
        ASSERT_TRUE(poster);
        EXPECT_NEAR(poster->duration, c.seconds, 0.05);
        ASSERT_TRUE(poster->image);
        EXPECT_EQ(poster->image->size(), QSize(264, 198));
        EXPECT_GT(brightness(*poster->image), 200);
    }
    EXPECT_DOUBLE_EQ(VideoPosters::posterTime(600.0), 1.0);
    EXPECT_DOUBLE_EQ(VideoPosters::posterTime(1.2), 0.6);
    EXPECT_DOUBLE_EQ(VideoPosters::posterTime(2.0), 1.0);
}

TEST(MediaReaderTest, PostersOfTurnedAndOddMovies)
{
    QTemporaryDir dir;
    const QString turned = writeFixture(dir, QStringLiteral("turned.mp4"),
                                        {.width = 321,
                                         .height = 241,
                                         .seconds = 3.0,
                                         .codec = MovieSpec::Codec::mpeg4,
                                         .rotation = 90,
                                         .tones = {440.0}});
    ASSERT_FALSE(turned.isEmpty());
    const auto poster = VideoPosters::load(turned, {});
    ASSERT_TRUE(poster && poster->image);
    EXPECT_NEAR(poster->duration, 3.0, 0.1);
    EXPECT_EQ(poster->image->size(), QSize(198, 264));
    EXPECT_EQ(markerCorner(*poster->image), Corner::topRight);
}

TEST(MediaReaderTest, EachOutcomeOfAPoster)
{
    QTemporaryDir dir;
    const QString recording = writeRecording(dir, QStringLiteral("whole.mp4"), 4.0, -1, -1);
    ASSERT_FALSE(recording.isEmpty());
    QFile whole(recording);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    const auto writeBytes = [&dir](const QString& name, const QByteArray& data) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    };
    const QString text = writeBytes(QStringLiteral("notes.mp4"), "These are notes, not a movie.\n");
    const QString empty = writeBytes(QStringLiteral("empty.mp4"), {});
    const QString headerOnly = writeBytes(QStringLiteral("cut-early.mp4"), bytes.left(100));
    // The index is at the front: a file cut after it still tells its duration, but the
    // frames after the cut are gone.
    const qsizetype data = bytes.indexOf("mdat");
    ASSERT_GT(data, 0);
    const QString cutLate = writeBytes(QStringLiteral("cut-late.mp4"), bytes.left(data + (bytes.size() - data) / 3));
    const QString sound = writeFixture(dir, QStringLiteral("sound.mp4"),
                                       {.width = 0, .seconds = 1.5, .tones = {440.0}});
    const QString noFrames = writeFixture(dir, QStringLiteral("no-frames.mp4"), turned(320, 240, 0, 0.0));

    // A text file, an empty file, a file cut inside its header, a movie whose only track
    // holds no sample, a missing file and a folder.
    for (const QString& path :
         {text, empty, headerOnly, noFrames, dir.filePath(QStringLiteral("missing.mp4")), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(MediaReader::open(path));
        EXPECT_FALSE(VideoPosters::load(path, {}));
    }

    struct Case {
        const char* name;
        QString path;
        double duration;
        std::optional<bool> image; // none: either
    };
    const Case cases[] = {
        {"audio alone: no image, the real duration", sound, 1.5, false},
        {"cut after the index: the real duration", cutLate, 4.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        const auto poster = VideoPosters::load(c.path, {});
        ASSERT_TRUE(poster);
        EXPECT_NEAR(poster->duration, c.duration, 0.1);
        if (c.image) {
            EXPECT_EQ(poster->image.has_value(), *c.image);
        }
    }
    // Past the cut there is nothing to show.
    auto reader = MediaReader::open(cutLate);
    ASSERT_TRUE(reader);
    auto frame = (*reader)->frameNear(3.5, 0.5, 0.5, QSize(64, 64));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->has_value());
}

namespace {

// A named pipe that a writer holds open but never writes to: reads wait forever.
class SilentPipe {
public:
    explicit SilentPipe(const QString& path) : path_(path)
    {
        const QByteArray name = path.toLocal8Bit();
        if (::mkfifo(name.constData(), 0600) != 0)
            ADD_FAILURE() << "mkfifo failed";
        fd_ = ::open(name.constData(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
    }
    ~SilentPipe()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

} // namespace

TEST(MediaReaderTest, AStopTokenEndsAnOpenThatWaitsForData)
{
    QTemporaryDir dir;
    SilentPipe pipe(dir.filePath(QStringLiteral("stalled.mp4")));

    std::stop_source stop;
    auto opening = std::async(std::launch::async, [&] { return MediaReader::open(pipe.path(), stop.get_token()); });
    // Nothing arrives, so the open is still waiting.
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto result = opening.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, AVERROR_EXIT);

    // A token tripped before the start opens nothing.
    const auto early = MediaReader::open(pipe.path(), stop.get_token());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().code, AVERROR_EXIT);
}

TEST(MediaReaderTest, AStreamWithoutDurationGivesZeroAndNoPoster)
{
    QTemporaryDir dir;
    // The header of a fragmented MP4 without a single fragment (its writer stopped before
    // the first one): a video stream, and nothing to tell its length.
    const QString fragmented = dir.filePath(QStringLiteral("fragmented.mp4"));
    QProcess copy;
    copy.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("color=c=gray:s=320x240:d=1"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-movflags"),
                QStringLiteral("frag_keyframe+empty_moov"), fragmented});
    ASSERT_TRUE(copy.waitForFinished(60000));
    ASSERT_EQ(copy.exitCode(), 0);
    QFile whole(fragmented);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const qsizetype firstFragment = bytes.indexOf("moof") - 4;
    ASSERT_GT(firstFragment, 0);
    const QString bare = dir.filePath(QStringLiteral("header-only.mp4"));
    QFile header(bare);
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    ASSERT_EQ(header.write(bytes.left(firstFragment)), firstFragment);
    header.close();

    auto reader = MediaReader::open(bare);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    EXPECT_TRUE((*reader)->probe().hasVideo);
    EXPECT_EQ((*reader)->probe().naturalSize, QSize(320, 240));
    EXPECT_EQ((*reader)->probe().duration, 0.0);

    const auto poster = VideoPosters::load(bare, {});
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->duration, 0.0);
    EXPECT_FALSE(poster->image);
}

// Each frame of a fixture shows its own number: the frame a time names is the one read, in
// MPEG-4 part 2 files as in x264 ones with B-frames, whose key frames are decoded before they
// are shown (just before a key frame, the read goes back to the one before).
TEST(MediaReaderTest, TheFrameATimeNamesShowsItsIndex)
{
    QTemporaryDir dir;
    for (const auto codec : {MovieSpec::Codec::h264, MovieSpec::Codec::mpeg4}) {
        const MovieSpec spec{.width = 320, .height = 180, .seconds = 2.0, .codec = codec};
        const QString path = writeFixture(dir, QStringLiteral("indexed%1.mp4").arg(static_cast<int>(codec)), spec);
        ASSERT_FALSE(path.isEmpty());
        auto reader = MediaReader::open(path);
        ASSERT_TRUE(reader);
        for (const int index : {0, 7, 29, 30, 44, 59}) {
            auto frame = (*reader)->frameAt((index + 0.5) / 30.0, {});
            ASSERT_TRUE(frame && *frame) << index;
            EXPECT_EQ(frameIndexIn(**frame), index);
            EXPECT_EQ(markerCorner(**frame), Corner::topLeft);
        }
    }
}
