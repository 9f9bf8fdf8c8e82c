#include "capture/FrameCompositor.h"

#include "capture/CaptureLog.h"
#include "core/Finite.h"
#include "platform/CpuFeatures.h"
#include "platform/ImageScaling.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>

#include <immintrin.h>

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

// x × a / 255 for each byte of `x`, rounded as QPainter's raster blends round:
// (t + (t >> 8) + 128) >> 8 with t = x × a.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint64_t t = ((uint64_t{x} | (uint64_t{x} << 24)) & 0x00ff00ff00ff00ffull) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
    t &= 0x00ff00ff00ff00ffull;
    return static_cast<uint32_t>(t | (t >> 24));
}

// Premultiplied source-over of `count` pixels, as QPainter draws an image unscaled: opaque
// pixels replace, transparent ones leave the frame as it is, others add the frame scaled by
// the remaining alpha.
void sourceOverPlain(uint32_t* target, const uint32_t* source, int count)
{
    for (int x = 0; x < count; ++x) {
        const uint32_t s = source[x];
        if (s >= 0xff000000u)
            target[x] = s;
        else if (s != 0)
            target[x] = s + byteMul(target[x], 255u - (s >> 24));
    }
}

__attribute__((target("avx2"))) void sourceOverAvx2(uint32_t* target, const uint32_t* source, int count)
{
    const __m256i evenBytes = _mm256_set1_epi16(0x00ff);
    const __m256i half = _mm256_set1_epi16(0x0080);
    const __m256i alphaOfEach = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3,
                                                 -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        if (_mm256_testz_si256(s, s))
            continue;
        auto* out = reinterpret_cast<__m256i*>(target + x);
        if (_mm256_testc_si256(s, opaque)) { // every alpha 255
            _mm256_storeu_si256(out, s);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(out);
        const __m256i inverse = _mm256_sub_epi16(evenBytes, _mm256_shuffle_epi8(s, alphaOfEach));
        __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(d, evenBytes), inverse);
        __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), inverse);
        rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
        ag = _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half);
        const __m256i scaled = _mm256_or_si256(rb, _mm256_andnot_si256(evenBytes, ag));
        _mm256_storeu_si256(out, _mm256_add_epi8(scaled, s));
    }
    sourceOverPlain(target + x, source + x, count - x);
}

// `count` opaque pixels cut to a shape whose coverage is `mask`: each channel scaled by the
// coverage, which becomes the alpha (full coverage keeps the pixel, none clears it).
void cutToShapePlain(uint8_t* px, const uint8_t* mask, int count)
{
    for (int x = 0; x < count; ++x, px += 4) {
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

// Four pixels of 16-bit channels scaled by their coverage `m` (each pixel's coverage in its
// four words) as scaleByte() does, the alpha words replaced by the coverage. scaleByte() is
// exact at coverage 255 and gives 0 at coverage 0, so no pixel needs a case of its own.
__attribute__((target("avx2"))) inline __m256i cutFour(__m256i v, __m256i m)
{
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(v, m), _mm256_set1_epi16(128));
    const __m256i scaled = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_blend_epi16(scaled, m, 0x88);
}

__attribute__((target("avx2"))) void cutToShapeAvx2(uint8_t* px, const uint8_t* mask, int count)
{
    // Each of four coverage bytes spread to the four channels of its pixel.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        uint32_t m0 = 0;
        uint32_t m1 = 0;
        std::memcpy(&m0, mask + x, 4);
        std::memcpy(&m1, mask + x + 4, 4);
        auto* at = reinterpret_cast<__m256i*>(px + static_cast<std::ptrdiff_t>(x) * 4);
        const __m256i v = _mm256_loadu_si256(at);
        if ((m0 & m1) == 0xffffffffu) { // all inside: the pixels stay as they are, made opaque
            _mm256_storeu_si256(at, _mm256_or_si256(v, _mm256_set1_epi32(static_cast<int>(0xff000000u))));
            continue;
        }
        const __m256i a = cutFour(
            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)),
            _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(m0)), spread)));
        const __m256i b = cutFour(
            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)),
            _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(m1)), spread)));
        // packus interleaves the lanes: pixels 0-1, 4-5, 2-3, 6-7; the permute puts them back.
        _mm256_storeu_si256(at, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8));
    }
    cutToShapePlain(px + static_cast<std::ptrdiff_t>(x) * 4, mask + x, count - x);
}

} // namespace

void FrameCompositor::blendRow(uint32_t* target, const uint32_t* source, int count)
{
    if (cpuFeatures().avx2)
        sourceOverAvx2(target, source, count);
    else
        sourceOverPlain(target, source, count);
}

void FrameCompositor::cutRowToShape(uint8_t* px, const uint8_t* mask, int count)
{
    if (cpuFeatures().avx2)
        cutToShapeAvx2(px, mask, count);
    else
        cutToShapePlain(px, mask, count);
}

FrameCompositor::FrameCompositor() = default;
FrameCompositor::~FrameCompositor() = default;

void FrameCompositor::updateConfig(const CompositorConfig& config)
{
    config_ = config.sanitized();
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
    rippleSprite_ = Sprite{};
    cursorSprite_ = Sprite{};
    pill_.reset();
    layers_ = {};
}

QRectF FrameCompositor::visibleRect(QSize frame, const ZoomTransform& given)
{
    // Whatever the transform holds, the crop lies inside the frame.
    const ZoomTransform transform = given.sanitized();
    const double zoom = transform.zoom;
    const double width = std::max(0, frame.width());
    const double height = std::max(0, frame.height());
    const double visibleWidth = width / zoom;
    const double visibleHeight = height / zoom;
    auto place = [](double start, double size, double visible) {
        if (start <= 0.0)
            return 0.0;
        return std::max(0.0, std::min(start, size - visible));
    };
    const double left = place(transform.center.x() * width - visibleWidth / 2.0, width, visibleWidth);
    const double top = place(transform.center.y() * height - visibleHeight / 2.0, height, visibleHeight);
    return QRectF(left, top, visibleWidth, visibleHeight);
}

QPointF FrameCompositor::placeInFrame(QPointF norm, const QRectF& visible, QSize frame)
{
    // A place that is not a number (or an empty visible part) lands in the middle.
    const auto unit = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5; };
    const double u = unit((norm.x() * frame.width() - visible.left()) / visible.width());
    const double v = unit((norm.y() * frame.height() - visible.top()) / visible.height());
    return QPointF(frame.width() * u, frame.height() * v);
}

std::optional<double> FrameCompositor::rippleProgress(double lastClickUptime, double now)
{
    if (!(lastClickUptime > 0.0))
        return std::nullopt;
    const double age = now - lastClickUptime;
    if (!(age >= 0.0 && age <= CursorRenderer::rippleDuration))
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

FrameCompositor::WebcamGeometry FrameCompositor::webcamGeometryFor(QSize frame, const CompositorConfig& given)
{
    WebcamGeometry geometry;
    if (!given.cameraEnabled || frame.isEmpty())
        return geometry;
    const CompositorConfig config = given.sanitized();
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

bool FrameCompositor::prepareWebcam(const PixelBufferRef& cameraRef)
{
    const PixelBuffer& camera = *cameraRef;
    if (webcamMask_.isNull() || !camera.data() || camera.width() <= 0 || camera.height() <= 0)
        return false;
    const int n = webcamMask_.width();
    if (webcamSource_ != cameraRef || webcamScratch_.size() != QSize(n, n)) {
        webcamSource_.reset();
        if (!scaleWebcam(camera, n))
            return false;
        webcamSource_ = cameraRef;
    }
    return true;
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
    for (int y = 0; y < n; ++y)
        cutRowToShape(webcamScratch_.scanLine(y), webcamMask_.constScanLine(y), n);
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

bool FrameCompositor::startSprite(Sprite& sprite, const QRect& area)
{
    if (area.isEmpty())
        return false;
    if (sprite.image.width() < area.width() || sprite.image.height() < area.height()) {
        // Kept at the largest size asked for, so that a growing ripple does not make a new
        // image every frame; drawn into through a view of the area's size.
        sprite.image = QImage(std::max(area.width(), sprite.image.width()),
                              std::max(area.height(), sprite.image.height()), QImage::Format_ARGB32_Premultiplied);
        if (sprite.image.isNull())
            return false;
    }
    sprite.place = area;
    for (int y = 0; y < area.height(); ++y)
        std::memset(sprite.image.scanLine(y), 0, static_cast<std::size_t>(area.width()) * 4);
    return true;
}

void FrameCompositor::addCursorLayers(const CursorInput& cursor, const QRectF& visible, QSize size, double drawScale)
{
    const QRect frame(QPoint(0, 0), size);
    // Each is drawn where it would go on the frame, moved by the whole pixels of its image's
    // place, so QPainter samples it exactly as it would on the frame.
    const auto draw = [this](Sprite& sprite, const QRectF& target, auto&& paint) {
        const QRect area = target.toAlignedRect();
        if (!startSprite(sprite, area))
            return;
        QImage view(sprite.image.bits(), area.width(), area.height(), sprite.image.bytesPerLine(),
                    QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&view);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            paint(painter, QPointF(area.topLeft()));
        }
        layers_.push_back({&sprite.image, sprite.place, false, 256});
    };

    if (config_.rippleEnabled) {
        if (const auto progress = rippleProgress(cursor.lastClickUptime, cursor.now)) {
            const QPointF centre = placeInFrame(cursor.lastClickNorm, visible, size);
            const double d = CursorRenderer::rippleDiameter(*progress, drawScale);
            if (CursorRenderer::rippleOpacity(*progress) > 0.0 && d > 0.0)
                draw(rippleSprite_, QRectF(centre.x() - d / 2.0, centre.y() - d / 2.0, d, d) & QRectF(frame),
                     [&](QPainter& painter, QPointF origin) {
                         cursorRenderer_.compositeRipple(painter, centre - origin, *progress, drawScale);
                     });
        }
    }
    const bool systemCursor = !cursor.image.isNull();
    const QImage& image = systemCursor ? cursor.image : cursorRenderer_.arrowImage();
    if (image.isNull())
        return;
    // The hot spot lies on the picture; one that is not a number is its top left.
    QPointF hotSpot = systemCursor ? cursor.hotSpotPx : QPointF(0.0, 0.0);
    if (!isFinite(hotSpot))
        hotSpot = QPointF(0.0, 0.0);
    hotSpot = QPointF(std::clamp(hotSpot.x(), 0.0, double(image.width())),
                      std::clamp(hotSpot.y(), 0.0, double(image.height())));
    const double k = drawScale * config_.cursorMagnify;
    const QPointF pointer = placeInFrame(cursor.mouseNorm, visible, size);
    const QRectF target(pointer - hotSpot * k, QSizeF(image.width() * k, image.height() * k));
    draw(cursorSprite_, target & QRectF(frame),
         [&](QPainter& painter, QPointF origin) { painter.drawImage(target.translated(-origin), image); });
}

void FrameCompositor::finishRow(int y, uint8_t* row, int width) const
{
    auto* target = reinterpret_cast<uint32_t*>(row);
    for (const Layer& layer : layers_) {
        const QRect& place = layer.place;
        if (y < place.top() || y > place.bottom())
            continue;
        const int from = std::max(0, place.left());
        const int to = std::min(width, place.right() + 1);
        if (from >= to)
            continue;
        const auto* source = reinterpret_cast<const uint32_t*>(layer.image->constScanLine(y - place.top()))
                             + (from - place.left());
        if (layer.pill)
            KeystrokeRenderer::blendRow(target + from, source, to - from, layer.fade);
        else
            blendRow(target + from, source, to - from);
    }
}

PixelBufferRef FrameCompositor::process(const PixelBufferRef& screen, const ZoomTransform& transform,
                                        const std::optional<CursorInput>& cursor, const PixelBufferRef& camera,
                                        const std::optional<KeystrokeDisplay>& keystroke)
{
    if (!screen || !screen->data() || screen->width() <= 0 || screen->height() <= 0)
        return nullptr;
    const QSize size(screen->width(), screen->height());
    PixelBufferRef output = makePixelBuffer(size);
    if (!output)
        return nullptr;
    if (cachedSize_ != size) {
        cachedSize_ = size;
        rebuildWebcam(size);
    }

    const QRectF visible = visibleRect(size, transform);
    const double drawScale = size.width() / visible.width();

    // The layers, bottom to top.
    layers_.clear();
    if (config_.cursorEnabled && cursor)
        addCursorLayers(*cursor, visible, size, drawScale);
    if (camera && config_.cameraEnabled && prepareWebcam(camera)) {
        if (!webcamBorder_.isNull())
            layers_.push_back({&webcamBorder_, QRect(webcam_.borderRect.topLeft(), webcamBorder_.size()), false, 256});
        layers_.push_back({&webcamScratch_, QRect(webcam_.bubbleRect.topLeft(), webcamScratch_.size()), false, 256});
    }
    pill_.reset();
    if (keystroke && config_.keystrokesEnabled) {
        pill_ = keystrokeRenderer_.place(size, *keystroke);
        if (pill_)
            layers_.push_back({&pill_->pill, pill_->rect, true, pill_->fade});
    }

    // The zoomed screen fills the whole frame; the visible part always lies inside the
    // screen, and screen frames are opaque, so no black shows beneath it. The layers are
    // blended over each row on the way.
    ImageScaling::RowFinish finish;
    if (!layers_.empty()) {
        // Only the rows some layer reaches go through the finish.
        for (const Layer& layer : layers_)
            finish.rows.emplace_back(layer.place.top(), layer.place.bottom() + 1);
        finish.apply = [this, width = size.width()](int y, uint8_t* row) { finishRow(y, row, width); };
    }
    ImageScaling::cropScaleBilinear({screen->data(), screen->width(), screen->height(), screen->stride()},
                                    {visible.x(), visible.y(), visible.width(), visible.height()},
                                    {output->data(), output->width(), output->height(), output->stride()}, finish);
    return output;
}

} // namespace vantrel
