// The backdrop compositor's frames, pixel by pixel: the default style at 1920 × 1080 against
// its geometry and colours, every preset's gradient, the style off, pictures of other shapes,
// the renderer's caches, and what it refuses.
#include "export/backdrop/BackdropCompositor.h"
#include "export/backdrop/BackdropRenderer.h"
#include "export/BackgroundStyle.h"
#include "export/geometry/BackdropInstruction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using media::MediaTime;
using media::MediaTimeRange;

constexpr QSize kFullHD(1920, 1080);

PixelBufferRef solidFrame(QSize size, QRgb colour)
{
    PixelBufferRef frame = PixelBuffer::allocate(size.width(), size.height());
    frame->wrapped(QImage::Format_RGB32).fill(colour);
    return frame;
}

// Red, green, blue and yellow quarters, from the top left in reading order.
PixelBufferRef quarteredFrame(QSize size)
{
    PixelBufferRef frame = solidFrame(size, 0);
    QImage image = frame->wrapped(QImage::Format_RGB32);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    image.fill(Qt::yellow);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool top = y < h;
            const bool left = x < w;
            image.setPixel(
                x, y, top ? (left ? qRgb(255, 0, 0) : qRgb(0, 255, 0)) : (left ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
        }
    return frame;
}

QRgb pixel(const PixelBuffer& buffer, int x, int y)
{
    return reinterpret_cast<const QRgb*>(buffer.row(y))[x];
}

struct Layer {
    QTransform transform;
    PixelBufferRef frame; // null: the track shows nothing now
};

// One frame of a backdrop instruction with `layers` (tracks 1, 2, …) at `size`.
std::expected<PixelBufferRef, media::MediaError> compose(BackdropCompositor& compositor, const BackdropStyle& style,
                                                         QSize size, const std::vector<Layer>& layers)
{
    QList<BackdropLayer> placed;
    media::CompositorRequest request;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const int track = static_cast<int>(i) + 1;
        placed.append(BackdropLayer{track, layers[i].transform});
        if (layers[i].frame)
            request.sourceFrames.emplace_back(track, layers[i].frame);
    }
    request.time = MediaTime::zero();
    request.renderSize = size;
    request.instruction = std::make_shared<BackdropInstruction>(MediaTimeRange{MediaTime::zero(), MediaTime(10, 1)},
                                                                placed, style, QSizeF(size));
    return compositor.compose(request);
}

// The backdrop a style draws at `size` with no picture.
QImage backplateOf(const BackdropStyle& style, QSize size)
{
    BackdropRenderer renderer(style);
    renderer.rebuildIfNeeded(size);
    return renderer.backplate();
}

double toLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double toEncoded(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

int encoded(double linear)
{
    return static_cast<int>(std::lround(std::clamp(toEncoded(linear), 0.0, 1.0) * 255.0));
}

double normalCdf(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

void expectNear(QRgb actual, int red, int green, int blue, int tolerance, const char* where)
{
    EXPECT_NEAR(qRed(actual), red, tolerance) << where;
    EXPECT_NEAR(qGreen(actual), green, tolerance) << where;
    EXPECT_NEAR(qBlue(actual), blue, tolerance) << where;
    EXPECT_EQ(qAlpha(actual), 255) << where;
}

// The default style over a white picture that fills a 1920 × 1080 frame: the picture in
// (38.4, 21.6, 1843.2, 1036.8) with corners of radius 21.6, over the midnight gradient from
// (0.13, 0.15, 0.22) at the top to (0.03, 0.03, 0.06) at the bottom, under a shadow of
// opacity 0.55 blurred by a standard deviation of 23.76 and moved 12.96 pixels down.
TEST(BackdropCompositorTest, TheDefaultStyleAtFullHDFollowsItsGeometryAndColours)
{
    BackdropCompositor compositor;
    const auto frame = compose(compositor, BackdropStyle::defaultStyle(), kFullHD,
                               {{QTransform(), solidFrame(kFullHD, 0xffffffff)}});
    ASSERT_TRUE(frame) << frame.error().message.toStdString();
    const PixelBuffer& out = **frame;
    ASSERT_EQ(out.width(), 1920);
    ASSERT_EQ(out.height(), 1080);

    BackdropRenderer reference(BackdropStyle::defaultStyle());
    reference.rebuildIfNeeded(kFullHD);
    const QImage& backplate = reference.backplate();
    ASSERT_FALSE(backplate.isNull());
    EXPECT_EQ(reference.cachedContentRect(), QRectF(38.4, 21.6, 1843.2, 1036.8));
    EXPECT_DOUBLE_EQ(BackdropRenderer::cornerRadius(BackdropStyle::defaultStyle(), kFullHD), 21.6);

    // The background and shadow worked out from the style alone, away from the corners.
    const double start[3] = {toLinear(0.13), toLinear(0.15), toLinear(0.22)};
    const double end[3] = {toLinear(0.03), toLinear(0.03), toLinear(0.06)};
    const double sigma = 23.76;
    const double drop = 12.96;
    auto expected = [&](int x, int y, const char* where) {
        const double t = (y + 0.5) / 1080.0;
        const double across = normalCdf((x + 0.5 - 38.4) / sigma) - normalCdf((x + 0.5 - 1881.6) / sigma);
        // The blurred shadow is cut to the frame before it moves down: the top rows get none.
        const double down = y - drop < -1.0 ? 0.0
                                            : normalCdf((y + 0.5 - 21.6 - drop) / sigma)
                                                  - normalCdf((y + 0.5 - 1058.4 - drop) / sigma);
        const double keep = 1.0 - 0.55 * across * down;
        int rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = encoded((start[c] + (end[c] - start[c]) * t) * keep);
        expectNear(pixel(out, x, y), rgb[0], rgb[1], rgb[2], 2, where);
    };
    expected(0, 0, "top-left corner");
    expected(1919, 0, "top-right corner");
    expected(0, 1079, "bottom-left corner");
    expected(19, 540, "left padding");
    expected(1900, 540, "right padding");
    expected(960, 10, "top padding");
    expected(960, 1062, "just under the picture");
    expected(960, 1070, "under the picture, in the dropped shadow");
    expected(960, 1079, "bottom row");
    expected(400, 1075, "under the picture, to the left");
    // The shadow falls below the picture: it darkens the rows under it more than those above.
    const double keptBelow = toLinear(qRed(pixel(out, 960, 1064)) / 255.0)
                             / toLinear(qRed(pixel(out, 0, 1064)) / 255.0);
    const double keptAbove = toLinear(qRed(pixel(out, 960, 15)) / 255.0) / toLinear(qRed(pixel(out, 0, 15)) / 255.0);
    EXPECT_LT(keptBelow, keptAbove);

    // The picture: wholly covered pixels are its own, white kept at 255.
    for (const QPoint p : {QPoint(960, 540), QPoint(39, 540), QPoint(1880, 540), QPoint(960, 22), QPoint(960, 1057),
                           QPoint(60, 43), QPoint(1859, 1036)})
        EXPECT_EQ(pixel(out, p.x(), p.y()), 0xffffffffu) << p.x() << "," << p.y();
    // Just outside a rounded corner (its centre is at (60, 43.2)), and outside the edges:
    // the backplate alone.
    for (const QPoint p : {QPoint(40, 23), QPoint(1879, 23), QPoint(40, 1056), QPoint(1879, 1056), QPoint(37, 540),
                           QPoint(1882, 540), QPoint(960, 20), QPoint(960, 1059)})
        EXPECT_EQ(pixel(out, p.x(), p.y()), backplate.pixel(p)) << p.x() << "," << p.y();
    // The fractional edges: white blended over the backplate by the share covered, in linear light.
    const struct {
        QPoint at;
        double covered;
    } edges[] = {{{38, 540}, 0.6}, {{1881, 540}, 0.6}, {{960, 21}, 0.4}, {{960, 1058}, 0.4}};
    for (const auto& e : edges) {
        const QRgb beneath = backplate.pixel(e.at);
        const int red = encoded(e.covered + (1 - e.covered) * toLinear(qRed(beneath) / 255.0));
        const int blue = encoded(e.covered + (1 - e.covered) * toLinear(qBlue(beneath) / 255.0));
        EXPECT_NEAR(qRed(pixel(out, e.at.x(), e.at.y())), red, 3) << e.at.x() << "," << e.at.y();
        EXPECT_NEAR(qBlue(pixel(out, e.at.x(), e.at.y())), blue, 3) << e.at.x() << "," << e.at.y();
    }
}

// Each preset's background near the two ends of its direction shows its two colours (a
// solid one its colour at both).
TEST(BackdropCompositorTest, EveryPresetRunsFromItsStartColourToItsEndColour)
{
    const QSize size(640, 360);
    for (BackgroundPreset preset : allBackgroundPresets) {
        if (preset == BackgroundPreset::none)
            continue;
        const std::optional<BackgroundStyle> resolved = style(preset);
        ASSERT_TRUE(resolved);
        PresetColor from;
        PresetColor to;
        QPoint first(0, 0);
        QPoint last(0, 0);
        if (const PresetColor* solid = resolved->solidColor()) {
            from = to = *solid;
            last = QPoint(639, 359);
        } else {
            const LinearGradientSpec& spec = *resolved->gradientSpec();
            from = spec.startColor;
            to = spec.endColor;
            switch (spec.direction) {
            case GradientDirection::vertical:
                first = {320, 0};
                last = {320, 359};
                break;
            case GradientDirection::horizontal:
                first = {0, 180};
                last = {639, 180};
                break;
            case GradientDirection::diagonal:
                first = {0, 0};
                last = {639, 359};
                break;
            case GradientDirection::diagonalReverse:
                first = {639, 0};
                last = {0, 359};
                break;
            }
        }
        BackdropStyle backdrop;
        backdrop.preset = preset;
        backdrop.shadowEnabled = false;
        BackdropRenderer renderer(backdrop);
        renderer.rebuildIfNeeded(size);
        ASSERT_FALSE(renderer.backplate().isNull());
        const std::string name = rawValue(preset).toStdString();
        auto at = [&](QPoint p) { return renderer.backplate().pixel(p); };
        expectNear(at(first), qRound(from.red * 255), qRound(from.green * 255), qRound(from.blue * 255), 2,
                   (name + " start").c_str());
        expectNear(at(last), qRound(to.red * 255), qRound(to.green * 255), qRound(to.blue * 255), 2,
                   (name + " end").c_str());
    }
}

// With the style off the frame is the layers drawn by their transforms over black, exactly as
// an instruction without a backdrop draws them.
TEST(BackdropCompositorTest, TheStyleOffEqualsTheStandardDrawing)
{
    const QSize size(1000, 700);
    const PixelBufferRef picture = quarteredFrame({320, 240});
    const QTransform place = QTransform::fromScale(2.5, 2.5) * QTransform::fromTranslate(10.3, 7.7);
    BackdropStyle off;
    off.enabled = false;
    BackdropCompositor compositor;
    const auto frame = compose(compositor, off, size, {{place, picture}});
    ASSERT_TRUE(frame) << frame.error().message.toStdString();

    media::VideoInstruction standard;
    standard.layers = {media::VideoLayer{1, place}};
    PixelBufferRef expected = PixelBuffer::allocate(size.width(), size.height());
    media::drawLayersOverBlack(&standard, {{1, picture}}, *expected);
    EXPECT_EQ((*frame)->wrapped(QImage::Format_RGB32), expected->wrapped(QImage::Format_RGB32));
    EXPECT_EQ(pixel(**frame, 2, 2), 0xff000000u); // black where no picture is
}

// A portrait clip after a landscape one, turned upright by a quarter turn and fitted between
// bars: the uncovered sides show the backplate, and the landscape frame before it covered
// pixel column 38 in part.
TEST(BackdropCompositorTest, APortraitClipAfterALandscapeOneShowsTheBackplateBesideIt)
{
    BackdropCompositor compositor;
    const BackdropStyle style = BackdropStyle::defaultStyle();
    const QImage backplate = backplateOf(style, kFullHD);

    const auto landscape = compose(compositor, style, kFullHD, {{QTransform(), solidFrame(kFullHD, 0xffffffff)}});
    ASSERT_TRUE(landscape);
    const QRgb column38 = pixel(**landscape, 38, 540);
    EXPECT_GT(qRed(column38), qRed(backplate.pixel(38, 540)));
    EXPECT_LT(qRed(column38), 255);

    // Coded 320 × 240, shown turned a quarter clockwise: 240 × 320 upright, scaled by 3.375
    // to 810 × 1080 and centred.
    const QTransform turn(0, 1, -1, 0, 240, 0);
    const QTransform fitted = turn * QTransform::fromScale(3.375, 3.375) * QTransform::fromTranslate(555, 0);
    const auto portrait = compose(compositor, style, kFullHD, {{fitted, quarteredFrame({320, 240})}});
    ASSERT_TRUE(portrait);
    const PixelBuffer& out = **portrait;
    // In the frame, the picture spans 571.2 to 1348.8 across.
    for (const QPoint p : {QPoint(38, 540), QPoint(300, 540), QPoint(570, 540), QPoint(1349, 540), QPoint(1700, 300)})
        EXPECT_EQ(pixel(out, p.x(), p.y()), backplate.pixel(p)) << p.x() << "," << p.y();
    const QRgb edge = pixel(out, 571, 540);
    EXPECT_NE(edge, backplate.pixel(571, 540));
    // Turned clockwise: the coded bottom-left quarter (blue) is now at the top left, the
    // top-left one (red) at the top right, and so on.
    EXPECT_EQ(pixel(out, 750, 250), qRgb(0, 0, 255));
    EXPECT_EQ(pixel(out, 1150, 250), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(out, 1150, 850), qRgb(0, 255, 0));
    EXPECT_EQ(pixel(out, 750, 850), qRgb(255, 255, 0));
}

// Two layers: the second over the first, both cut to the content rectangle; a layer whose
// track shows nothing is left out, and with nothing at all the backplate shows alone.
TEST(BackdropCompositorTest, LayersAreDrawnInOrderAndMissingFramesAreLeftOut)
{
    const QSize size(400, 300); // content rectangle (8, 6, 384, 288)
    const BackdropStyle style = BackdropStyle::defaultStyle();
    const QImage backplate = backplateOf(style, size);
    BackdropCompositor compositor;

    const PixelBufferRef red = solidFrame(size, qRgb(255, 0, 0));
    const PixelBufferRef blue = solidFrame({100, 100}, qRgb(0, 0, 255));
    // The blue square runs off the right edge of the canvas.
    const QTransform right = QTransform::fromScale(2, 2) * QTransform::fromTranslate(300, 50);
    const auto both = compose(compositor, style, size, {{QTransform(), red}, {right, blue}});
    ASSERT_TRUE(both);
    EXPECT_EQ(pixel(**both, 100, 150), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(**both, 350, 150), qRgb(0, 0, 255));           // 300 + 50 → 8 + 350 × 0.96 = 344 and on
    EXPECT_EQ(pixel(**both, 395, 150), backplate.pixel(395, 150)); // cut at the content rectangle
    EXPECT_EQ(pixel(**both, 5, 150), backplate.pixel(5, 150));

    const auto missing = compose(compositor, style, size, {{QTransform(), red}, {right, nullptr}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(pixel(**missing, 350, 150), qRgb(255, 0, 0));

    const auto none = compose(compositor, style, size, {{QTransform(), nullptr}});
    ASSERT_TRUE(none);
    EXPECT_EQ((*none)->wrapped(QImage::Format_RGB32), backplate);
}

// Placements that cannot be drawn leave that picture out, and a drop too large to count
// leaves the shadow out; a mirrored picture is still drawn, inside the rounded rectangle.
TEST(BackdropCompositorTest, PlacementsOutOfRangeLeaveTheirPartOut)
{
    const QSize size(400, 300);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BackdropCompositor compositor;
    const QImage backplate = backplateOf(BackdropStyle::defaultStyle(), size);
    const PixelBufferRef white = solidFrame(size, 0xffffffff);
    for (const QTransform& bad :
         {QTransform(nan, 0, 0, 1, 0, 0), QTransform(1e300, 0, 0, 1e300, 1e300, 0),
          QTransform::fromTranslate(-1e308, 0), QTransform::fromTranslate(1e12, 0), QTransform::fromScale(0, 0)}) {
        const auto frame = compose(compositor, BackdropStyle::defaultStyle(), size, {{bad, white}});
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)->wrapped(QImage::Format_RGB32), backplate);
    }

    BackdropStyle farDrop;
    farDrop.shadowDropFraction = 1e300;
    BackdropStyle noShadow;
    noShadow.shadowEnabled = false;
    EXPECT_EQ(backplateOf(farDrop, size), backplateOf(noShadow, size));

    const QTransform mirror(-1, 0, 0, 1, size.width(), 0);
    const auto mirrored = compose(compositor, BackdropStyle::defaultStyle(), size, {{mirror, quarteredFrame(size)}});
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(pixel(**mirrored, 100, 100), qRgb(0, 255, 0));
    EXPECT_EQ(pixel(**mirrored, 8, 6), backplate.pixel(8, 6)); // outside the rounded corner
}

// The background, shadow and mask are made once per style and size.
TEST(BackdropCompositorTest, TheRendererRebuildsOnlyForANewStyleOrSize)
{
    const QSize size(640, 360);
    BackdropRenderer renderer(BackdropStyle::defaultStyle());
    renderer.rebuildIfNeeded(size);
    renderer.rebuildIfNeeded(size);
    EXPECT_EQ(renderer.rebuilds(), 1);
    // The same style, also after sanitizing, keeps the caches.
    BackdropStyle same;
    same.preset = BackgroundPreset::none; // reads as midnight
    renderer.update(same);
    renderer.rebuildIfNeeded(size);
    EXPECT_EQ(renderer.rebuilds(), 1);
    const QImage before = renderer.backplate();
    const QRectF rect = renderer.cachedContentRect();

    // Only the drop changes: everything is made again, once.
    BackdropStyle dropped;
    dropped.shadowDropFraction = 0.05;
    renderer.update(dropped);
    EXPECT_EQ(renderer.cachedSize(), QSize(0, 0));
    EXPECT_TRUE(renderer.backplate().isNull());
    EXPECT_TRUE(renderer.mask().isNull());
    renderer.rebuildIfNeeded(size);
    renderer.rebuildIfNeeded(size);
    EXPECT_EQ(renderer.rebuilds(), 2);
    EXPECT_EQ(renderer.cachedContentRect(), rect);
    EXPECT_FALSE(renderer.mask().isNull());
    EXPECT_NE(renderer.backplate(), before);

    renderer.rebuildIfNeeded({320, 180});
    EXPECT_EQ(renderer.rebuilds(), 3);

    // A shadow of no opacity is no shadow.
    BackdropStyle clear;
    clear.shadowOpacity = 0;
    BackdropStyle none;
    none.shadowEnabled = false;
    EXPECT_EQ(backplateOf(clear, size), backplateOf(none, size));
    EXPECT_NE(backplateOf(clear, size), before);

    // Off, or a side empty: no mask, no backplate.
    BackdropStyle off;
    off.enabled = false;
    BackdropRenderer offRenderer(off);
    offRenderer.rebuildIfNeeded(size);
    EXPECT_TRUE(offRenderer.backplate().isNull());
    EXPECT_EQ(offRenderer.cachedContentRect(), QRectF(0, 0, 640, 360));
    renderer.rebuildIfNeeded({0, 360});
    EXPECT_TRUE(renderer.backplate().isNull());
    EXPECT_TRUE(BackdropRenderer::roundedMask({0.4, 10}, {0, 0, 1, 1}, 0).isNull());
}

// An instruction of another kind fails its frame and says so.
TEST(BackdropCompositorTest, AnotherInstructionFailsTheFrame)
{
    BackdropCompositor compositor;
    media::CompositorRequest request;
    request.renderSize = QSize(64, 48);
    auto other = std::make_shared<media::VideoInstruction>();
    other->timeRange = {MediaTime::zero(), MediaTime(1, 1)};
    request.instruction = other;
    const auto frame = compositor.compose(request);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, QStringLiteral("The timeline handed the renderer an unexpected instruction."));
    // The compositor goes on with the next frame.
    EXPECT_TRUE(compose(compositor, BackdropStyle::defaultStyle(), {64, 48}, {}));
}

// While every output buffer is still held, a frame fails instead of the pool growing; a
// buffer given back serves the next one.
TEST(BackdropCompositorTest, AFrameWithoutAnOutputBufferFails)
{
    BackdropCompositor compositor;
    std::vector<PixelBufferRef> held;
    for (int i = 0; i < BackdropCompositor::maxBuffersInUse; ++i) {
        auto frame = compose(compositor, BackdropStyle::defaultStyle(), {64, 48}, {});
        ASSERT_TRUE(frame);
        held.push_back(*frame);
    }
    const auto refused = compose(compositor, BackdropStyle::defaultStyle(), {64, 48}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("Could not render a frame of the background."));
    held.pop_back();
    EXPECT_TRUE(compose(compositor, BackdropStyle::defaultStyle(), {64, 48}, {}));
}

} // namespace
} // namespace vantrel
