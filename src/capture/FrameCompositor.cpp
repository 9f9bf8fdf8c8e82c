#include "capture/FrameCompositor.h"

#include "capture/CaptureLog.h"
#include "platform/ImageScaling.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel {
namespace {

// Rounded to the nearest integer, halves away from zero.
int roundHalfAway(double value)
{
    return static_cast<int>(std::lround(value));
}

// (value × alpha) / 255 for 8-bit values, exact to rounding.
inline uint8_t scaleByte(unsigned value, unsigned alpha)
{
    const unsigned t = value * alpha + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

} // namespace

FrameCompositor::FrameCompositor() = default;
FrameCompositor::~FrameCompositor() = default;

void FrameCompositor::updateConfig(const CompositorConfig& config)
{
    config_ = config;
    cachedSize_ = QSize(0, 0);
}

int FrameCompositor::buffersInUse() const
{
    return pool_ ? pool_->inUse() : 0;
}

void FrameCompositor::releaseBuffers()
{
    pool_.reset();
    poolSize_ = QSize(0, 0);
    cachedSize_ = QSize(0, 0); // the webcam pictures are made again with the next frame
    webcamMask_ = QImage();
    webcamBorder_ = QImage();
    webcamScratch_ = QImage();
    webcamSource_.reset();
}

QRectF FrameCompositor::visibleRect(QSize frame, const ZoomTransform& transform)
{
    const double zoom = std::max(1.0, transform.zoom);
    const double width = frame.width();
    const double height = frame.height();
    const double visibleWidth = width / zoom;
    const double visibleHeight = height / zoom;
    auto place = [](double start, double size, double visible) {
        if (start <= 0.0)
            return 0.0;
        return std::min(start, size - visible);
    };
    const double left = place(transform.center.x() * width - visibleWidth / 2.0, width, visibleWidth);
    const double top = place(transform.center.y() * height - visibleHeight / 2.0, height, visibleHeight);
    return QRectF(left, top, visibleWidth, visibleHeight);
}

QPointF FrameCompositor::placeInFrame(QPointF norm, const QRectF& visible, QSize frame)
{
    const double u = std::clamp((norm.x() * frame.width() - visible.left()) / visible.width(), 0.0, 1.0);
    const double v = std::clamp((norm.y() * frame.height() - visible.top()) / visible.height(), 0.0, 1.0);
    return QPointF(frame.width() * u, frame.height() * v);
}

std::optional<double> FrameCompositor::rippleProgress(double lastClickUptime, double now)
{
    if (!(lastClickUptime > 0.0))
        return std::nullopt;
    const double age = now - lastClickUptime;
    if (age < 0.0 || age > CursorRenderer::rippleDuration)
        return std::nullopt;
    return age / CursorRenderer::rippleDuration;
}

QRectF FrameCompositor::toBufferRect(const QRectF& bottomLeftRect, double frameHeight)
{
    return QRectF(bottomLeftRect.x(), frameHeight - bottomLeftRect.y() - bottomLeftRect.height(),
                  bottomLeftRect.width(), bottomLeftRect.height());
}

QImage FrameCompositor::makeShape(double side, WebcamShape shape)
{
    const int n = roundHalfAway(side);
    if (n < 1)
        return {};
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    const double radius = n * cornerRadiusFraction(shape);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (radius > 0.0)
        painter.drawRoundedRect(QRectF(0.0, 0.0, n, n), radius, radius);
    else
        painter.drawRect(QRectF(0.0, 0.0, n, n));
    return image;
}

FrameCompositor::WebcamGeometry FrameCompositor::webcamGeometryFor(QSize frame, const CompositorConfig& config)
{
    WebcamGeometry geometry;
    if (!config.cameraEnabled)
        return geometry;
    const double width = frame.width();
    const double height = frame.height();
    const double shortSide = std::min(width, height);
    const double d = shortSide * diameterFraction(config.cameraSize);
    const double margin = shortSide * config.cameraMarginFraction;
    geometry.diameter = d;
    geometry.borderWidth = std::max(0.03 * d, 2.0);
    switch (config.cameraCorner) {
    case WebcamCorner::bottomTrailing:
        geometry.origin = QPointF(width - margin - d, margin);
        break;
    case WebcamCorner::bottomLeading:
        geometry.origin = QPointF(margin, margin);
        break;
    case WebcamCorner::topTrailing:
        geometry.origin = QPointF(width - margin - d, height - margin - d);
        break;
    case WebcamCorner::topLeading:
        geometry.origin = QPointF(margin, height - margin - d);
        break;
    }

    // The mask and the border are whole-pixel images; the border is centred on the bubble.
    const int bubbleSide = roundHalfAway(d);
    const int borderSide = roundHalfAway(d + 2.0 * geometry.borderWidth);
    const QRectF bubble = toBufferRect(QRectF(geometry.origin, QSizeF(bubbleSide, bubbleSide)), height);
    const double inset = (borderSide - d) / 2.0;
    const QRectF border = toBufferRect(QRectF(geometry.origin - QPointF(inset, inset), QSizeF(borderSide, borderSide)),
                                       height);
    geometry.bubbleRect = QRect(roundHalfAway(bubble.x()), roundHalfAway(bubble.y()), bubbleSide, bubbleSide);
    geometry.borderRect = QRect(roundHalfAway(border.x()), roundHalfAway(border.y()), borderSide, borderSide);
    return geometry;
}

void FrameCompositor::rebuildWebcam(QSize frame)
{
    webcam_ = webcamGeometryFor(frame, config_);
    webcamMask_ = QImage();
    webcamBorder_ = QImage();
    webcamSource_.reset();
    if (!config_.cameraEnabled)
        return;
    const QImage shape = makeShape(webcam_.diameter, config_.cameraShape);
    if (!shape.isNull())
        webcamMask_ = shape.convertToFormat(QImage::Format_Alpha8);
    webcamBorder_ = makeShape(webcam_.diameter + 2.0 * webcam_.borderWidth, config_.cameraShape);
}

void FrameCompositor::drawWebcam(QImage& picture, const PixelBufferRef& cameraRef)
{
    const PixelBuffer& camera = *cameraRef;
    if (webcamMask_.isNull() || camera.width() <= 0 || camera.height() <= 0)
        return;
    const int n = webcamMask_.width();
    if (webcamSource_ != cameraRef || webcamScratch_.size() != QSize(n, n)) {
        webcamSource_.reset();
        if (!scaleWebcam(camera, n))
            return;
        webcamSource_ = cameraRef;
    }

    QPainter painter(&picture);
    if (!webcamBorder_.isNull())
        painter.drawImage(webcam_.borderRect.topLeft(), webcamBorder_);
    painter.drawImage(webcam_.bubbleRect.topLeft(), webcamScratch_);
}

bool FrameCompositor::scaleWebcam(const PixelBuffer& camera, int n)
{
    if (webcamScratch_.size() != QSize(n, n))
        webcamScratch_ = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
    if (webcamScratch_.isNull())
        return false;

    // The centred square of the webcam picture, scaled to the bubble.
    const int side = std::min(camera.width(), camera.height());
    const int left = (camera.width() - side) / 2;
    const int top = (camera.height() - side) / 2;
    ImageScaling::scale({camera.row(top) + static_cast<std::ptrdiff_t>(left) * 4, side, side, camera.stride()},
                        {webcamScratch_.bits(), n, n, static_cast<int>(webcamScratch_.bytesPerLine())});

    // Cut to the shape: the webcam is opaque, so the mask's coverage becomes its alpha.
    for (int y = 0; y < n; ++y) {
        uint8_t* px = webcamScratch_.scanLine(y);
        const uint8_t* mask = webcamMask_.constScanLine(y);
        for (int x = 0; x < n; ++x, px += 4) {
            const unsigned m = mask[x];
            if (m == 255) { // inside the shape: the opaque webcam pixel stays as it is
                px[3] = 255;
                continue;
            }
            if (m == 0) {
                std::memset(px, 0, 4);
                continue;
            }
            px[0] = scaleByte(px[0], m);
            px[1] = scaleByte(px[1], m);
            px[2] = scaleByte(px[2], m);
            px[3] = static_cast<uint8_t>(m);
        }
    }
    return true;
}

PixelBufferRef FrameCompositor::makePixelBuffer(QSize size)
{
    if (!pool_ || poolSize_ != size) {
        pool_.reset();
        poolSize_ = size;
        auto made = PixelBufferPool::create(size.width(), size.height());
        if (!made) {
            qCWarning(lcCompositor, "Could not create a %dx%d frame buffer: %s", size.width(), size.height(),
                      qUtf8Printable(made.error()));
            return nullptr;
        }
        pool_ = std::move(*made);
    }
    return pool_->acquire();
}

PixelBufferRef FrameCompositor::process(const PixelBufferRef& screen, const ZoomTransform& transform,
                                        const std::optional<CursorInput>& cursor, const PixelBufferRef& camera,
                                        const std::optional<KeystrokeDisplay>& keystroke)
{
    if (!screen || screen->width() <= 0 || screen->height() <= 0)
        return nullptr;
    const QSize size(screen->width(), screen->height());
    PixelBufferRef output = makePixelBuffer(size);
    if (!output)
        return nullptr;
    if (cachedSize_ != size) {
        cachedSize_ = size;
        rebuildWebcam(size);
    }

    // The zoomed screen fills the whole frame; the visible part always lies inside the
    // screen, and screen frames are opaque, so no black shows beneath it.
    const QRectF visible = visibleRect(size, transform);
    ImageScaling::cropScaleBilinear({screen->data(), screen->width(), screen->height(), screen->stride()},
                                    {visible.x(), visible.y(), visible.width(), visible.height()},
                                    {output->data(), output->width(), output->height(), output->stride()});
    const double drawScale = size.width() / visible.width();

    QImage picture = output->wrapped(QImage::Format_ARGB32_Premultiplied);

    if (config_.cursorEnabled && cursor) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (config_.rippleEnabled) {
            if (const auto progress = rippleProgress(cursor->lastClickUptime, cursor->now))
                cursorRenderer_.compositeRipple(painter, placeInFrame(cursor->lastClickNorm, visible, size), *progress,
                                                drawScale);
        }
        const bool systemCursor = !cursor->image.isNull();
        const QImage& image = systemCursor ? cursor->image : cursorRenderer_.arrowImage();
        if (!image.isNull()) {
            const QPointF hotSpot = systemCursor ? cursor->hotSpotPx : QPointF(0.0, 0.0);
            const double k = drawScale * config_.cursorMagnify;
            const QPointF pointer = placeInFrame(cursor->mouseNorm, visible, size);
            painter.drawImage(QRectF(pointer - hotSpot * k, QSizeF(image.width() * k, image.height() * k)), image);
        }
    }

    if (camera && config_.cameraEnabled)
        drawWebcam(picture, camera);

    if (keystroke && config_.keystrokesEnabled)
        keystrokeRenderer_.render(picture, *keystroke);

    return output;
}

} // namespace vantrel
