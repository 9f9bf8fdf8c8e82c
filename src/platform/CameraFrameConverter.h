#pragma once

#include "platform/PixelBuffer.h"

#include <QImage>
#include <QVideoFrame>

namespace vantrel::CameraFrameConverter {

// A webcam frame as a BGRA pixel buffer (see PixelBuffer), turned left to right when
// `mirrored` is set. The common camera layouts (packed RGB in any byte order, NV12, NV21,
// I420, YV12, YUYV, UYVY) are converted on the CPU with SIMD code; their YUV matrix follows
// the frame's colour space and range (BT.601 when it names none). Alpha is 255 for layouts
// without one. Other layouts go through Qt's own, much slower conversion. Null when the
// frame cannot be read.
PixelBufferRef toPixelBuffer(const QVideoFrame& frame, bool mirrored);

// Qt's own conversion of `frame`, as toPixelBuffer uses it for the uncommon layouts; what the
// GPU driver keeps for the process after the first conversion is not reported as leaked by
// the sanitizer run. Null when Qt cannot convert the frame.
QImage qtImage(const QVideoFrame& frame);

} // namespace vantrel::CameraFrameConverter
