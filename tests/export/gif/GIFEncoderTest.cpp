#include "export/gif/GIFEncoder.h"
#include "export/gif/GIFFrameSchedule.h"
#include "platform/FilePlacement.h"
#include "platform/media/FrameRenderer.h"
#include "platform/media/MediaFixtures.h"
#include "support/Ffprobe.h"
#include "support/Ssim.h"
#include "support/ThreadRecord.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

// 320 × 240 at 30 fps for 2 s: each frame shows its index in blocks (MovieMaker). Without
// loss, so that what stays the same from one frame to the next decodes the same.
QString movie()
{
    MovieSpec spec;
    spec.seconds = 2.0;
    spec.lossless = true;
    return MediaFixtures::get("gif-source.mp4", spec);
}

// 320 × 240 at 30 fps for 1 s, with more colours than a palette holds: ffmpeg's moving test
// pattern, with a red square moving across it.
QString manyColours()
{
    static const QString path = [] {
        const QString file = MediaFixtures::dir().filePath(QStringLiteral("gif-colours.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=320x240:r=30"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=red:s=20x20:r=30"), QStringLiteral("-filter_complex"),
                      QStringLiteral("[0][1]overlay=x='t*200':y=60:shortest=1"), QStringLiteral("-t"),
                      QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      // The same file on every machine.
                      QStringLiteral("-threads"), QStringLiteral("2"), file});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        return file;
    }();
    return path;
}

// A 1 s clip made once by ffmpeg from `sources` (its inputs and filters), stored without loss
// under `name` among the media fixtures.
QString losslessClip(const QString& name, const QStringList& sources)
{
    const QString file = MediaFixtures::dir().filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + sources
                     + QStringList{QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-c:v"),
                                   QStringLiteral("libx264"), QStringLiteral("-qp"), QStringLiteral("0"),
                                   QStringLiteral("-pix_fmt"), QStringLiteral("yuv444p"), QStringLiteral("-threads"),
                                   QStringLiteral("2"), file});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    return file;
}

// 320 × 240 at 30 fps for 1 s of screen-like content: two flat bands with a 24 px white square
// moving 4 px a frame across them, without loss. Between two GIF frames only the square's
// old and new places change.
QString movingSquare()
{
    static const QString path = losslessClip(
        QStringLiteral("gif-square.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=0x2a4d8f:s=320x240:r=30,drawbox=x=0:y=120:w=320:h=120:color=0xe8e4d8:t=fill"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=white:s=24x24:r=30"), QStringLiteral("-filter_complex"),
         QStringLiteral("[0][1]overlay=x='40+4*n':y=104:shortest=1")});
    return path;
}

// 320 × 240 at 30 fps for 1 s: a field of more colours than a palette holds (red across,
// green down) whose red rises by one level every other frame, without loss. From one GIF frame
// to the next every pixel changes a little, and most stay nearest the same palette entry.
QString slowFade()
{
    static const QString path = losslessClip(
        QStringLiteral("gif-fade.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("nullsrc=s=320x240:r=30,format=gbrp,geq=r='X*0.7+floor(N/2)':g='Y':b='96'")});
    return path;
}

// 320 × 240 at 30 fps for 1 s: a still field of more colours than a palette holds, red
// rising across and green down by half a level a pixel, blue fixed; without loss. At half size
// each neighbour differs by at most one level per channel: a smooth gradient everywhere.
QString stillGradient()
{
    static const QString path = losslessClip(
        QStringLiteral("gif-gradient.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("nullsrc=s=320x240:r=30,format=gbrp,geq=r='40+X*0.5':g='20+Y*0.5':b='96'")});
    return path;
}

// 320 × 240 at 30 fps for 1 s: on the left a still gradient down the picture (a backdrop's
// kind: dark blue-grey, under a quarter level a pixel), on the right ffmpeg's moving test
// pattern, many colours changing every frame; without loss.
QString gradientBesideMotion()
{
    static const QString path = losslessClip(
        QStringLiteral("gif-gradient-motion.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("nullsrc=s=160x240:r=30,format=gbrp,geq=r='20+Y*0.2':g='24+Y*0.22':b='40+Y*0.3'"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=160x240:r=30"),
         QStringLiteral("-filter_complex"), QStringLiteral("[1]format=gbrp[b];[0][b]hstack=shortest=1")});
    return path;
}

const QSize gifSize(160, 120);

// The first `length` seconds of a 320 × 240 movie, rendered at `frameDuration` and at half size.
GIFEncoder::Request requestFor(double length, MediaTime frameDuration, const QString& output,
                               const QString& source = movie())
{
    auto composition = std::make_shared<Composition>();
    CompositionTrack& track = composition->addTrack(TrackKind::video);
    EXPECT_TRUE(track.insert(source, 0, {MediaTime::zero(), seconds(length)}, MediaTime::zero()));
    auto instruction = std::make_shared<VideoInstruction>();
    instruction->timeRange = {MediaTime::zero(), seconds(length)};
    instruction->layers = {{track.id(), QTransform::fromScale(0.5, 0.5)}};
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = gifSize;
    video->frameDuration = frameDuration;
    video->instructions = {instruction};

    GIFEncoder::Request request;
    request.asset = composition;
    request.videoComposition = video;
    request.duration = length;
    request.fps = 15;
    request.loopForever = true;
    request.outputURL = QUrl::fromLocalFile(output);
    return request;
}

// The export's road: the encoder writes through the descriptor of a file being written for
// the request's file, which takes that name once complete and goes otherwise.
std::expected<void, GIFEncoder::Failure> encodeAsTheExportDoes(GIFEncoder::Request request,
                                                               GIFEncoder::Progress progress = {},
                                                               std::stop_token stop = {})
{
    const QString path = request.outputURL.toLocalFile();
    auto file = FilePlacement::HiddenFile::beside(path);
    if (!file)
        return std::unexpected(GIFEncoder::Failure{ExportError::cannotWriteFile(request.outputURL)});
    request.outputFd = file->fd();
    auto encoded = GIFEncoder::encode(request, std::move(progress), stop);
    if (encoded && !file->placeOver(path, FilePlacement::documentModeFor(path)))
        return std::unexpected(GIFEncoder::Failure{ExportError::cannotWriteFile(request.outputURL)});
    return encoded;
}

std::string describe(const GIFEncoder::Failure& failure)
{
    if (const auto* error = std::get_if<ExportError>(&failure))
        return "ExportError " + std::to_string(static_cast<int>(error->kind())) + ": "
               + error->errorDescription().toStdString();
    if (const auto* error = std::get_if<MediaError>(&failure))
        return "MediaError: " + error->message.toStdString();
    return "cancelled";
}

// What giflib reads back from a GIF file.
struct GifFacts {
    bool opened = false;
    QSize size;
    int globalTableSize = 0; // 0: no global colour table
    std::optional<int> loopCount;
    std::vector<int> delays;
    std::vector<int> transparentIndices;
    std::vector<QRect> rects;
    std::vector<std::vector<uint8_t>> indices;
};

void readLoop(const ExtensionBlock* blocks, int count, GifFacts& facts)
{
    for (int i = 0; i + 1 < count; ++i) {
        const ExtensionBlock& block = blocks[i];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11
            && std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
            const ExtensionBlock& data = blocks[i + 1];
            if (data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1)
                facts.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
        }
    }
}

GifFacts readGif(const QString& path)
{
    GifFacts facts;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!gif)
        return facts;
    if (DGifSlurp(gif) == GIF_OK) {
        facts.opened = true;
        facts.size = QSize(gif->SWidth, gif->SHeight);
        facts.globalTableSize = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
        readLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount, facts);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            readLoop(image.ExtensionBlocks, image.ExtensionBlockCount, facts);
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif, i, &control);
            facts.delays.push_back(control.DelayTime);
            facts.transparentIndices.push_back(control.TransparentColor);
            const GifImageDesc& desc = image.ImageDesc;
            facts.rects.emplace_back(desc.Left, desc.Top, desc.Width, desc.Height);
            facts.indices.emplace_back(image.RasterBits, image.RasterBits + desc.Width * desc.Height);
        }
    }
    DGifCloseFile(gif, &error);
    return facts;
}

// Every frame of a GIF as ffmpeg decodes it (each drawn over the ones before), RGB32.
std::vector<QImage> decodedFrames(const QString& path, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                  QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype{size.width()} * size.height() * 4;
    std::vector<QImage> frames;
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        QImage frame(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(frame.scanLine(y), bytes.constData() + at + qsizetype{y} * size.width() * 4,
                        static_cast<size_t>(size.width()) * 4);
        frames.push_back(frame);
    }
    return frames;
}

// The frames the encoder is given for the request's slots, as rendered, RGB32.
std::vector<QImage> renderedSlots(const GIFEncoder::Request& request)
{
    auto renderer = FrameRenderer::create(request.asset, request.videoComposition);
    EXPECT_TRUE(renderer);
    std::vector<QImage> frames;
    if (!renderer)
        return frames;
    const GIFFrameSchedule schedule(request.duration, request.fps);
    for (const double time : schedule.frameTimes) {
        auto rendered = (*renderer)->frameAt(seconds(time));
        EXPECT_TRUE(rendered);
        if (rendered)
            frames.push_back(imageOf(*rendered).convertToFormat(QImage::Format_RGB32));
    }
    return frames;
}

// The largest difference of one colour channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// Whether each of the pixel's four neighbours inside the picture is within two levels of it
// on every channel: the smooth areas the encoder may pattern.
bool isSmoothAt(const QImage& image, int x, int y)
{
    const QRgb at = image.pixel(x, y);
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        if (!image.rect().contains(x + dx, y + dy))
            continue;
        const QRgb other = image.pixel(x + dx, y + dy);
        if (std::abs(qRed(at) - qRed(other)) > 2 || std::abs(qGreen(at) - qGreen(other)) > 2
            || std::abs(qBlue(at) - qBlue(other)) > 2)
            return false;
    }
    return true;
}

// The side of the largest square of the picture that is all one colour.
int largestFlatSquare(const QImage& image)
{
    // Each pixel's: the side of the largest such square with its bottom right corner there.
    std::vector<int> side(static_cast<size_t>(image.width()) * image.height(), 1);
    const auto at = [&](int x, int y) -> int& { return side[static_cast<size_t>(y) * image.width() + x]; };
    int largest = image.isNull() ? 0 : 1;
    for (int y = 1; y < image.height(); ++y)
        for (int x = 1; x < image.width(); ++x) {
            const QRgb colour = image.pixel(x, y);
            if (colour == image.pixel(x - 1, y) && colour == image.pixel(x, y - 1)
                && colour == image.pixel(x - 1, y - 1)) {
                at(x, y) = 1 + std::min({at(x - 1, y), at(x, y - 1), at(x - 1, y - 1)});
                largest = std::max(largest, at(x, y));
            }
        }
    return largest;
}

class GIFEncoderTest : public ::testing::Test {
protected:
    QString output(const QString& name = QStringLiteral("clip.gif")) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST(GIFFrameScheduleTest, SlotsFollowTheDurationAndRate)
{
    struct Case {
        double duration;
        int fps;
        int slotCount;
        double delay;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0.5, 15, 8, 1.0 / 15}, Case{1.0, 10, 10, 0.1}, Case{1.01, 20, 21, 0.05},
                          Case{2.5, 0, 3, 1.0}, Case{2.5, -4, 3, 1.0}, Case{0.0, 15, 0, 1.0 / 15},
                          Case{-1.0, 15, 0, 1.0 / 15}, Case{inf, 15, 0, 1.0 / 15}, Case{nan, 15, 0, 1.0 / 15}}) {
        const GIFFrameSchedule schedule(c.duration, c.fps);
        SCOPED_TRACE(testing::Message() << c.duration << " s at " << c.fps);
        EXPECT_EQ(schedule.slotCount(), c.slotCount);
        EXPECT_DOUBLE_EQ(schedule.frameDelay, c.delay);
        for (int i = 0; i < schedule.slotCount(); ++i)
            EXPECT_DOUBLE_EQ(schedule.frameTimes[static_cast<size_t>(i)], i * c.delay);
    }
}

TEST(GIFFrameScheduleTest, AFrameFillsEverySlotDueAtItsTime)
{
    GIFFrameSchedule schedule(1.0, 10);
    EXPECT_EQ(schedule.dueSlots(0.0), 1);
    schedule.nextIndex = 1;
    EXPECT_EQ(schedule.dueSlots(0.05), 0);
    EXPECT_EQ(schedule.dueSlots(0.1 - 5e-7), 1); // within the tolerance
    EXPECT_EQ(schedule.dueSlots(0.55), 5);
    EXPECT_EQ(schedule.dueSlots(7.0), 9); // never past the last slot
}

TEST(GIFFrameScheduleTest, RoundingOfDelaysIsCarried)
{
    std::vector<int64_t> delays;
    for (int slot = 0; slot < 6; ++slot)
        delays.push_back(GIFFrameSchedule::centiseconds(slot, slot + 1, 15));
    EXPECT_EQ(delays, (std::vector<int64_t>{7, 6, 7, 7, 6, 7}));
    EXPECT_EQ(GIFFrameSchedule::centiseconds(0, 15, 15), 100);
    EXPECT_EQ(GIFFrameSchedule::centiseconds(3, 5, 20), 10);
    EXPECT_EQ(GIFFrameSchedule::centiseconds(1, 11, 10), 100);
}

// The schedule and loop cases, each checked on the written file.
TEST_F(GIFEncoderTest, WritesTheScheduledFramesWithTheirDelaysAndLoop)
{
    struct Case {
        const char* name;
        double length;       // of the composition
        MediaTime frameRate; // the composition's frame duration
        double duration;     // asked for
        int fps;
        bool loop;
        std::vector<int> delays;
    };
    const auto repeated = [](int count, int delay) { return std::vector<int>(static_cast<size_t>(count), delay); };
    const std::vector<Case> cases = {
        {"30 fps at 15: every other frame", 1.0, {1, 30}, 1.0, 15, true, {7, 6, 7, 7, 6, 7, 7, 6, 7, 7, 6, 7, 7, 6, 7}},
        {"at 10, no loop", 1.0, {1, 30}, 1.0, 10, false, repeated(10, 10)},
        {"at 20", 1.0, {1, 30}, 1.0, 20, true, repeated(20, 5)},
        {"fps 0 counts as 1", 1.5, {1, 30}, 1.5, 0, true, {100, 100}},
        {"5 fps at 10: two slots a frame", 1.0, {1, 5}, 1.0, 10, true, {10, 20, 20, 20, 20}},
        {"a gap of 10 slots", 1.05, {1, 1}, 1.05, 10, true, {10, 100}},
        {"shorter than its duration", 0.5, {1, 30}, 1.0, 15, true, {7, 6, 7, 7, 6, 7, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = output();
        GIFEncoder::Request request = requestFor(c.length, c.frameRate, path);
        request.duration = c.duration;
        request.fps = c.fps;
        request.loopForever = c.loop;
        std::vector<double> reported;
        const auto encoded = encodeAsTheExportDoes(request, [&](double fraction) { reported.push_back(fraction); });
        ASSERT_TRUE(encoded) << describe(encoded.error());

        EXPECT_EQ(videoPacketDurations(path), std::vector<qint64>(c.delays.begin(), c.delays.end()));
        const GifFacts facts = readGif(path);
        ASSERT_TRUE(facts.opened);
        EXPECT_EQ(facts.size, gifSize);
        EXPECT_GE(facts.globalTableSize, 2);
        EXPECT_EQ(facts.delays, c.delays);
        if (c.loop)
            EXPECT_EQ(facts.loopCount, 0);
        else
            EXPECT_FALSE(facts.loopCount.has_value()) << "no loop count at all";

        // Progress rises once over both passes and ends at 1.
        ASSERT_FALSE(reported.empty());
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_EQ(reported.back(), 1.0);
        EXPECT_LE(*(reported.end() - 2), 0.99);
        EXPECT_LE(reported.front(), 0.2);
        QFile::remove(path);
    }
}

TEST_F(GIFEncoderTest, UnchangedPixelsInsideTheChangedRectangleStayTransparent)
{
    // At 10 fps every third frame is written; frame 3 (bits 011) is followed by frame 6 (110):
    // blocks 0 and 2 change, block 1 between them does not.
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output());
    request.fps = 10;
    ASSERT_TRUE(encodeAsTheExportDoes(request));
    const GifFacts facts = readGif(output());
    ASSERT_EQ(facts.rects.size(), 10u);

    EXPECT_EQ(facts.rects[0], QRect(QPoint(0, 0), gifSize));
    EXPECT_EQ(facts.transparentIndices[0], NO_TRANSPARENT_COLOR);
    const QRect rect = facts.rects[2];
    const int transparent = facts.transparentIndices[2];
    ASSERT_NE(transparent, NO_TRANSPARENT_COLOR);
    const QRect block0 = codeBlock(gifSize, 0);
    const QRect block1 = codeBlock(gifSize, 1);
    const QRect block2 = codeBlock(gifSize, 2);
    EXPECT_TRUE(rect.contains(block0.center()) && rect.contains(block2.center()));
    EXPECT_LT(rect.width(), gifSize.width());

    const auto share = [&](QRect area, auto test) {
        int hits = 0, total = 0;
        for (int y = area.top() + 1; y < area.bottom(); ++y)
            for (int x = area.left() + 1; x < area.right(); ++x) {
                ++total;
                hits += test(facts.indices[2][static_cast<size_t>((y - rect.y()) * rect.width() + (x - rect.x()))]);
            }
        return total ? static_cast<double>(hits) / total : 0.0;
    };
    EXPECT_GE(share(block1, [&](int index) { return index == transparent; }), 0.9);
    EXPECT_LE(share(block0, [&](int index) { return index == transparent; }), 0.1);
    EXPECT_LE(share(block2, [&](int index) { return index == transparent; }), 0.1);
}

TEST_F(GIFEncoderTest, AFrameLooksLikeTheRenderedFrame)
{
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output());
    ASSERT_TRUE(encodeAsTheExportDoes(request));

    auto renderer = FrameRenderer::create(request.asset, request.videoComposition);
    ASSERT_TRUE(renderer);
    for (const int slot : {0, 5, 11}) {
        SCOPED_TRACE(slot);
        auto rendered = (*renderer)->frameAt(seconds(slot / 15.0));
        ASSERT_TRUE(rendered);
        // ffmpeg drops every frame that starts before the time sought: ask for the frame's start.
        const double start = static_cast<double>(GIFFrameSchedule::centiseconds(0, slot, 15)) / 100.0;
        const QImage shown = frameAt(output(), start, dir_.path());
        ASSERT_EQ(shown.size(), gifSize);
        EXPECT_EQ(frameIndexIn(shown), 2 * slot);
        EXPECT_GE(ssim(shown, imageOf(*rendered)), 0.9);
    }
}

TEST_F(GIFEncoderTest, EveryFrameLooksLikeTheRenderedFrameWithAFullPalette)
{
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), manyColours());
    ASSERT_TRUE(encodeAsTheExportDoes(request));
    EXPECT_EQ(readGif(output()).globalTableSize, 256);

    auto renderer = FrameRenderer::create(request.asset, request.videoComposition);
    ASSERT_TRUE(renderer);
    for (int slot = 0; slot < 15; ++slot) {
        SCOPED_TRACE(slot);
        auto rendered = (*renderer)->frameAt(seconds(slot / 15.0));
        ASSERT_TRUE(rendered);
        const double start = static_cast<double>(GIFFrameSchedule::centiseconds(0, slot, 15)) / 100.0;
        EXPECT_GE(ssim(frameAt(output(), start, dir_.path()), imageOf(*rendered)), 0.9);
    }
}

TEST_F(GIFEncoderTest, AFrameThatChangesASmallRectangleIsStoredAsItAndDecodesAsTheWholeFrame)
{
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), movingSquare());
    const std::vector<QImage> rendered = renderedSlots(request);
    ASSERT_EQ(rendered.size(), 15u);
    QSet<QRgb> colours;
    for (const QImage& frame : rendered)
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                colours.insert(frame.pixel(x, y));
    ASSERT_LE(colours.size(), 255) << "the palette holds every colour of the clip";

    ASSERT_TRUE(encodeAsTheExportDoes(request));
    const GifFacts facts = readGif(output());
    ASSERT_EQ(facts.rects.size(), 15u);
    EXPECT_EQ(facts.rects[0], QRect(QPoint(0, 0), gifSize));
    for (size_t i = 1; i < facts.rects.size(); ++i) {
        SCOPED_TRACE(i);
        // The square (12 px at this size) in its old and new places, 4 px apart, and the
        // blended edge of each.
        EXPECT_LE(facts.rects[i].width(), 20);
        EXPECT_LE(facts.rects[i].height(), 16);
    }

    const std::vector<QImage> decoded = decodedFrames(output(), gifSize);
    ASSERT_EQ(decoded.size(), rendered.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(largestDifference(decoded[i], rendered[i]), 0);
    }
}

TEST_F(GIFEncoderTest, AColourIsAlwaysDrawnWithTheSamePaletteEntry)
{
    // More colours than the palette holds: a colour that has no entry of its own is not
    // spread over several entries (noise that LZW cannot shorten), it takes the nearest.
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), manyColours());
    const std::vector<QImage> rendered = renderedSlots(request);
    ASSERT_FALSE(rendered.empty());
    ASSERT_TRUE(encodeAsTheExportDoes(request));
    const GifFacts facts = readGif(output());
    ASSERT_FALSE(facts.indices.empty());
    ASSERT_EQ(facts.rects[0], QRect(QPoint(0, 0), gifSize));

    // Smooth areas are patterned (see AGradientIsDrawnWithoutBands); every other pixel counts.
    QHash<QRgb, QSet<int>> entries;
    for (int y = 0; y < gifSize.height(); ++y)
        for (int x = 0; x < gifSize.width(); ++x)
            if (!isSmoothAt(rendered[0], x, y))
                entries[rendered[0].pixel(x, y)].insert(facts.indices[0][static_cast<size_t>(y * gifSize.width() + x)]);
    ASSERT_GT(entries.size(), 256);
    int spread = 0;
    for (const QSet<int>& used : std::as_const(entries))
        spread += used.size() > 1;
    EXPECT_EQ(spread, 0) << "of " << entries.size() << " colours";
}

TEST_F(GIFEncoderTest, AGradientIsDrawnWithoutBands)
{
    // The source changes by one level a pixel at most; the palette's entries lie several levels
    // apart in it. Each colour drawn with its nearest entry alone would leave flat patches as
    // wide as the gap between two entries (8 px here, block means off by up to 3 levels);
    // patterned, no patch of one colour gets that wide, and the picture keeps the gradient's
    // colours on average.
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), stillGradient());
    const std::vector<QImage> rendered = renderedSlots(request);
    ASSERT_EQ(rendered.size(), 15u);
    ASSERT_LE(largestFlatSquare(rendered[0]), 2) << "the source itself changes smoothly";
    ASSERT_TRUE(encodeAsTheExportDoes(request));
    EXPECT_EQ(readGif(output()).globalTableSize, 256);

    const std::vector<QImage> decoded = decodedFrames(output(), gifSize);
    ASSERT_EQ(decoded.size(), rendered.size());
    // Inside the border: at the field's edges the colours lie beyond the outermost entries,
    // which no pattern can reach.
    const QRect inside = QRect(QPoint(0, 0), gifSize).adjusted(8, 8, -8, -8);
    EXPECT_LE(largestFlatSquare(decoded[0].copy(inside)), 5);
    // Every 8 × 8 block keeps its mean colour within a level and a half.
    for (int y = inside.top(); y + 8 <= inside.bottom() + 1; y += 8)
        for (int x = inside.left(); x + 8 <= inside.right() + 1; x += 8) {
            const QRect block(x, y, 8, 8);
            const QColor want = meanColour(rendered[0], block);
            const QColor got = meanColour(decoded[0], block);
            EXPECT_NEAR(got.redF(), want.redF(), 1.5 / 255.0) << x << "," << y;
            EXPECT_NEAR(got.greenF(), want.greenF(), 1.5 / 255.0) << x << "," << y;
        }
    // The picture does not change: the frames after the first change nothing.
    const GifFacts facts = readGif(output());
    for (size_t i = 1; i < facts.rects.size(); ++i)
        EXPECT_EQ(facts.rects[i].size(), QSize(1, 1)) << i;
}

TEST_F(GIFEncoderTest, AStillGradientBesideMovingColoursKeepsItsShades)
{
    // The gradient is drawn once and stays; the colours beside it change in every frame. A
    // palette that counted each frame's changes alone gave the gradient few entries: flat
    // patches 12 px wide, 9 px even patterned. Counted by the time they are shown, and the
    // still gradient patterned, its shades keep their means and no patch grows wide.
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), gradientBesideMotion());
    const std::vector<QImage> rendered = renderedSlots(request);
    ASSERT_EQ(rendered.size(), 15u);
    ASSERT_TRUE(encodeAsTheExportDoes(request));
    const std::vector<QImage> decoded = decodedFrames(output(), gifSize);
    ASSERT_EQ(decoded.size(), rendered.size());

    const QRect gradient(8, 8, 64, 104); // the left half inside its border
    for (const size_t frame : {size_t{0}, decoded.size() - 1}) {
        SCOPED_TRACE(frame);
        EXPECT_LE(largestFlatSquare(decoded[frame].copy(gradient)), 5);
        for (int y = gradient.top(); y + 8 <= gradient.bottom() + 1; y += 8)
            for (int x = gradient.left(); x + 8 <= gradient.right() + 1; x += 8) {
                const QRect block(x, y, 8, 8);
                const QColor want = meanColour(rendered[frame], block);
                const QColor got = meanColour(decoded[frame], block);
                EXPECT_NEAR(got.redF(), want.redF(), 1.5 / 255.0) << x << "," << y;
                EXPECT_NEAR(got.greenF(), want.greenF(), 1.5 / 255.0) << x << "," << y;
                EXPECT_NEAR(got.blueF(), want.blueF(), 1.5 / 255.0) << x << "," << y;
            }
    }
}

TEST_F(GIFEncoderTest, APixelThatStillLooksTheSameStaysTransparent)
{
    GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), slowFade());
    ASSERT_TRUE(encodeAsTheExportDoes(request));
    const GifFacts facts = readGif(output());
    ASSERT_EQ(facts.indices.size(), 15u);
    EXPECT_EQ(facts.globalTableSize, 256);
    for (size_t i = 1; i < facts.indices.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& indices = facts.indices[i];
        ASSERT_NE(facts.transparentIndices[i], NO_TRANSPARENT_COLOR);
        const auto clear = std::count(indices.begin(), indices.end(), facts.transparentIndices[i]);
        EXPECT_GE(static_cast<double>(clear) / static_cast<double>(indices.size()), 0.5);
    }
    // And the picture still follows the fade (red up by 7 levels over the clip).
    const std::vector<QImage> rendered = renderedSlots(request);
    const std::vector<QImage> decoded = decodedFrames(output(), gifSize);
    ASSERT_EQ(decoded.size(), rendered.size());
    const QRect all(QPoint(0, 0), gifSize);
    EXPECT_GE(meanColour(rendered.back(), all).redF() - meanColour(rendered.front(), all).redF(), 5 / 255.0);
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_NEAR(meanColour(decoded[i], all).redF(), meanColour(rendered[i], all).redF(), 1 / 255.0) << i;
}

TEST_F(GIFEncoderTest, FramesRenderedAgainPastTheBudgetGiveTheSameFile)
{
    for (const QString& source : {movingSquare(), manyColours()}) {
        SCOPED_TRACE(source.toStdString());
        QByteArray kept;
        // All kept; the first frame alone fits; nothing fits.
        for (const size_t budget : {size_t{128} << 20, size_t{60'000}, size_t{0}}) {
            SCOPED_TRACE(budget);
            GIFEncoder::Request request = requestFor(1.0, {1, 30}, output(), source);
            request.keptChangesBudget = budget;
            std::vector<double> reported;
            const auto encoded = encodeAsTheExportDoes(request, [&](double fraction) { reported.push_back(fraction); });
            ASSERT_TRUE(encoded) << describe(encoded.error());
            EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
            QFile file(output());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            if (kept.isEmpty())
                kept = bytes;
            else
                EXPECT_TRUE(bytes == kept);
        }
    }
}

TEST_F(GIFEncoderTest, CancellingInEitherPassLeavesNoFile)
{
    for (const double at : {0.05, 0.5}) {
        SCOPED_TRACE(at);
        std::stop_source stop;
        double last = 0;
        const auto encoded = encodeAsTheExportDoes(
            requestFor(1.0, {1, 30}, output()),
            [&](double fraction) {
                last = fraction;
                if (fraction >= at)
                    stop.request_stop();
            },
            stop.get_token());
        ASSERT_FALSE(encoded);
        EXPECT_TRUE(std::holds_alternative<GIFEncoder::Cancelled>(encoded.error())) << describe(encoded.error());
        EXPECT_LT(last, at + 0.1) << "stopped at the next frame";
        EXPECT_FALSE(QFile::exists(output()));
    }
}

TEST_F(GIFEncoderTest, BadDurationsFailBeforeAFileIsTouched)
{
    QFile existing(output(QStringLiteral("existing.gif")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    for (const double duration :
         {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(duration);
        for (const QString& path : {output(), existing.fileName()}) {
            GIFEncoder::Request request = requestFor(1.0, {1, 30}, path);
            request.duration = duration;
            const auto encoded = encodeAsTheExportDoes(request);
            ASSERT_FALSE(encoded);
            EXPECT_EQ(std::get<ExportError>(encoded.error()), ExportError::emptyTimeline());
        }
        EXPECT_FALSE(QFile::exists(output()));
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), "keep");
        existing.close();
    }
}

TEST_F(GIFEncoderTest, FailsWithoutVideoOrAWritableFile)
{
    GIFEncoder::Request soundOnly = requestFor(1.0, {1, 30}, output());
    auto composition = std::make_shared<Composition>();
    composition->addTrack(TrackKind::audio);
    soundOnly.asset = composition;
    auto encoded = encodeAsTheExportDoes(soundOnly);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(std::get<ExportError>(encoded.error()), ExportError::noVideoTrack());

    const QString nowhere = dir_.filePath(QStringLiteral("clip.gif"));
    GIFEncoder::Request unwritable = requestFor(1.0, {1, 30}, nowhere);
    // A descriptor on a full disk, and none at all.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const int fd : {full, -1}) {
        unwritable.outputFd = fd;
        encoded = GIFEncoder::encode(unwritable);
        ASSERT_FALSE(encoded);
        EXPECT_EQ(std::get<ExportError>(encoded.error()), ExportError::cannotWriteFile(QUrl::fromLocalFile(nowhere)));
    }
    ::close(full);
    EXPECT_FALSE(QFile::exists(nowhere));
}

} // namespace

// Encodes asked for from two threads at once run on the encoder's one thread, one after the
// other in the order they were asked for: the second begins only once the first has ended.
// That thread is one of the application's pools': it leaves once the encodes run out, rather
// than wait in the process for the next one.
TEST_F(GIFEncoderTest, EncodesRunOneAtATimeInOrderOnTheEncodersThread)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events; // "first", "second" as each begins, "… done" as each ends
    std::set<std::string> threadNames;
    std::set<pid_t> threadIds;
    bool release = false;
    const auto progressOf = [&](std::string name) {
        return [&, name, begun = false](double fraction) mutable {
            char thread[16] = {};
            pthread_getname_np(pthread_self(), thread, sizeof thread);
            std::unique_lock lock(mutex);
            threadNames.insert(thread);
            threadIds.insert(::gettid());
            if (fraction >= 1.0) // the file is complete: the encode's last call
                events.push_back(name + " done");
            if (begun)
                return;
            begun = true;
            events.push_back(name);
            changed.notify_all();
            // The first holds the encoder's thread until the second has been asked for.
            if (name == "first")
                changed.wait(lock, [&] { return release; });
        };
    };
    std::optional<std::expected<void, GIFEncoder::Failure>> first;
    std::optional<std::expected<void, GIFEncoder::Failure>> second;
    std::thread one([&] {
        first = encodeAsTheExportDoes(requestFor(0.5, {1, 30}, output(QStringLiteral("one.gif"))), progressOf("first"));
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !events.empty(); }));
    }
    std::thread two([&] {
        second = encodeAsTheExportDoes(requestFor(0.5, {1, 30}, output(QStringLiteral("two.gif"))),
                                       progressOf("second"));
    });
    // The second waits for the encoder's thread meanwhile (not seen begun while the first holds it).
    {
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return events.size() > 1; }));
        release = true;
        changed.notify_all();
    }
    one.join();
    two.join();
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(events, (std::vector<std::string>{"first", "first done", "second", "second done"}));
    EXPECT_EQ(threadNames, std::set<std::string>{"vt-gif"});
    EXPECT_TRUE(QFile::exists(output(QStringLiteral("one.gif"))));
    EXPECT_TRUE(QFile::exists(output(QStringLiteral("two.gif"))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::ranges::none_of(threadIds,
                                        [](pid_t tid) { return test::threadAlive(tid) || test::threadRecorded(tid); });
        },
        60000))
        << "the encoder's thread stayed after its work";
}
