/*
 * Draws pictures with rounded corners over a coloured background with a soft shadow. The costly
 * parts depend only on style and size: rebuildIfNeeded() renders the rounded mask and the
 * backplate (background plus shadow) once, and compose() reuses them for each frame. The order is
 * update(), rebuildIfNeeded(), then compose(), since a changed style empties the cached images.
 * Pictures that are only scaled, moved or turned by quarter turns go through the image scaler, and
 * other placements through QPainter; both blend their edges in linear light. Drawing changes
 * cached members without a lock, so one renderer serves one thread at a time.
 */
#include "export/backdrop/BackdropRenderer.h"

#include "export/BackgroundStyle.h"
#include "export/backdrop/LinearLight.h"
#include "platform/GaussianBlur.h"
#include "platform/ImageScaling.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vantrel {
namespace {

// A whole number held in a double as an int; none when it is not finite or does not fit.
std::optional<int> guardedInt(double value)
{
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined behaviour. A value of 1e12 gives none.
    if (!std::isfinite(value) || value < double(INT_MIN) || value > double(INT_MAX))
        return std::nullopt;
    return static_cast<int>(value);
}

double finiteOrZero(double value)
{
    // Callers clamp the result. std::clamp hands a NaN straight through, so it has to be replaced
    // first.
    return std::isfinite(value) ? value : 0.0;
}

// The length two intervals share, 0 when they are apart. Pixel column 3 to 4 against an area from
// 3.25 to 10 gives 0.75.
double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Maps a frame of `width` × `height` onto itself turned clockwise by `turns` quarter turns.
QTransform quarterTurn(int turns, int width, int height)
{
    // The moves bring the turned frame back to the origin. One turn of a 1920×1080 frame sends (x,
    // y) to (1080 - y, x): the top left corner becomes the top right one, and the result is
    // 1080×1920. Values other than 1, 2 and 3 mean no turn.
    switch (turns) {
    case 1:
        return QTransform(0, 1, -1, 0, height, 0);
    case 2:
        return QTransform(-1, 0, 0, -1, width, height);
    case 3:
        return QTransform(0, -1, 1, 0, 0, width);
    default:
        return QTransform();
    }
}

// Whether `t` only scales up or down (by positive factors) and moves.
bool scalesAndMoves(const QTransform& t)
{
    // Products of matrices leave tiny remainders where zeros are expected, so the off-diagonal
    // terms may differ from 0 by a billionth of the scale, or of 1 if the scale is smaller. That
    // is also why types up to TxRotate are let in below. Requiring positive factors keeps out
    // mirror images and half turns.
    const double scale = std::max(std::abs(t.m11()), std::abs(t.m22()));
    const double tiny = 1e-9 * std::max(1.0, scale);
    return t.type() <= QTransform::TxRotate && std::abs(t.m12()) <= tiny && std::abs(t.m21()) <= tiny && t.m11() > 0.0
           && t.m22() > 0.0 && std::isfinite(t.m11()) && std::isfinite(t.m22()) && std::isfinite(t.dx())
           && std::isfinite(t.dy());
}

inline uint32_t opaquePixel(uint8_t r, uint8_t g, uint8_t b)
{
    // The 0xffRRGGBB layout of QImage::Format_RGB32.
    return 0xff000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | uint32_t{b};
}

// `over` (opaque) over `under` (opaque) by `alpha` 255ths, in linear light.
inline uint32_t blendLinear(uint32_t over, uint32_t under, uint32_t alpha)
{
    // The two ends return a pixel untouched, which saves the conversion and keeps its value exact.
    if (alpha == 0)
        return under;
    if (alpha >= 255)
        return over;
    // An alpha of 51 gives 0.2: a fifth of `over` and four fifths of `under`, mixed after
    // decoding. The alpha bytes of both pixels are ignored.
    const float a = float(alpha) / 255.0f;
    auto channel = [&](int shift) {
        const float o = LinearLight::decode(static_cast<uint8_t>(over >> shift));
        const float u = LinearLight::decode(static_cast<uint8_t>(under >> shift));
        return LinearLight::encode(o * a + u * (1.0f - a));
    };
    return opaquePixel(channel(16), channel(8), channel(0));
}

// The background's colour in linear light at a pixel centre (bottom-left coordinates).
class Background {
public:
    Background(const BackdropStyle& style, double width, double height)
    {
        // With the backdrop off, or a preset that resolves to no style, the colours keep their
        // zeros and at() gives black.
        const std::optional<BackgroundStyle> resolved = style.enabled ? vantrel::style(style.preset) : std::nullopt;
        if (!resolved)
            return; // black
        // Both ends get the same colour, and without a gradient at() reads only the start.
        if (const PresetColor* solid = resolved->solidColor()) {
            set(start_, *solid);
            set(end_, *solid);
            return;
        }
        // Relies on a style without a solid colour having a gradient; the pointer is not checked.
        const LinearGradientSpec& spec = *resolved->gradientSpec();
        set(start_, spec.startColor);
        set(end_, spec.endColor);
        QPointF from;
        QPointF to;
        // y grows upwards here, so a start at y = height is the top edge of the picture.
        switch (spec.direction) {
        case GradientDirection::vertical:
            from = {width / 2, height};
            to = {width / 2, 0};
            break;
        case GradientDirection::horizontal:
            from = {0, height / 2};
            to = {width, height / 2};
            break;
        case GradientDirection::diagonal:
            from = {0, height};
            to = {width, 0};
            break;
        case GradientDirection::diagonalReverse:
            from = {width, height};
            to = {0, 0};
            break;
        }
        const double dx = to.x() - from.x();
        const double dy = to.y() - from.y();
        const double length2 = dx * dx + dy * dy;
        // Written as a negation so that a NaN length ends here too.
        if (!(length2 > 0.0))
            return; // a point: the start colour
        gradient_ = true;
        from_ = from;
        // Dividing by the squared length makes the dot product in at() the position itself, 0 at
        // the start and 1 at the end. For a horizontal gradient 200 wide, along_ is (0.005, 0),
        // and x = 100 gives 0.5.
        along_ = {dx / length2, dy / length2};
    }

    void at(double x, double y, float rgb[3]) const
    {
        double t = 0.0;
        if (gradient_)
            t = std::clamp((x - from_.x()) * along_.x() + (y - from_.y()) * along_.y(), 0.0, 1.0);
        // The ends are already in linear light, so the mix between them is linear too, and the
        // caller encodes the result.
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<float>(start_[c] + (end_[c] - start_[c]) * t);
    }

private:
    // Premultiplied in linear light: a colour that is not opaque lies over black.
    static void set(double (&target)[3], const PresetColor& colour)
    {
        // Non-finite components count as 0 and the rest are held to 0..1 before decoding.
        const double alpha = std::clamp(finiteOrZero(colour.alpha), 0.0, 1.0);
        target[0] = LinearLight::decodeComponent(std::clamp(finiteOrZero(colour.red), 0.0, 1.0)) * alpha;
        target[1] = LinearLight::decodeComponent(std::clamp(finiteOrZero(colour.green), 0.0, 1.0)) * alpha;
        target[2] = LinearLight::decodeComponent(std::clamp(finiteOrZero(colour.blue), 0.0, 1.0)) * alpha;
    }

    double start_[3] = {0, 0, 0};
    double end_[3] = {0, 0, 0};
    bool gradient_ = false;
    QPointF from_;
    QPointF along_;
};

// Copies a rectangle to the same place in the output. Rows are copied one by one because the two
// images may have different strides, at 4 bytes a pixel. An empty rectangle is allowed, as the
// strips around a picture often have no width or height. The caller keeps the rectangle inside
// both images.
void copyRect(const QImage& from, PixelBuffer& to, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    for (int row = y; row < y + height; ++row)
        std::memcpy(to.row(row) + static_cast<std::ptrdiff_t>(x) * 4,
                    from.constScanLine(row) + static_cast<std::ptrdiff_t>(x) * 4, static_cast<std::size_t>(width) * 4);
}

} // namespace

// The style is held sanitised, so update() compares like with like.
BackdropRenderer::BackdropRenderer(const BackdropStyle& style) : style_(style.sanitized()) {}

void BackdropRenderer::update(const BackdropStyle& style)
{
    const BackdropStyle sanitized = style.sanitized();
    // Styles that differ only in what sanitising removes keep the cached images.
    if (sanitized == style_)
        return;
    style_ = sanitized;
    // No real frame has this size, so the next rebuildIfNeeded() builds anew. Until then the null
    // backplate makes compose() return false.
    cachedSize_ = QSize(0, 0);
    mask_ = QImage();
    backplate_ = QImage();
    coverage_.reset();
}

// In pixels: 0.02 of a 1920×1080 frame is 21.6, and any fraction above 0.08 gives 86.4.
double BackdropRenderer::cornerRadius(const BackdropStyle& style, QSize size)
{
    return std::min(size.width(), size.height()) * std::clamp(finiteOrZero(style.cornerRadiusFraction), 0.0, 0.08);
}

void BackdropRenderer::rebuildIfNeeded(QSize size)
{
    if (size == cachedSize_)
        return;
    ++rebuilds_;
    // Recorded before the images are made, so an allocation that fails is not tried again for each
    // frame. It is retried once the size or the style changes.
    cachedSize_ = size;
    contentRect_ = style_.contentRect(QSizeF(size));
    coverage_.reset();
    mask_ = QImage();
    backplate_ = QImage();
    // With the backdrop off both images stay null, and only the content rectangle is worked out.
    if (size.width() > 0 && size.height() > 0 && style_.enabled) {
        const double radius = cornerRadius(style_, size);
        mask_ = roundedMask(QSizeF(size), contentRect_, radius);
        backplate_ = makeBackplate(size, contentRect_, radius);
    }
}

// One byte of coverage per pixel: 255 inside the shape, 0 outside, values between on its
// antialiased edge. A null image means the mask could not be made, while an all-zero mask means
// that nothing shows.
QImage BackdropRenderer::roundedMask(QSizeF size, const QRectF& rect, double radius)
{
    const auto width = guardedInt(std::round(size.width()));
    const auto height = guardedInt(std::round(size.height()));
    if (!width || !height || *width < 1 || *height < 1)
        return {};
    QImage mask(*width, *height, QImage::Format_Alpha8);
    if (mask.isNull())
        return {};
    // A new QImage has undefined contents, and the painter touches only the shape.
    mask.fill(0);
    if (!rect.isValid() || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return mask;
    // The radius cannot exceed half the shorter side, where the corners meet: a 100×40 rectangle
    // gets at most 20. A non-finite radius gives square corners.
    const double corner = std::max(0.0, std::min(std::min(rect.width(), rect.height()) * 0.5, finiteOrZero(radius)));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, corner, corner);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::white);
    return mask;
}

// Builds the shadow as an array of opacities first, then writes background and shadow together as
// opaque pixels. A null image tells compose() that there is nothing to draw on.
QImage BackdropRenderer::makeBackplate(QSize size, const QRectF& rect, double radius) const
{
    QImage plate(size, QImage::Format_RGB32);
    if (plate.isNull())
        return {};
    const int w = size.width();
    const int h = size.height();
    const auto pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);

    // The shadow: the rounded shape, black at the style's opacity, blurred, moved down.
    std::vector<float> shadow;
    const double opacity = std::clamp(finiteOrZero(style_.shadowOpacity), 0.0, 1.0);
    // The comparison is false for a NaN, so that counts as no drop, as a negative fraction does.
    const double drop = style_.shadowDropFraction >= 0.0 ? style_.shadowDropFraction * h : 0.0;
    // A drop past the bottom (or too large to count) moves the whole shadow out of sight.
    if (style_.shadowEnabled && opacity > 0.0 && std::isfinite(drop) && drop < h) {
        // The same shape as the picture's mask, so the shadow has the same corners. If it cannot
        // be made, the backplate is drawn without a shadow.
        const QImage shape = roundedMask(QSizeF(size), rect, radius);
        if (!shape.isNull()) {
            std::vector<float> alpha(pixels);
            for (int y = 0; y < h; ++y) {
                const uchar* line = shape.constScanLine(y);
                for (int x = 0; x < w; ++x)
                    alpha[static_cast<std::size_t>(y) * w + x] = float(line[x] / 255.0 * opacity);
            }
            // In pixels, at most 86.4 for a short side of 1080.
            const double sigma = std::min(w, h) * std::clamp(finiteOrZero(style_.shadowBlurFraction), 0.0, 0.08);
            GaussianBlur::blur(alpha.data(), w, w, h, sigma, GaussianBlur::Edge::extended);
            // Each row samples the blurred shadow `drop` rows above it, between rows
            // linearly; above the top there is no shadow.
            shadow.assign(pixels, 0.0f);
            for (int y = 0; y < h; ++y) {
                // With a drop of 10.25, row 20 samples at 9.75: a quarter of row 9 and three
                // quarters of row 10.
                const double from = y - drop;
                const double first = std::floor(from);
                const int top = static_cast<int>(first); // -h < from < h
                const auto fraction = static_cast<float>(from - first);
                float* out = shadow.data() + static_cast<std::size_t>(y) * w;
                for (int k = 0; k < 2; ++k) {
                    const int source = top + k;
                    const float weight = k == 0 ? 1.0f - fraction : fraction;
                    // Rows outside the frame add nothing. A whole-number drop gives the second row
                    // no weight, so it is skipped.
                    if (source < 0 || source >= h || weight == 0.0f)
                        continue;
                    const float* in = alpha.data() + static_cast<std::size_t>(source) * w;
                    for (int x = 0; x < w; ++x)
                        out[x] += weight * in[x];
                }
            }
        }
    }

    const Background background(style_, w, h);
    float rgb[3];
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(plate.scanLine(y));
        // The background counts y from the bottom, so the centre of the top row of a 1080-row
        // frame is at 1079.5.
        const double up = h - (y + 0.5);
        const float* shade = shadow.empty() ? nullptr : shadow.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            background.at(x + 0.5, up, rgb);
            // Laying black at opacity s over a colour scales the colour by 1 - s in linear light:
            // a shadow of 0.4 keeps 0.6 of it.
            const float keep = shade ? 1.0f - std::clamp(shade[x], 0.0f, 1.0f) : 1.0f;
            line[x] = opaquePixel(LinearLight::encode(rgb[0] * keep), LinearLight::encode(rgb[1] * keep),
                                  LinearLight::encode(rgb[2] * keep));
        }
    }
    return plate;
}

// How much of each pixel a picture covers, kept for the last area asked for, so a picture that
// stays in place costs this only once. The reference holds until a call with another area, or a
// new style or size, replaces the cache. mask_ must not be null, which compose() checks
// beforehand.
const BackdropRenderer::Coverage& BackdropRenderer::coverageFor(const QRectF& area)
{
    if (coverage_ && coverage_->area == area)
        return *coverage_;
    Coverage coverage;
    coverage.area = area;
    // The area lies inside the content rectangle, itself inside the frame.
    const int left = std::max(0, static_cast<int>(std::floor(area.left())));
    const int top = std::max(0, static_cast<int>(std::floor(area.top())));
    const int right = std::min(cachedSize_.width(), static_cast<int>(std::ceil(area.right())));
    const int bottom = std::min(cachedSize_.height(), static_cast<int>(std::ceil(area.bottom())));
    // Rounded outwards, so partly covered pixels are included: an area from 10.25 to 20.5 spans
    // columns 10 to 20, a width of 11.
    coverage.bounds = QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    const int bw = coverage.bounds.width();
    coverage.alpha.assign(static_cast<std::size_t>(bw) * coverage.bounds.height(), 0);
    // The run is half open, and {0, 0} means that no pixel is wholly covered, so the whole row is
    // blended.
    coverage.full.assign(static_cast<std::size_t>(coverage.bounds.height()), {0, 0});
    for (int row = 0; row < coverage.bounds.height(); ++row) {
        const int y = top + row;
        const double dy = overlap(y, y + 1, area.top(), area.bottom());
        const uchar* mask = mask_.constScanLine(y);
        uint8_t* alpha = coverage.alpha.data() + static_cast<std::size_t>(row) * bw;
        int firstFull = -1;
        int lastFull = -1;
        for (int col = 0; col < bw; ++col) {
            const int x = left + col;
            // The covered part of a pixel is its horizontal share times the row's vertical share:
            // 0.5 by 0.5 gives 0.25, stored as 64.
            const double share = overlap(x, x + 1, area.left(), area.right()) * dy;
            const auto geometric = static_cast<uint8_t>(std::lround(std::clamp(share, 0.0, 1.0) * 255.0));
            // The smaller value, not the product. Where the picture ends at the content rectangle,
            // area and mask describe the same edge, and multiplying would count it twice: 128 with
            // 128 would drop to about 64.
            alpha[col] = std::min(geometric, static_cast<uint8_t>(mask[x]));
            if (alpha[col] == 255) {
                if (firstFull < 0)
                    firstFull = col;
                lastFull = col;
            }
        }
        // The mask is convex, so the wholly covered pixels of a row are one run; any gap
        // would only be blended.
        if (firstFull >= 0 && std::all_of(alpha + firstFull, alpha + lastFull + 1, [](uint8_t a) { return a == 255; }))
            coverage.full[static_cast<std::size_t>(row)] = {firstFull, lastFull + 1};
    }
    coverage_ = std::move(coverage);
    return *coverage_;
}

// On false nothing has been written to `out`, and the caller draws the frame another way. Pictures
// are drawn in order, later ones on top.
bool BackdropRenderer::compose(const std::vector<BackdropPicture>& pictures, PixelBuffer& out)
{
    if (backplate_.isNull() || out.width() != cachedSize_.width() || out.height() != cachedSize_.height())
        return false;
    // Without a mask nothing of a picture shows.
    if (pictures.empty() || mask_.isNull()) {
        copyRect(backplate_, out, 0, 0, out.width(), out.height());
        return true;
    }
    bool first = true;
    for (const BackdropPicture& picture : pictures) {
        // From the second picture on, what lies beneath is the output so far. It needs a deep
        // copy, since drawing overwrites the same pixels that blending still has to read.
        if (!first)
            snapshot_ = out.wrapped(QImage::Format_RGB32).copy();
        // The first picture blends directly against the backplate, which spares a full copy into
        // `out` before drawing.
        const QImage& under = first ? backplate_ : snapshot_;
        if (!picture.frame || picture.frame->width() <= 0 || picture.frame->height() <= 0) {
            // The output buffer starts without a background, so a first picture that has no frame
            // must still lay it down for the ones after it.
            if (first)
                copyRect(backplate_, out, 0, 0, out.width(), out.height());
        } else {
            drawPicture(picture, under, out, first);
        }
        first = false;
    }
    snapshot_ = QImage();
    return true;
}

// `fillAround` is set for the first picture, when `out` holds nothing yet: the pixels the picture
// leaves free are then copied from `under`. For later pictures they are already in place.
void BackdropRenderer::drawPicture(const BackdropPicture& picture, const QImage& under, PixelBuffer& out,
                                   bool fillAround)
{
    const PixelBuffer& frame = *picture.frame;
    const QTransform& t = picture.transform;
    // Refuses perspective placements and those that cannot be inverted. std::isnormal rejects a
    // determinant that is zero, subnormal, infinite or NaN.
    const bool drawable = std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21())
                          && std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy())
                          && t.type() <= QTransform::TxShear && std::isnormal(t.determinant());
    if (!drawable) {
        if (fillAround)
            copyRect(under, out, 0, 0, out.width(), out.height());
        return;
    }
    int turns = -1;
    QTransform rest;
    for (int k = 0; k < 4 && turns < 0; ++k) {
        bool invertible = false;
        // Takes k quarter turns out of the placement and looks at what is left. If the frame is
        // turned once and halved, k = 0 leaves a rotation and is refused, while k = 1 leaves the
        // plain scale of 0.5 and is taken.
        rest = quarterTurn(k, frame.width(), frame.height()).inverted(&invertible) * picture.transform;
        if (invertible && scalesAndMoves(rest))
            turns = k;
    }
    if (turns < 0) {
        drawTransformed(picture, under, out);
        return;
    }
    const PixelBuffer* source = &frame;
    if (turns > 0) {
        // An odd number of turns swaps the sides: 1920×1080 becomes 1080×1920.
        const bool swapped = turns % 2 == 1;
        const int tw = swapped ? frame.height() : frame.width();
        const int th = swapped ? frame.width() : frame.height();
        // The turned copy's buffer is kept between frames and replaced only when its size changes.
        if (!turned_ || turned_->width() != tw || turned_->height() != th)
            turned_ = PixelBuffer::allocate(tw, th);
        // Without a buffer or a successful turn the picture is left out of this frame, and the
        // background still shows.
        if (!turned_
            || !ImageScaling::rotateQuarterTurns({frame.data(), frame.width(), frame.height(), frame.stride()},
                                                 {turned_->data(), tw, th, turned_->stride()}, turns)) {
            if (fillAround)
                copyRect(under, out, 0, 0, out.width(), out.height());
            return;
        }
        source = turned_.get();
    }
    const double sx = rest.m11();
    const double sy = rest.m22();
    const QRectF placed(rest.dx(), rest.dy(), sx * source->width(), sy * source->height());
    // What sticks out of the content rectangle is cut off here, so the coverage and the scaling
    // deal only with the visible part.
    const QRectF area = placed.intersected(contentRect_);
    // Finite factors can still overflow when multiplied by the frame's size, hence the check of
    // the far edges. A sliver thinner than 1e-9 counts as nothing to draw.
    if (!std::isfinite(placed.right()) || !std::isfinite(placed.bottom()) || area.width() < 1e-9
        || area.height() < 1e-9) {
        if (fillAround)
            copyRect(under, out, 0, 0, out.width(), out.height());
        return;
    }
    const Coverage& coverage = coverageFor(area);
    const QRect b = coverage.bounds;
    if (fillAround) {
        // Four strips frame the bounds without overlapping: above and below at full width, then
        // left and right at the height of the bounds. With bounds from row 108 and 864 high, the
        // first two cover rows 0 to 107 and 972 to 1079.
        copyRect(under, out, 0, 0, out.width(), b.top());
        copyRect(under, out, 0, b.top() + b.height(), out.width(), out.height() - b.top() - b.height());
        copyRect(under, out, 0, b.top(), b.left(), b.height());
        copyRect(under, out, b.left() + b.width(), b.top(), out.width() - b.left() - b.width(), b.height());
    }
    if (b.isEmpty())
        return;

    ImageScaling::RowFinish finish;
    finish.rows = {{0, b.height()}};
    // Blends the edges of a scaled row. `row` and x count from the corner of the bounds, so the
    // image beneath is offset by their top and left, while the coverage is indexed directly.
    finish.apply = [&](int row, uint8_t* bytes) {
        auto* pixels = reinterpret_cast<uint32_t*>(bytes);
        const auto* beneath = reinterpret_cast<const uint32_t*>(under.constScanLine(b.top() + row)) + b.left();
        const uint8_t* alpha = coverage.alpha.data() + static_cast<std::size_t>(row) * b.width();
        const auto [fullFirst, fullEnd] = coverage.full[static_cast<std::size_t>(row)];
        // Pixels inside the full run keep their scaled value. In a row 100 wide with the run {3,
        // 97}, only 0 to 2 and 97 to 99 are blended.
        for (int x = 0; x < fullFirst; ++x)
            pixels[x] = blendLinear(pixels[x], beneath[x], alpha[x]);
        for (int x = std::max(fullEnd, fullFirst); x < b.width(); ++x)
            pixels[x] = blendLinear(pixels[x], beneath[x], alpha[x]);
    };
    // Output pixel centres map back through the placement onto the frame.
    const ImageScaling::SourceRect rect{(b.left() - rest.dx()) / sx, (b.top() - rest.dy()) / sy, b.width() / sx,
                                        b.height() / sy};
    // With a scale of 0.5 and a move of 100, bounds from column 100 and 960 wide read source
    // columns 0 to 1920. Since the bounds are rounded outwards, the source rectangle can reach
    // slightly past the picture, where the coverage is partial.
    ImageScaling::cropScaleBilinear(
        {source->data(), source->width(), source->height(), source->stride()}, rect,
        {out.row(b.top()) + static_cast<std::ptrdiff_t>(b.left()) * 4, b.width(), b.height(), out.stride()}, finish);
}

// Any other placement (a mirror image, a turn that is no quarter turn, a shear): drawn by
// QPainter, cut to the content rectangle, then masked and blended like the others.
void BackdropRenderer::drawTransformed(const BackdropPicture& picture, const QImage& under, PixelBuffer& out)
{
    QImage layer(cachedSize_, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    // Pixels the painter does not reach must have alpha 0, which the loop below reads as not
    // covered.
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Set before the transform, so the clip is in frame coordinates; set after it, the clip
        // would turn and scale with the picture.
        painter.setClipRect(contentRect_);
        painter.setTransform(picture.transform);
        painter.drawImage(QPointF(0, 0), picture.frame->wrapped(QImage::Format_RGB32));
    }
    // Writes each pixel of the output, taking it from `under` where the picture does not reach, so
    // no separate fill is needed.
    for (int y = 0; y < cachedSize_.height(); ++y) {
        const auto* drawn = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
        const auto* beneath = reinterpret_cast<const uint32_t*>(under.constScanLine(y));
        const uchar* mask = mask_.constScanLine(y);
        auto* target = reinterpret_cast<uint32_t*>(out.row(y));
        for (int x = 0; x < cachedSize_.width(); ++x) {
            const uint32_t p = drawn[x];
            const uint32_t a = p >> 24;
            // The picture's own alpha times the mask, rounded to the nearest 255th: 128 under a
            // mask of 128 gives 64.
            const uint32_t covered = (a * mask[x] + 127) / 255;
            // Testing the alpha here also keeps the division below from dividing by zero.
            if (a == 0 || covered == 0) {
                target[x] = beneath[x];
                continue;
            }
            // Unpremultiplied, then blended by the covered share.
            auto straight = [&](int shift) {
                // Undoes the premultiplication with rounding: a channel of 64 at alpha 128 becomes
                // 128. `covered` already contains the alpha, so blending the premultiplied value
                // would apply it twice and darken the edges.
                return static_cast<uint8_t>(std::min<uint32_t>(255, (((p >> shift) & 0xff) * 255 + a / 2) / a));
            };
            target[x] = blendLinear(opaquePixel(straight(16), straight(8), straight(0)), beneath[x], covered);
        }
    }
}

} // namespace vantrel
