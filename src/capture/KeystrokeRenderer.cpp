#include "capture/KeystrokeRenderer.h"

#include "platform/CpuFeatures.h"
#include "platform/PixelBuffer.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// 72 dots per inch, so that a font's point size is its size in pixels when drawn into the
// pill (QImage reports its resolution rounded to whole dots per inch: 2835 dpm reads as 72).
constexpr int pixelsPerPointDotsPerMeter = 2835;

QImage seventyTwoDpiImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(pixelsPerPointDotsPerMeter);
    image.setDotsPerMeterY(pixelsPerPointDotsPerMeter);
    return image;
}

// The desktop's bold interface font at `sizePx`; Helvetica Bold when the desktop names none.
QFont pillFont(double sizePx)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.family().isEmpty())
        font = QFont(QStringLiteral("Helvetica"));
    font.setWeight(QFont::Bold);
    font.setPointSizeF(sizePx);
    return font;
}

// x / 255 rounded, for x in 0 ... 255 × 255.
inline uint32_t divide255(uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// One pixel of the pill over the frame: the premultiplied pill pixel faded by `fade` / 256,
// then source-over.
inline uint32_t blendPixel(uint32_t d, uint32_t s, uint32_t fade)
{
    if (fade < 256) {
        const uint32_t rb = (((s & 0x00ff00ffu) * fade) >> 8) & 0x00ff00ffu;
        const uint32_t ag = (((s >> 8) & 0x00ff00ffu) * fade) & 0xff00ff00u;
        s = rb | ag;
    }
    const uint32_t inverse = 255u - (s >> 24);
    const uint32_t b = (s & 0xffu) + divide255((d & 0xffu) * inverse);
    const uint32_t g = ((s >> 8) & 0xffu) + divide255(((d >> 8) & 0xffu) * inverse);
    const uint32_t r = ((s >> 16) & 0xffu) + divide255(((d >> 16) & 0xffu) * inverse);
    const uint32_t a = (s >> 24) + divide255((d >> 24) * inverse);
    return std::min(b, 255u) | (std::min(g, 255u) << 8) | (std::min(r, 255u) << 16) | (std::min(a, 255u) << 24);
}

// Eight pixels of blendPixel in 16-bit lanes, with the same rounding at every step: the
// fade is (c × fade) >> 8, divide255 fits in 16 bits (d × (255 − a) + 128 is at most
// 65153), and the saturating pack is the clamp to 255. A transparent pill pixel leaves the
// frame's pixel as it was (divide255(d × 255) is d), as the plain version does.
__attribute__((target("avx2"))) inline __m256i blendHalf(__m256i d, __m256i s, __m256i fade, bool faded)
{
    const __m256i alphaOfEach = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6,
                                                 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    if (faded)
        s = _mm256_srli_epi16(_mm256_mullo_epi16(s, fade), 8);
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(s, alphaOfEach));
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, inverse), _mm256_set1_epi16(128));
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(s, t);
}

__attribute__((target("avx2"))) void blendPillRowAvx2(uint32_t* target, const uint32_t* source, int count,
                                                      uint32_t fade)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fadeWords = _mm256_set1_epi16(static_cast<short>(fade));
    const bool faded = fade < 256;
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        if (_mm256_testz_si256(s, s))
            continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + x));
        const __m256i lo = blendHalf(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), fadeWords, faded);
        const __m256i hi = blendHalf(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), fadeWords, faded);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x), _mm256_packus_epi16(lo, hi));
    }
    for (; x < count; ++x)
        if (source[x] != 0)
            target[x] = blendPixel(target[x], source[x], fade);
}

void blendPillRow(uint32_t* target, const uint32_t* source, int count, uint32_t fade)
{
    if (cpuFeatures().avx2) {
        blendPillRowAvx2(target, source, count, fade);
        return;
    }
    for (int x = 0; x < count; ++x)
        if (source[x] != 0)
            target[x] = blendPixel(target[x], source[x], fade);
}

} // namespace

size_t KeystrokeRenderer::KeyHash::operator()(const CacheKey& key) const noexcept
{
    return static_cast<size_t>(qHash(key.text, static_cast<size_t>(key.minSide) * 0x9e3779b9u));
}

double KeystrokeRenderer::fontSize(double minSide)
{
    return std::max(14.0, 0.034 * minSide);
}

QRect KeystrokeRenderer::pillRect(QSize frameSize, QSize pillSize)
{
    // The pill is placed from the frame's bottom left (y upwards); rows of a buffer count from
    // the top, so the bottom edge `y` above the frame's bottom becomes row height − y − h.
    const double minSide = std::min(frameSize.width(), frameSize.height());
    const int x = static_cast<int>(std::round((frameSize.width() - pillSize.width()) / 2.0));
    const int yFromBottom = static_cast<int>(std::round(0.05 * minSide));
    const int top = frameSize.height() - yFromBottom - pillSize.height();
    return QRect(QPoint(x, top), pillSize);
}

QImage KeystrokeRenderer::makePill(const QString& text, double minSide)
{
    if (text.isEmpty())
        return {};
    const double f = fontSize(minSide);
    const QFont font = pillFont(f);

    // Measure at the pill's own resolution.
    const QImage probe = seventyTwoDpiImage(1, 1);
    const QFontMetricsF metrics(font, &probe);
    const double advance = metrics.horizontalAdvance(text);
    const double widthF = std::ceil(advance + 2.0 * 0.9 * f);
    const double heightF = std::ceil(metrics.ascent() + metrics.descent() + 2.0 * 0.45 * f);
    if (!(widthF > 0.0) || !(heightF > 0.0) || widthF > 32767.0 || heightF > 32767.0)
        return {};
    const int width = static_cast<int>(widthF);
    const int height = static_cast<int>(heightF);

    QImage pill = seventyTwoDpiImage(width, height);
    if (pill.isNull())
        return {};
    pill.fill(Qt::transparent);

    QPainter painter(&pill);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPainterPath capsule;
    capsule.setFillRule(Qt::WindingFill);
    capsule.addRoundedRect(QRectF(0.0, 0.0, width, height), height / 2.0, height / 2.0);
    painter.fillPath(capsule, QColor::fromRgbF(0.08f, 0.08f, 0.10f, 0.78f));

    // The baseline sits 0.45 f + descent above the pill's bottom edge.
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 255));
    painter.drawText(QPointF(0.9 * f, height - (0.45 * f + metrics.descent())), text);
    painter.end();
    return pill;
}

QImage KeystrokeRenderer::image(const QString& text, double minSide)
{
    CacheKey key{text, static_cast<int>(minSide)};
    if (auto found = cache_.find(key); found != cache_.end()) {
        auto position = std::find(order_.begin(), order_.end(), key);
        if (position != order_.end())
            order_.splice(order_.end(), order_, position);
        return found->second;
    }

    QImage pill = makePill(text, minSide);
    if (pill.isNull())
        return {};
    cache_.emplace(key, pill);
    order_.push_back(std::move(key));
    if (static_cast<int>(order_.size()) > cacheLimit) {
        cache_.erase(order_.front());
        order_.pop_front();
    }
    return pill;
}

bool KeystrokeRenderer::isCached(const QString& text, int minSide) const
{
    return cache_.contains(CacheKey{text, minSide});
}

std::optional<KeystrokeRenderer::Placed> KeystrokeRenderer::place(QSize frameSize, const KeystrokeDisplay& display)
{
    if (frameSize.isEmpty() || !(display.opacity > 0.0) || display.text.isEmpty())
        return std::nullopt;
    const double minSide = std::min(frameSize.width(), frameSize.height());
    Placed placed;
    placed.pill = image(display.text, minSide);
    if (placed.pill.isNull())
        return std::nullopt;
    placed.rect = pillRect(frameSize, placed.pill.size());
    if (!placed.rect.intersects(QRect(QPoint(0, 0), frameSize)))
        return std::nullopt;
    // The pill is premultiplied: fading it scales all four channels alike.
    const double opacity = std::min(display.opacity, 1.0);
    placed.fade = static_cast<uint32_t>(std::lround(opacity * 256.0)); // 0 ... 256
    if (placed.fade == 0)
        return std::nullopt;
    return placed;
}

void KeystrokeRenderer::blendRow(uint32_t* target, const uint32_t* source, int count, uint32_t fade)
{
    blendPillRow(target, source, count, fade);
}

void KeystrokeRenderer::render(uint8_t* bgra, int width, int height, int strideBytes, const KeystrokeDisplay& display)
{
    if (!bgra || width <= 0 || height <= 0)
        return;
    const auto placed = place(QSize(width, height), display);
    if (!placed)
        return;
    const QRect& rect = placed->rect;
    const QRect visible = rect.intersected(QRect(0, 0, width, height));
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(placed->pill.constScanLine(y - rect.top()))
                             + (visible.left() - rect.left());
        auto* target = reinterpret_cast<uint32_t*>(bgra + static_cast<std::ptrdiff_t>(y) * strideBytes)
                       + visible.left();
        blendPillRow(target, source, visible.width(), placed->fade);
    }
}

void KeystrokeRenderer::render(PixelBuffer& frame, const KeystrokeDisplay& display)
{
    render(frame.data(), frame.width(), frame.height(), frame.stride(), display);
}

void KeystrokeRenderer::render(QImage& picture, const KeystrokeDisplay& display)
{
    if (picture.isNull() || !(display.opacity > 0.0) || display.text.isEmpty())
        return;
    if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_RGB32)
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    render(picture.bits(), picture.width(), picture.height(), static_cast<int>(picture.bytesPerLine()), display);
}

} // namespace vantrel
