/*
 * Composes small plain-coloured shots and reads single pixels back, to check backgrounds, padding,
 * corners, scaling and shadows, and compares the blur behind the shadows with a slow reference
 * written here. Several tests go through composeVertical, which first lays the shots out and then
 * composes them; others pass frames of their own to reach fractional or far-off positions. Frames
 * are in content coordinates: the layout knows the spacing but not the outer padding, which
 * compose adds around the content. A pixel looked up in a result therefore sits at its frame
 * position plus the padding.
 */
#include "tray/engine/GaussianShadow.h"
#include "tray/engine/StitchComposer.h"
#include "tray/engine/StitchLayout.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vantrel;

namespace {

// Channels run from 0 to 1, so these are exactly Qt::red and Qt::blue at full opacity, and tests
// can compare pixels with those constants.
const PresetColor kRed{1, 0, 0, 1};
const PresetColor kBlue{0, 0, 1, 1};

QImage filled(QSize size, QColor colour)
{
    // The format has an alpha channel, so a test can punch a transparent pixel into the shot
    // afterwards.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A plain style: no background, no shadow, square corners, no padding.
StitchStyle bareStyle()
{
    // The fields not set below, such as the opacity, blur and offset of the shadow, keep
    // StitchStyle's defaults. A test that turns the shadow on and measures it has to set those
    // too.
    StitchStyle style;
    style.backgroundEnabled = false;
    style.shadowEnabled = false;
    style.cornerRadius = 0;
    style.outerPadding = 0;
    style.spacing = 0;
    return style;
}

QImage composeVertical(const QList<QImage>& images, const StitchStyle& style)
{
    QList<QSizeF> sizes;
    for (const QImage& image : images)
        sizes.append(QSizeF(image.size()));
    // Only the spacing goes in here; compose applies the padding later. Two 20 × 20 shots with
    // spacing 6 give a content of 20 × 46, and padding 10 makes the picture 40 × 66.
    const StitchLayoutEngine::Result layout = StitchLayoutEngine::stackVertical(sizes, style.spacing);
    auto composed = StitchComposer::compose(images, layout.frames, layout.size, style);
    // An ASSERT cannot be used in a function that returns a value, so a failed compose is recorded
    // here and the caller goes on with a null image.
    EXPECT_TRUE(composed.has_value());
    return composed.value_or(QImage());
}

TEST(StitchComposerTest, GradientRunsInItsDirectionAndCoversTheCorners)
{
    struct Case {
        // The two points are the pixels at which the gradient starts and ends, not always corners
        // of the canvas: for the vertical one they lie in the middle of the top and bottom edges.
        GradientDirection direction;
        QPoint redCorner;
        QPoint blueCorner;
    };
    const std::vector<Case> cases{
        {GradientDirection::vertical, {50, 0}, {50, 99}},
        {GradientDirection::horizontal, {0, 50}, {99, 50}},
        {GradientDirection::diagonal, {0, 0}, {99, 99}},
        {GradientDirection::diagonalReverse, {99, 0}, {0, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.direction).toStdString());
        QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
        // Starting from clear pixels makes any corner the gradient misses show up with an alpha
        // below 255.
        canvas.fill(Qt::transparent);
        {
            // The inner block ends the painter before the canvas is read.
            QPainter painter(&canvas);
            StitchComposer::drawBackground(BackgroundStyle::gradient({kRed, kBlue, c.direction}), painter,
                                           QSizeF(100, 100));
        }
        // On a diagonal, two of the corners lie off the line from start to end, at its halfway
        // colour; they have to be painted as well.
        for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99)})
            EXPECT_EQ(canvas.pixelColor(corner).alpha(), 255) << corner.x() << "," << corner.y();
        const QColor start = canvas.pixelColor(c.redCorner);
        const QColor end = canvas.pixelColor(c.blueCorner);
        // The bounds leave room because a pixel is sampled at its centre: the first row of the
        // vertical case is already 0.5% of the way to blue.
        EXPECT_GT(start.red(), 240);
        EXPECT_LT(start.blue(), 15);
        EXPECT_GT(end.blue(), 240);
        EXPECT_LT(end.red(), 15);
        const QColor middle = canvas.pixelColor(50, 50);
        EXPECT_NEAR(middle.red(), 128, 8);
        EXPECT_NEAR(middle.blue(), 128, 8);
    }
}

TEST(StitchComposerTest, SolidBackgroundFillsPaddingAndGaps)
{
    StitchStyle style = bareStyle();
    style.backgroundEnabled = true;
    style.background = BackgroundStyle::solid({0, 1, 0, 1});
    style.outerPadding = 10;
    style.spacing = 6;
    const QImage image = composeVertical({filled({20, 20}, Qt::white), filled({20, 20}, Qt::white)}, style);
    ASSERT_EQ(image.size(), QSize(40, 66));
    // The first and last pixel stand for the padding. The first shot covers rows 10 to 29 and the
    // second starts at row 36, so row 32 is in the gap.
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 65), QPoint(20, 32)})
        EXPECT_EQ(image.pixelColor(p), QColor(0, 255, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
}

TEST(StitchComposerTest, WithoutBackgroundPaddingAndGapsStayTransparent)
{
    StitchStyle style = bareStyle();
    style.outerPadding = 10;
    style.spacing = 6;
    const QImage image = composeVertical({filled({20, 20}, Qt::white), filled({20, 20}, Qt::white)}, style);
    // In order: the outer corner, the padding at the left side, the gap between the shots (rows 30
    // to 35) and the last pixel.
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 30), QPoint(20, 32), QPoint(39, 65)})
        EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(20, 45), QColor(Qt::white));
}

TEST(StitchComposerTest, ShadowFillShowsBlackThroughATransparentPixel)
{
    QImage shot = filled({20, 20}, Qt::white);
    // Pixel (10, 10) of the shot lands at (20, 20) of the picture once the padding of 10 is added.
    // The shot is drawn at its own size, so its white neighbours do not bleed into the hole.
    shot.setPixelColor(10, 10, Qt::transparent);
    StitchStyle style = bareStyle();
    style.outerPadding = 10;

    const QImage plain = composeVertical({shot}, style);
    EXPECT_EQ(plain.pixelColor(20, 20).alpha(), 0);

    style.shadowEnabled = true;
    const QImage shadowed = composeVertical({shot}, style);
    // With the shadow on, the shot's area is filled with opaque black under the picture, so a hole
    // shows black and not the clear canvas. Opaque pixels of the shot, such as (15, 15), hide that
    // fill.
    EXPECT_EQ(shadowed.pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(shadowed.pixelColor(15, 15), QColor(Qt::white));
}

TEST(StitchComposerTest, ShadowFallsBelowAndNotAbove)
{
    StitchStyle style = bareStyle();
    style.outerPadding = 40;
    style.shadowEnabled = true;
    style.shadowOpacity = 1;
    style.shadowBlur = 8; // σ 4
    style.shadowOffset = 10;
    const QImage image = composeVertical({filled({40, 40}, Qt::white)}, style);
    ASSERT_EQ(image.size(), QSize(120, 120));
    // The shot spans 40..80 each way; its shadow 50..90 down, softened by about 12 pixels.
    const auto alphaAt = [&image](int y) { return image.pixelColor(60, y).alpha(); };
    // Row 36 is more than 3σ above the shadow's top edge at 50, and row 104 as far below its
    // bottom edge at 90, so both are practically clear. Row 84 lies below the shot but 5.5 pixels
    // inside the shadow, at about 233. Row 90 is next to the edge, where a blurred edge passes
    // half its strength.
    EXPECT_LT(alphaAt(36), 3);
    EXPECT_GT(alphaAt(84), 200);
    EXPECT_NEAR(alphaAt(90), 128, 30);
    EXPECT_LT(alphaAt(104), 3);
    // Sideways it spreads alike on both sides.
    EXPECT_NEAR(image.pixelColor(38, 70).alpha(), image.pixelColor(81, 70).alpha(), 4);
    // Columns 38 and 81 mirror each other: their centres are 1.5 pixels outside the shot's sides
    // at 40 and 80. About 35% of the shadow is left there, an alpha near 90.
    EXPECT_GT(image.pixelColor(38, 70).alpha(), 60);
    // The shadow is black.
    const QColor below = image.pixelColor(60, 84);
    EXPECT_EQ(below.red() + below.green() + below.blue(), 0);

    // Half the opacity, about half the shadow.
    style.shadowOpacity = 0.5;
    // Only the opacity differs from the first picture, which alphaAt still reads, so the two
    // alphas at row 84 compare directly.
    const QImage half = composeVertical({filled({40, 40}, Qt::white)}, style);
    EXPECT_NEAR(half.pixelColor(60, 84).alpha(), alphaAt(84) / 2, 3);
}

TEST(StitchComposerTest, CornersAreClipped)
{
    struct Case {
        const char* name;
        QSize shot;
        double radius;
        // Points are in the composed picture, padding of 10 included: a shot 100 wide covers
        // columns 10 to 109.
        QList<QPoint> outside;
        QList<QPoint> inside;
    };
    const std::vector<Case> cases{
        {"rounded corners",
         {100, 100},
         20,
         {{10, 10}, {109, 10}, {10, 109}, {109, 109}},
         {{60, 60}, {60, 11}, {11, 60}}},
        {"a radius past half the side gives a capsule",
         {100, 40},
         1000,
         {{11, 11}, {109, 11}, {11, 49}, {109, 49}},
         {{30, 30}, {90, 30}, {60, 11}}},
        {"no radius keeps square corners", {100, 100}, 0, {}, {{10, 10}, {109, 109}}},
    };
    // In the capsule case the shot is 40 high, so a radius of 1000 acts as 20. Pixel (11, 11) is
    // then about 26 from the centre of its arc and is cut off, while (60, 11) on the straight top
    // edge stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchStyle style = bareStyle();
        style.outerPadding = 10;
        style.cornerRadius = c.radius;
        const QImage image = composeVertical({filled(c.shot, Qt::white)}, style);
        for (const QPoint p : c.outside)
            EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
        for (const QPoint p : c.inside)
            EXPECT_EQ(image.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    }
}

TEST(StitchComposerTest, BentoDrawsANarrowShotEnlargedToItsFrame)
{
    const QList<QImage> images{filled({100, 50}, Qt::red), filled({50, 25}, Qt::blue)};
    // The second shot's frame is 100 × 50, twice its own size, and starts at 110 after the gap of
    // 10. That gives the total width of 210.
    const StitchLayoutEngine::Result layout = StitchLayoutEngine::bento({{100, 50}, {50, 25}}, 10);
    auto composed = StitchComposer::compose(images, layout.frames, layout.size, bareStyle());
    ASSERT_TRUE(composed.has_value());
    ASSERT_EQ(composed->size(), QSize(210, 50));
    // Drawn at its own 50 × 25 the shot would end at column 160 and row 25, so blue at (205, 45)
    // shows that it was enlarged.
    EXPECT_EQ(composed->pixelColor(205, 45), QColor(Qt::blue));
    EXPECT_EQ(composed->pixelColor(115, 5), QColor(Qt::blue));
    EXPECT_EQ(composed->pixelColor(105, 25).alpha(), 0);
}

// The Gaussian of a mask, computed the plain way over every pixel.
QImage referenceBlur(const QImage& mask, double sigma)
{
    // Beyond 3σ the weights are small enough to drop. For σ 0.7, 2 and 5 the radius is 3, 6 and
    // 15.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> weights(std::size_t(radius) + 1);
    double sum = 0;
    for (int k = 0; k <= radius; ++k) {
        weights[std::size_t(k)] = std::exp(-double(k * k) / (2 * sigma * sigma));
        // The kernel is symmetric and only one half is stored, so each weight except the middle
        // one counts twice. Dividing by this sum keeps a uniform area at its value.
        sum += k == 0 ? weights[0] : 2 * weights[std::size_t(k)];
    }
    const int w = mask.width();
    const int h = mask.height();
    // The result of the horizontal pass stays in doubles, so rounding happens once, at the end of
    // the vertical pass.
    std::vector<double> rows(std::size_t(w * h), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            // Pixels outside the image count as clear and the weights are not scaled up to make up
            // for them, so a shape touching the border fades there.
            for (int k = -radius; k <= radius; ++k)
                if (x + k >= 0 && x + k < w)
                    v += weights[std::size_t(std::abs(k))] / sum * mask.constScanLine(y)[x + k];
            rows[std::size_t(y * w + x)] = v;
        }
    QImage out(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int k = -radius; k <= radius; ++k)
                if (y + k >= 0 && y + k < h)
                    v += weights[std::size_t(std::abs(k))] / sum * rows[std::size_t((y + k) * w + x)];
            out.scanLine(y)[x] = uchar(std::lround(v));
        }
    return out;
}

TEST(StitchComposerTest, GaussianMatchesThePlainConvolution)
{
    QImage mask(90, 70, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        // The edge at 10.5 gives a column of half-covered pixels, so the blur is also fed values
        // between 0 and 255.
        painter.fillRect(QRectF(10.5, 12, 50, 30), Qt::black);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(70, 55), 9, 6);
    }
    // A lone speck and a pixel on the border.
    mask.scanLine(60)[10] = 200;
    // Column 89 of row 0 is a corner of the 90 × 70 mask, where the kernel runs over the border in
    // both directions.
    mask.scanLine(0)[89] = 255;
    for (const double sigma : {0.7, 2.0, 5.0}) {
        SCOPED_TRACE(sigma);
        // blurAlpha works in place, so it gets a copy and the mask stays intact for the reference
        // and the next σ.
        QImage blurred = mask;
        GaussianShadow::blurAlpha(blurred, sigma);
        const QImage expected = referenceBlur(mask, sigma);
        int worst = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                worst = std::max(worst, std::abs(int(blurred.constScanLine(y)[x]) - int(expected.constScanLine(y)[x])));
        // The worst single pixel decides: where the reference has 100, the blur may give 98 to
        // 102.
        EXPECT_LE(worst, 2);
    }
    // σ is half the blur setting, which is why a blur of 8 means σ 4 in the shadow tests.
    EXPECT_DOUBLE_EQ(GaussianShadow::sigmaForBlur(40), 20);

    QImage untouched = mask;
    // A σ of 0 must leave the mask as it is; the Gaussian formula itself would divide by zero.
    GaussianShadow::blurAlpha(untouched, 0);
    EXPECT_EQ(untouched, mask);
}

TEST(StitchComposerTest, BlurredMaskHasRoomForTheBlur)
{
    QPainterPath path;
    path.addRect(QRectF(10.5, 20, 30, 10));
    const GaussianShadow::Mask mask = GaussianShadow::blurredMask(path, 4);
    // A null mask has no width or height, so the loops below would run zero times and pass without
    // checking a pixel.
    ASSERT_FALSE(mask.alpha.isNull());
    EXPECT_EQ(mask.alpha.format(), QImage::Format_Alpha8);
    // Every edge of the mask is clear: the blur fits inside it.
    for (int x = 0; x < mask.alpha.width(); ++x) {
        EXPECT_EQ(mask.alpha.pixelColor(x, 0).alpha(), 0);
        EXPECT_EQ(mask.alpha.pixelColor(x, mask.alpha.height() - 1).alpha(), 0);
    }
    for (int y = 0; y < mask.alpha.height(); ++y) {
        EXPECT_EQ(mask.alpha.pixelColor(0, y).alpha(), 0);
        EXPECT_EQ(mask.alpha.pixelColor(mask.alpha.width() - 1, y).alpha(), 0);
    }
    // An empty path has nothing to blur and gives a null image, which callers have to expect.
    EXPECT_TRUE(GaussianShadow::blurredMask(QPainterPath(), 4).alpha.isNull());
}

TEST(StitchComposerTest, AFrameReachingFarOutsideTheCanvasCastsItsShadowOnlyNearby)
{
    // A stored frame may start far to the left of the content area; its shadow mask stays
    // near the canvas and the visible part is as it would be.
    StitchStyle style = bareStyle();
    style.shadowEnabled = true;
    style.shadowOpacity = 1;
    style.shadowBlur = 8;
    style.shadowOffset = 10;
    style.outerPadding = 40;
    const QList<QImage> far{filled({4, 4}, Qt::white)};
    // The content of 40 × 40 with padding 40 makes a canvas of 120 × 120, on which the frame's
    // right edge falls at column 80.
    auto composed = StitchComposer::compose(far, {QRectF(-2'000'000, 0, 2'000'040, 40)}, QSizeF(40, 40), style);
    ASSERT_TRUE(composed.has_value());
    // This frame has the same right edge and still starts 160 pixels left of the canvas, far
    // beyond the blur's reach, so the shadow near column 60 must come out the same.
    auto near = StitchComposer::compose(far, {QRectF(-200, 0, 240, 40)}, QSizeF(40, 40), style);
    ASSERT_TRUE(near.has_value());
    EXPECT_EQ(composed->pixelColor(60, 84).alpha(), near->pixelColor(60, 84).alpha());
    EXPECT_GT(composed->pixelColor(60, 84).alpha(), 200);
    EXPECT_LT(composed->pixelColor(60, 36).alpha(), 3);

    QPainterPath path;
    path.addRect(QRectF(-2'000'000, 0, 2'000'040, 40));
    // The third argument is the area the shadow is needed in. It bounds the mask, which would
    // otherwise be over 2,000,000 pixels wide; 120 pixels plus a 3σ reach of 12 on each side would
    // be 144.
    const GaussianShadow::Mask mask = GaussianShadow::blurredMask(path, 4, QRectF(0, 0, 120, 120));
    EXPECT_LT(mask.alpha.width(), 200);
}

} // namespace

TEST(StitchComposerTest, ShotsOfOneSizeCastTheSameShadowWhereverTheyStand)
{
    // Three equal shots at fractional places (the second whole pixels below the first, the
    // third half a pixel aside) and one of another size: below each shot, where no other
    // shadow reaches, the picture is the one the shot casts composed alone.
    StitchStyle style;
    style.backgroundEnabled = false;
    // Without padding, frame coordinates are also picture coordinates, which the areas compared
    // below rely on.
    style.outerPadding = 0;
    style.shadowOpacity = 1;
    style.shadowBlur = 6; // σ 3, reaching 9 pixels
    style.shadowOffset = 5;
    style.cornerRadius = 7;
    const QList<QImage> shots{filled({40, 30}, Qt::white), filled({40, 30}, Qt::red), filled({40, 30}, Qt::green),
                              filled({25, 20}, Qt::blue)};
    const QList<QRectF> frames{QRectF(10.25, 10.5, 40, 30), QRectF(10.25, 70.5, 40, 30), QRectF(10.75, 130.5, 40, 30),
                               QRectF(10, 190, 25, 20)};
    const QSizeF content(70, 240);
    const auto together = StitchComposer::compose(shots, frames, content, style);
    ASSERT_TRUE(together);
    for (qsizetype i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        // The content size is kept the same as in the full picture, so the same area can be cut
        // from both.
        const auto alone = StitchComposer::compose({shots[i]}, {frames[i]}, content, style);
        ASSERT_TRUE(alone);
        const int below = int(std::ceil(frames[i].bottom()));
        // The strip starts at the first whole row under the shot and runs just past the shadow's
        // end. For the first shot, whose bottom is 40.5, it is rows 41 to 54; the shadow ends at
        // 54.5 and the next one starts at 66.5.
        const QRect area(0, below, 70, int(frames[i].bottom() + style.shadowOffset + 10) - below);
        EXPECT_EQ(together->copy(area), alone->copy(area));
    }
}

TEST(StitchComposerTest, AnOpaqueShotLooksAlikeWithOrWithoutAnAlphaChannel)
{
    // The rim of a shot blends its black fill, its picture and the shadow; a picture without
    // an alpha channel and the same picture with one (every pixel opaque) look the same.
    QImage opaque(QSize(60, 45), QImage::Format_RGB32);
    // The largest values are 4 × 59 = 236 and 5 × 44 = 220, so no channel overflows. Neighbouring
    // pixels differ, so a shift or a different scaling between the two pictures would show.
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, qRgb(4 * x, 5 * y, 200));
    StitchStyle style;
    // The half pixel of padding puts even the first frame, at (0, 0), between pixels, so its rim
    // is blended too.
    style.outerPadding = 12.5;
    style.cornerRadius = 9;
    style.shadowBlur = 10;
    // The first frame has the picture's own size; the second starts at a fraction and also scales
    // the picture down.
    for (const QRectF frame : {QRectF(0, 0, 60, 45), QRectF(0.3, 0.6, 50.5, 41.2)}) {
        SCOPED_TRACE(frame.width());
        const auto plain = StitchComposer::compose({opaque}, {frame}, QSizeF(60, 45), style);
        // The conversion gives every pixel an alpha of 255, so only the format differs between the
        // two inputs.
        const auto withAlpha = StitchComposer::compose({opaque.convertToFormat(QImage::Format_ARGB32)}, {frame},
                                                       QSizeF(60, 45), style);
        ASSERT_TRUE(plain && withAlpha);
        ASSERT_EQ(plain->size(), withAlpha->size());
        // Qt blends the two formats with their own rounding: a level apart at most.
        int worst = 0;
        for (int y = 0; y < plain->height(); ++y)
            for (int x = 0; x < plain->width(); ++x) {
                const QRgb a = plain->pixel(x, y);
                const QRgb b = withAlpha->pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 1);
    }
}

TEST(StitchComposerTest, ABackgroundShortOfTheLastPixelLeavesItPartlyClear)
{
    // 20.5 pixels round up to 21: the last column is half covered by the background and the
    // rest of it stays clear; a whole width is covered to the edge.
    StitchStyle style = bareStyle();
    style.backgroundEnabled = true;
    style.background = BackgroundStyle::solid(kRed);
    for (const double width : {20.5, 21.0}) {
        SCOPED_TRACE(width);
        const auto image = StitchComposer::compose({filled({10, 10}, Qt::white)}, {QRectF(0, 0, 10, 10)},
                                                   QSizeF(width, 12), style);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), 21);
        for (int y = 0; y < image->height(); ++y) {
            // Column 19 is wholly inside both widths and beyond the 10-pixel shot, so it must be
            // the exact background colour.
            EXPECT_EQ(image->pixelColor(19, y), QColor(Qt::red));
            // Column 20 spans 20 to 21. A width of 20.5 covers half of it, an alpha of about 128,
            // and a width of 21 covers it all.
            EXPECT_NEAR(image->pixelColor(20, y).alpha(), width == 21.0 ? 255 : 128, 2);
        }
    }
}
