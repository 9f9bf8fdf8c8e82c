// The webcam: the real no-camera paths of this machine, and the frame path fed with
// synthetic frames through the capture's own video sink.
#include "capture/CameraCapture.h"
#include "platform/CameraFrameConverter.h"
#include "support/SoundServer.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

// The longest that one wait may last. Waits end as soon as their condition holds, so this time is
// used up only when one fails.
constexpr int waitMs = 5000;
using Status = CameraCapture::Status;

bool machineHasVideoNodes()
{
    // Device nodes are not regular files, so QDir lists them only with the System filter.
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files).isEmpty();
}

// --- Synthetic frames ------------------------------------------------------------------

struct Yuv {
    uint8_t y, u, v;
};

// BT.601, video range: what a webcam sends.
Yuv toYuv(QColor c)
{
    const double r = c.red(), g = c.green(), b = c.blue();
    // Clamps before narrowing: 256 cast straight to a byte would wrap to 0.
    auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // For example (30, 90, 210) gives y = 89.65, u = 189.56 and v = 93.14, stored as 90, 190 and
    // 93.
    return {clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b), clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b),
            clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

// Within each colour the channels differ by at least 20, so swapped channels show. Between the two
// colours each channel differs by at least 30, so a half on the wrong side shows too, even with
// the YUV tolerance of 4.
const QColor leftColour(200, 60, 40);
const QColor rightColour(30, 90, 210);

// A frame whose left half is `left` and right half is `right`, in `format`. The filler
// byte of the formats without alpha is not 255, as cameras leave it.
QVideoFrame splitFrame(QVideoFrameFormat::PixelFormat format, QColor left, QColor right, int width = 16, int height = 8)
{
    QVideoFrameFormat frameFormat(QSize(width, height), format);
    // Labels the frame with the matrix and range toYuv() encodes with; a converter that follows
    // the label then gets the original colours back.
    frameFormat.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    frameFormat.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(frameFormat);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // With 16 columns, 0 to 7 are left and 8 to 15 are right.
    auto colourAt = [&](int x) { return x < width / 2 ? left : right; };
    // Walks a format of one plane and four bytes a pixel, leaving the byte order to the callable.
    // Rows are found through bytesPerLine() because they may be padded beyond 4 * width.
    auto packed = [&](auto order) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x < width; ++x)
                order(row + 4 * x, colourAt(x));
        }
    };
    // Copied through as alpha it would give 64, which the opacity check rejects.
    constexpr uint8_t filler = 0x40;
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_BGRA8888:
    case F::Format_BGRX8888:
        packed([&](uint8_t* p, QColor c) {
            p[0] = c.blue(), p[1] = c.green(), p[2] = c.red(), p[3] = format == F::Format_BGRA8888 ? 255 : filler;
        });
        break;
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        packed([&](uint8_t* p, QColor c) {
            p[0] = c.red(), p[1] = c.green(), p[2] = c.blue(), p[3] = format == F::Format_RGBA8888 ? 255 : filler;
        });
        break;
    // The format name gives the order of the bytes in memory, so alpha or filler comes first here.
    case F::Format_ARGB8888:
    case F::Format_XRGB8888:
        packed([&](uint8_t* p, QColor c) {
            p[0] = format == F::Format_ARGB8888 ? 255 : filler, p[1] = c.red(), p[2] = c.green(), p[3] = c.blue();
        });
        break;
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        packed([&](uint8_t* p, QColor c) {
            p[0] = format == F::Format_ABGR8888 ? 255 : filler, p[1] = c.blue(), p[2] = c.green(), p[3] = c.red();
        });
        break;
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_YUV420P:
    case F::Format_YV12: {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = toYuv(colourAt(x)).y;
        // Chroma has half the rows and half the columns, one sample for each 2x2 block. With 16
        // columns, chroma column 3 takes its colour from column 6 (left) and column 4 from column
        // 8 (right), so no block straddles the split. That needs width / 2 to be even.
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                const Yuv c = toYuv(colourAt(2 * x));
                if (format == F::Format_NV12 || format == F::Format_NV21) {
                    // Both chroma values share plane 1 as pairs, so pair x starts at byte 2 * x.
                    uint8_t* p = frame.bits(1) + y * frame.bytesPerLine(1) + 2 * x;
                    p[0] = format == F::Format_NV12 ? c.u : c.v;
                    p[1] = format == F::Format_NV12 ? c.v : c.u;
                } else {
                    // YV12 is YUV420P with its chroma planes exchanged. The planes are 1 and 2, so
                    // 3 - uPlane is the other one.
                    const int uPlane = format == F::Format_YUV420P ? 1 : 2;
                    frame.bits(uPlane)[y * frame.bytesPerLine(uPlane) + x] = c.u;
                    frame.bits(3 - uPlane)[y * frame.bytesPerLine(3 - uPlane) + x] = c.v;
                }
            }
        }
        break;
    }
    case F::Format_YUYV:
    case F::Format_UYVY:
        for (int y = 0; y < height; ++y) {
            uint8_t* row = frame.bits(0) + y * frame.bytesPerLine(0);
            // Two neighbouring pixels share four bytes: one y each and a common u and v. The pair
            // at x starts at byte 2 * x, so the pair of columns 2 and 3 starts at byte 4. The
            // width must be even, and both pixels can take the colour at x because the split falls
            // between pairs.
            for (int x = 0; x < width; x += 2) {
                const Yuv c = toYuv(colourAt(x));
                uint8_t* p = row + 2 * x;
                if (format == F::Format_YUYV)
                    p[0] = c.y, p[1] = c.u, p[2] = c.y, p[3] = c.v;
                else
                    p[0] = c.u, p[1] = c.y, p[2] = c.v, p[3] = c.y;
            }
        }
        break;
    // A format without a case still returns a valid frame, but with nothing drawn in it, so a new
    // entry in formatCases needs a case here too.
    default:
        break;
    }
    // Must come before the frame is handed on: while it is mapped for writing, a converter cannot
    // map it for reading.
    frame.unmap();
    return frame;
}

QColor pixel(const PixelBuffer& buffer, int x, int y)
{
    // The buffer holds B, G, R, A in memory, while QColor takes red first.
    const uint8_t* p = buffer.row(y) + 4 * x;
    return QColor(p[2], p[1], p[0], p[3]);
}

// Compares each channel on its own, the tolerance included. Alpha is left out, so a test that
// cares about opacity has to check it separately.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString();
}

// --- Conversion --------------------------------------------------------------------------

struct FormatCase {
    QVideoFrameFormat::PixelFormat format;
    const char* name;
    int tolerance; // YUV loses a little to rounding
};

const std::vector<FormatCase> formatCases = {
    {QVideoFrameFormat::Format_BGRA8888, "BGRA8888", 0}, {QVideoFrameFormat::Format_BGRX8888, "BGRX8888", 0},
    {QVideoFrameFormat::Format_RGBA8888, "RGBA8888", 0}, {QVideoFrameFormat::Format_RGBX8888, "RGBX8888", 0},
    {QVideoFrameFormat::Format_ARGB8888, "ARGB8888", 0}, {QVideoFrameFormat::Format_XRGB8888, "XRGB8888", 0},
    {QVideoFrameFormat::Format_ABGR8888, "ABGR8888", 0}, {QVideoFrameFormat::Format_XBGR8888, "XBGR8888", 0},
    {QVideoFrameFormat::Format_NV12, "NV12", 4},         {QVideoFrameFormat::Format_NV21, "NV21", 4},
    {QVideoFrameFormat::Format_YUV420P, "YUV420P", 4},   {QVideoFrameFormat::Format_YV12, "YV12", 4},
    {QVideoFrameFormat::Format_YUYV, "YUYV", 4},         {QVideoFrameFormat::Format_UYVY, "UYVY", 4},
};

// Every camera layout gives the colours it carries, opaque, agreeing with Qt's own
// conversion; mirroring turns each row around.
TEST(CameraFrameConverterTest, EachCameraLayoutGivesItsColoursOpaqueAndMirrors)
{
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.name);
        const QVideoFrame frame = splitFrame(c.format, leftColour, rightColour);
        ASSERT_TRUE(frame.isValid());
        const PixelBufferRef plain = CameraFrameConverter::toPixelBuffer(frame, false);
        const PixelBufferRef mirrored = CameraFrameConverter::toPixelBuffer(frame, true);
        ASSERT_TRUE(plain && mirrored);
        ASSERT_EQ(plain->width(), 16);
        ASSERT_EQ(plain->height(), 8);

        // Brings Qt's picture to one format with straight, not premultiplied, alpha, so that its
        // channels can be compared directly with the buffer's.
        const QImage reference = CameraFrameConverter::qtImage(frame).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QColor got = pixel(*plain, x, y);
                const QColor expected = x < 8 ? leftColour : rightColour;
                ASSERT_TRUE(near(got, expected, c.tolerance)) << x << "," << y << " " << describe(got);
                ASSERT_EQ(got.alpha(), 255) << x << "," << y;
                // Qt reads the filler byte of the formats without alpha as alpha, and blends
                // chroma across the split: compare where its picture is opaque and flat.
                const QColor qt = reference.pixelColor(x, y);
                // Columns 6 to 9 are the two on each side of the split.
                if (qt.alpha() == 255 && (x < 6 || x > 9)) {
                    ASSERT_TRUE(near(got, qt, c.tolerance)) << x << "," << y << " Qt gives " << describe(qt);
                }
                // Column 0 must turn up in column 15 and so on. The match is exact even for YUV,
                // as both buffers are converted from the same bytes.
                ASSERT_EQ(pixel(*mirrored, 15 - x, y), got) << x << "," << y;
            }
        }
    }
}

TEST(CameraFrameConverterTest, TheYuvMatrixFollowsTheFramesColourSpace)
{
    // The same bytes read as BT.709 instead of BT.601.
    QVideoFrame bt601 = splitFrame(QVideoFrameFormat::Format_NV12, leftColour, leftColour);
    // Only the colour space changes; size, layout and range stay the same, so a difference in the
    // result can come from nothing but the matrix.
    QVideoFrameFormat format709 = bt601.surfaceFormat();
    format709.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    QVideoFrame bt709(format709);
    ASSERT_TRUE(bt601.map(QVideoFrame::ReadOnly) && bt709.map(QVideoFrame::WriteOnly));
    // NV12 has two planes, luma and interleaved chroma. The frames share size and layout, so the
    // byte count of the source is used for the target as well.
    for (int plane = 0; plane < 2; ++plane)
        std::copy_n(bt601.bits(plane), bt601.mappedBytes(plane), bt709.bits(plane));
    bt601.unmap();
    bt709.unmap();

    // BT.709, video range, worked out from the bytes.
    const Yuv yuv = toYuv(leftColour);
    // Video range puts black at 16 and white at 235; 1.164 is 255 / 219, which stretches that span
    // to 0 to 255. Chroma is centred on 128.
    const double luma = 1.164 * (yuv.y - 16), cb = yuv.u - 128.0, cr = yuv.v - 128.0;
    // The left colour has y = 102 and v = 191, so red becomes 1.164 * 86 + 1.793 * 63 = 213, where
    // BT.601 gives back 200.
    const QColor expected709(std::clamp(std::lround(luma + 1.793 * cr), 0L, 255L),
                             std::clamp(std::lround(luma - 0.213 * cb - 0.533 * cr), 0L, 255L),
                             std::clamp(std::lround(luma + 2.112 * cb), 0L, 255L));

    const QColor as601 = pixel(*CameraFrameConverter::toPixelBuffer(bt601, false), 0, 0);
    const QColor as709 = pixel(*CameraFrameConverter::toPixelBuffer(bt709, false), 0, 0);
    EXPECT_TRUE(near(as601, leftColour, 4)) << describe(as601);
    EXPECT_TRUE(near(as709, expected709, 4)) << describe(as709) << " expected " << describe(expected709);
    // Red differs by 13 between the two matrices, so even if both results are off by 4 towards
    // each other, a gap of 5 remains, more than the tolerance.
    EXPECT_FALSE(near(as709, as601, 4)) << describe(as709);
}

TEST(CameraFrameConverterTest, AnUncommonLayoutGoesThroughQtsConversion)
{
    QVideoFrame grey(QVideoFrameFormat(QSize(8, 4), QVideoFrameFormat::Format_Y8));
    ASSERT_TRUE(grey.map(QVideoFrame::WriteOnly));
    // Fills the whole mapping, row padding included, so the picture is one flat grey and the
    // choice of pixel below does not matter.
    std::fill_n(grey.bits(0), grey.mappedBytes(0), uint8_t{128});
    grey.unmap();

    const PixelBufferRef converted = CameraFrameConverter::toPixelBuffer(grey, false);
    ASSERT_TRUE(converted);
    const QColor qt = CameraFrameConverter::qtImage(grey).convertToFormat(QImage::Format_ARGB32).pixelColor(3, 2);
    // Exact, not near: for this layout the result should be Qt's own picture, with no second
    // conversion to round differently.
    EXPECT_EQ(pixel(*converted, 3, 2), qt);
}

TEST(CameraFrameConverterTest, AnEmptyFrameGivesNothing)
{
    // A default QVideoFrame is invalid, and the answer to it is a null reference, not a blank
    // buffer.
    EXPECT_EQ(CameraFrameConverter::toPixelBuffer(QVideoFrame(), false), nullptr);
}

// --- The capture --------------------------------------------------------------------------

class CameraCaptureTest : public ::testing::Test {
protected:
    bool waitForStatus(Status status)
    {
        // The wait runs the event loop, so queued calls and signals are delivered meanwhile.
        // Blocking this thread instead would hold them back until the timeout.
        return QTest::qWaitFor([&] { return camera.status() == status; }, waitMs);
    }

    void show(QColor left, QColor right = rightColour)
    {
        // Goes in through the capture's own sink, so no camera is needed. BGRX8888 is converted
        // without loss, which lets the tests compare colours exactly.
        camera.videoSink()->setVideoFrame(splitFrame(QVideoFrameFormat::Format_BGRX8888, left, right));
    }

    // One pixel is enough to tell which frame has arrived, provided its left colour differs from
    // that of the frame before. The comparison includes alpha, so the pixel must be opaque as
    // well.
    bool waitForLeft(QColor colour)
    {
        return QTest::qWaitFor(
            [&] {
                const PixelBufferRef frame = camera.latest();
                // latest() is null until a first frame has been converted.
                return frame && pixel(*frame, 0, 0) == colour;
            },
            waitMs);
    }

    // The fixture is built anew for each test, so neither status nor frame carries over.
    CameraCapture camera;
};

TEST_F(CameraCaptureTest, WithNoCameraTheListIsEmptyAndStartSaysSoWithoutAFrame)
{
    if (machineHasVideoNodes())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(CameraCapture::availableCameras().isEmpty());

    // Connected before the start so that the first change is recorded too.
    QSignalSpy changes(&camera, &CameraCapture::statusChanged);
    camera.start(std::nullopt, false);
    EXPECT_EQ(camera.status(), Status::stopped); // start returns at once
    ASSERT_TRUE(waitForStatus(Status::noCamera));
    EXPECT_EQ(camera.latest(), nullptr);

    // An id that names no camera falls back to the default one, of which there is none.
    camera.start(QStringLiteral("/dev/video9"), true);
    camera.stop();
    ASSERT_TRUE(waitForStatus(Status::stopped));
    // The second start arrives at the noCamera status that already holds, so it signals nothing.
    // What remains is one change from the first start and one from stop(). The count is asserted
    // first because at() needs both entries to exist.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).value<Status>(), Status::noCamera);
    EXPECT_EQ(changes.at(1).at(0).value<Status>(), Status::stopped);
    EXPECT_EQ(camera.latest(), nullptr);
}

// Qt lists the cameras through GStreamer, whose device monitor would also start the PulseAudio
// device provider: a sound server connection of the camera's own that leaks a request on each
// device change the server announces. The webcam needs no sound server.
TEST_F(CameraCaptureTest, ListingAndStartingTheCameraLeaveTheSoundServerAlone)
{
    // The list itself is not used; the call is here because listing makes Qt look for devices.
    CameraCapture::availableCameras();
    camera.start(std::nullopt, false);
    // The start has to have run before the clients are listed, or the test would pass merely
    // because the camera had not been touched yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.status() != Status::stopped; }, waitMs));

    const std::optional<QString> clients = test::pactl({QStringLiteral("list"), QStringLiteral("clients")});
    ASSERT_TRUE(clients) << "the session's sound server does not answer";
    // The closing quote is part of the match, so process 12 is not found in the entry of process
    // 123.
    const QString ours = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(clients->contains(ours)) << qPrintable(*clients);
}

TEST_F(CameraCaptureTest, AFrameBecomesTheNewestFrameWhileStartedAndMirrorsOnRequest)
{
    camera.start(std::nullopt, false);
    // Frames count only once the start has run. With no camera the status becomes noCamera, which
    // is enough: frames set on the sink are taken all the same.
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.status() != Status::stopped; }, waitMs));
    show(leftColour);
    ASSERT_TRUE(waitForLeft(leftColour));
    const PixelBufferRef frame = camera.latest();
    EXPECT_EQ(pixel(*frame, 15, 7), rightColour);
    EXPECT_EQ(pixel(*frame, 0, 0).alpha(), 255);
    EXPECT_EQ(camera.latest(), frame); // reading does not take it away

    camera.start(std::nullopt, true);  // a start while running changes the mirroring
    QCoreApplication::processEvents(); // runs the queued start
    const QColor other(10, 200, 30);
    show(other);
    // The frame before had the left colour in this corner, so the wait cannot be satisfied by that
    // older frame.
    ASSERT_TRUE(waitForLeft(rightColour)); // the right half is now on the left
    EXPECT_EQ(pixel(*camera.latest(), 15, 0), other);
}

TEST_F(CameraCaptureTest, OnlyTheNewestFrameIsKeptAndAHeldFrameStaysIntact)
{
    camera.start(std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.status() != Status::stopped; }, waitMs));
    show(leftColour);
    ASSERT_TRUE(waitForLeft(leftColour));
    // This reference lives on through the burst below. If later frames were written into the same
    // memory, its colour would change.
    const PixelBufferRef held = camera.latest();

    // Frames from a streaming thread, faster than they may be converted.
    const std::vector<QColor> burst = {QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9), QColor(90, 80, 70)};
    QThread* producer = QThread::create([&] {
        for (const QColor& c : burst)
            camera.videoSink()->setVideoFrame(splitFrame(QVideoFrameFormat::Format_BGRX8888, c, rightColour));
    });
    producer->start();
    // The thread uses burst and camera by reference and must be finished before it is deleted.
    // This wait does not run the event loop, so work queued to this thread stays there until
    // waitForLeft().
    producer->wait();
    delete producer;
    // Only the last colour is required to appear; the frames in between may be skipped.
    ASSERT_TRUE(waitForLeft(burst.back()));
    EXPECT_EQ(pixel(*held, 0, 0), leftColour); // the reader's frame is still its own
}

TEST_F(CameraCaptureTest, StopDropsTheFrameAndFramesUntilTheNextStartAreIgnored)
{
    show(QColor(5, 5, 5)); // before any start: ignored
    camera.start(std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.status() != Status::stopped; }, waitMs));
    show(leftColour);
    ASSERT_TRUE(waitForLeft(leftColour));

    camera.stop();
    ASSERT_TRUE(waitForStatus(Status::stopped));
    // A reader gets nothing after a stop, not a stale picture.
    EXPECT_EQ(camera.latest(), nullptr);
    show(QColor(6, 6, 6)); // while stopped: ignored

    // Stop then start at once ends started (they run in order), and takes frames again.
    camera.stop();
    camera.start(std::nullopt, false);
    // The status is already stopped before this pair of calls, so leaving it shows that the start
    // took effect after the stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.status() != Status::stopped; }, waitMs));
    const QColor fresh(120, 130, 140);
    show(fresh);
    ASSERT_TRUE(waitForLeft(fresh));
}

// --- Access ------------------------------------------------------------------------------

TEST(CameraAccessTest, AccessIsRefusedOnlyWhenVideoNodesExistAndNoneCanBeOpened)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(CameraCapture::requestAccess(folder.path())); // no camera: nothing to refuse

    QFile notes(folder.filePath(QStringLiteral("video-notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // With no permissions at all, this file would lead to a refusal if its name, which also begins
    // with "video", were taken for a node.
    ASSERT_TRUE(notes.setPermissions({}));
    EXPECT_TRUE(CameraCapture::requestAccess(folder.path())); // not a video node

    // A plain file stands in for the device, so the outcome here rests on its name and
    // permissions.
    QFile node(folder.filePath(QStringLiteral("video0")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_TRUE(CameraCapture::requestAccess(folder.path()));

    // Permission bits do not hold root back, so the refusal below cannot be produced; the checks
    // above have still run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open any file";
    // Being readable is not enough: a node that cannot be written counts as refused.
    ASSERT_TRUE(node.setPermissions(QFileDevice::ReadOwner));
    EXPECT_FALSE(CameraCapture::requestAccess(folder.path()));
}

TEST(CameraAccessTest, ThisMachineGrantsTheCameraItHasNot)
{
    if (machineHasVideoNodes())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(CameraCapture::requestAccess());
}

} // namespace
} // namespace vantrel
