#include "platform/CameraFrameConverter.h"

#include <QVideoFrameFormat>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vantrel::CameraFrameConverter {
namespace {

const libyuv::YuvConstants* yuvMatrix(const QVideoFrameFormat& format)
{
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    if (format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709)
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

void forceOpaque(PixelBuffer& buffer)
{
    for (int y = 0; y < buffer.height(); ++y) {
        uint8_t* row = buffer.row(y);
        for (int x = 0; x < buffer.width(); ++x)
            row[x * 4 + 3] = 0xff;
    }
}

void mirrorRows(PixelBuffer& buffer)
{
    for (int y = 0; y < buffer.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer.row(y));
        std::reverse(row, row + buffer.width());
    }
}

// Converts a mapped frame into `out`. False for a layout left to Qt's conversion.
bool convertMapped(const QVideoFrame& frame, PixelBuffer& out)
{
    const QVideoFrameFormat format = frame.surfaceFormat();
    const int width = frame.width();
    // libyuv flips a picture whose height it is given as negative.
    const int height = format.scanLineDirection() == QVideoFrameFormat::BottomToTop ? -frame.height() : frame.height();
    auto bits = [&frame](int plane) { return frame.bits(plane); };
    auto stride = [&frame](int plane) { return frame.bytesPerLine(plane); };
    uint8_t* dst = out.data();
    const int dstStride = out.stride();

    // libyuv names packed layouts by the order of the bytes in a little-endian word, so its
    // "ARGB" is B, G, R, A in memory: Qt's BGRA8888.
    int result = -1;
    switch (format.pixelFormat()) {
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        result = libyuv::ARGBCopy(bits(0), stride(0), dst, dstStride, width, height);
        break;
    case QVideoFrameFormat::Format_BGRX8888:
        result = libyuv::ARGBCopy(bits(0), stride(0), dst, dstStride, width, height);
        forceOpaque(out);
        break;
    case QVideoFrameFormat::Format_RGBA8888:
        result = libyuv::ABGRToARGB(bits(0), stride(0), dst, dstStride, width, height);
        break;
    case QVideoFrameFormat::Format_RGBX8888:
        result = libyuv::ABGRToARGB(bits(0), stride(0), dst, dstStride, width, height);
        forceOpaque(out);
        break;
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        result = libyuv::BGRAToARGB(bits(0), stride(0), dst, dstStride, width, height);
        break;
    case QVideoFrameFormat::Format_XRGB8888:
        result = libyuv::BGRAToARGB(bits(0), stride(0), dst, dstStride, width, height);
        forceOpaque(out);
        break;
    case QVideoFrameFormat::Format_ABGR8888:
        result = libyuv::RGBAToARGB(bits(0), stride(0), dst, dstStride, width, height);
        break;
    case QVideoFrameFormat::Format_XBGR8888:
        result = libyuv::RGBAToARGB(bits(0), stride(0), dst, dstStride, width, height);
        forceOpaque(out);
        break;
    case QVideoFrameFormat::Format_NV12:
        result = libyuv::NV12ToARGBMatrix(bits(0), stride(0), bits(1), stride(1), dst, dstStride, yuvMatrix(format),
                                          width, height);
        break;
    case QVideoFrameFormat::Format_NV21:
        result = libyuv::NV21ToARGBMatrix(bits(0), stride(0), bits(1), stride(1), dst, dstStride, yuvMatrix(format),
                                          width, height);
        break;
    case QVideoFrameFormat::Format_YUV420P:
        result = libyuv::I420ToARGBMatrix(bits(0), stride(0), bits(1), stride(1), bits(2), stride(2), dst, dstStride,
                                          yuvMatrix(format), width, height);
        break;
    case QVideoFrameFormat::Format_YV12: // planes Y, V, U
        result = libyuv::I420ToARGBMatrix(bits(0), stride(0), bits(2), stride(2), bits(1), stride(1), dst, dstStride,
                                          yuvMatrix(format), width, height);
        break;
    case QVideoFrameFormat::Format_YUYV:
        result = libyuv::YUY2ToARGB(bits(0), stride(0), dst, dstStride, width, height);
        break;
    case QVideoFrameFormat::Format_UYVY:
        result = libyuv::UYVYToARGB(bits(0), stride(0), dst, dstStride, width, height);
        break;
    default:
        return false;
    }
    return result == 0;
}

// Qt converts the uncommon layouts on the GPU: the first conversion on a thread creates an
// OpenGL context whose driver (Mesa's DRI module) keeps a few allocations for the life of the
// process. The driver is unloaded before LeakSanitizer walks the stacks at exit, so no
// suppression can name it; the sanitizer run ignores what this one call allocates instead.
struct DriverAllocationsIgnored {
#if defined(__SANITIZE_ADDRESS__)
    DriverAllocationsIgnored()
    {
        __lsan_disable();
    }
    ~DriverAllocationsIgnored()
    {
        __lsan_enable();
    }
#else
    DriverAllocationsIgnored() = default;
#endif
    DriverAllocationsIgnored(const DriverAllocationsIgnored&) = delete;
    DriverAllocationsIgnored& operator=(const DriverAllocationsIgnored&) = delete;
};

// Any other layout: Qt's conversion, then one copy into the buffer.
bool convertThroughImage(const QVideoFrame& frame, PixelBuffer& out)
{
    const QImage image = qtImage(frame).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() != out.width() || image.height() != out.height())
        return false;
    const auto rowBytes = static_cast<std::size_t>(out.width()) * 4;
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), image.constScanLine(y), rowBytes);
    return true;
}

} // namespace

QImage qtImage(const QVideoFrame& frame)
{
    [[maybe_unused]] const DriverAllocationsIgnored ignored;
    return frame.toImage();
}

PixelBufferRef toPixelBuffer(const QVideoFrame& frame, bool mirrored)
{
    if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0)
        return nullptr;
    PixelBufferRef out = PixelBuffer::allocate(frame.width(), frame.height());
    if (!out)
        return nullptr;

    QVideoFrame mapped = frame; // shares the frame's buffer; mapping needs a non-const handle
    bool converted = false;
    if (mapped.map(QVideoFrame::ReadOnly)) {
        converted = convertMapped(mapped, *out);
        mapped.unmap();
    }
    if (!converted)
        converted = convertThroughImage(frame, *out);
    if (!converted)
        return nullptr;

    if (mirrored)
        mirrorRows(*out);
    return out;
}

} // namespace vantrel::CameraFrameConverter
