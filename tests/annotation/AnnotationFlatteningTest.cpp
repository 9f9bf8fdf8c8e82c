/*
 * Checks how a screenshot and its annotations are flattened into one image: blur rectangles become
 * blocks of averaged pixels, items are drawn over them, and a crop cuts the result. The tests
 * cover the mapping from canvas points to pixels, pixelation by itself, and whole bakes, one of
 * them written to PNG and read back. Seeded noise is the usual input, and a slow pixelation by
 * hand gives the expected blocks, with premultiplied channels, truncated averages and an untouched
 * source. An equal cache key means the input came back as it was; an empty optional means no
 * result.
 */
#include "annotation/model/AnnotationFlattening.h"

#include "annotation/model/AnnotationDocument.h"

#include "annotation/AnnotationImageChecks.h"
#include "support/LogCapture.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// NaN compares false with every number, so a guard such as `x <= 0` lets it through; the cases
// below feed it in as a scale and as a size.
constexpr qreal NaN = std::numeric_limits<qreal>::quiet_NaN();
constexpr qreal Inf = std::numeric_limits<qreal>::infinity();
// Compared for equality with the captured log lines, so a change to the wording in the baker must
// be made here too.
const QString bakeFailure = QStringLiteral("bake chú thích thất bại (ImageRenderer trả nil)");

// Opaque pixels of seeded random colours: every block average differs from its pixels.
QImage noiseImage(int width, int height, quint32 seed = 7)
{
    // The same size and seed give the same pixels again, which lets a test rebuild an input and
    // compare it instead of keeping a copy.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// QImage equality also compares formats, so both sides of a comparison go through this before they
// are compared.
QImage premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The average of `cell` of `image`, per premultiplied channel, truncated.
quint32 cellAverage(const QImage& image, QRect cell)
{
    // Averaging premultiplied values weights each colour by its alpha, so a fully transparent
    // pixel adds nothing to the colour sums.
    const QImage source = premultiplied(image);
    quint64 sums[4] = {};
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence `<=`: a
    // cell at 20 with height 10 ends at 29.
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const quint32 pixel = reinterpret_cast<const quint32*>(source.constScanLine(y))[x];
            for (int c = 0; c < 4; ++c)
                sums[c] += (pixel >> (8 * c)) & 0xff;
        }
    }
    // The cast makes the product 64-bit. The division further down truncates: a channel holding 0
    // and 255 over two pixels gives 255 / 2 = 127.
    const quint64 count = static_cast<quint64>(cell.width()) * cell.height();
    quint32 average = 0;
    for (int c = 0; c < 4; ++c)
        average |= static_cast<quint32>(sums[c] / count) << (8 * c);
    return average;
}

// Gives the stored 32 bits, where QImage::pixel() would convert premultiplied colours back to
// plain ones and round them. The image must have 32 bits per pixel.
quint32 rawPixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
}

// `image` with `rect` replaced by the averages of its cells of `block`, for a block that divides
// the rectangle.
void pixelateByHand(QImage& target, const QImage& original, QRect rect, int block)
{
    // Averages are read from `original` and written to `target`, so blocks written earlier never
    // feed into later ones. The loops write whole blocks without clipping: the rectangle must lie
    // inside the image and its sides must be multiples of `block`.
    for (int y = rect.top(); y <= rect.bottom(); y += block) {
        for (int x = rect.left(); x <= rect.right(); x += block) {
            const quint32 average = cellAverage(original, QRect(x, y, block, block));
            for (int v = y; v < y + block; ++v) {
                for (int u = x; u < x + block; ++u)
                    reinterpret_cast<quint32*>(target.scanLine(v))[u] = average;
            }
        }
    }
}

// Takes the rectangle in canvas units, not pixels; the bake scales it by image width over canvas
// width. Each call makes a new id.
RedactionRect blur(QRectF rect)
{
    return {QUuid::createUuid(), rect, std::nullopt};
}

} // namespace

// A canvas rectangle is scaled, its near edges rounded down and its far edges up, then cut to the
// image. With scale 1, x from 10.2 to 110.3 becomes 10 to 111, so 101 wide, and y from 10.7 to
// 60.7 becomes 10 to 61, so 51 high. Negative sizes are turned round first: (110, 60, -100, -50)
// is the same rectangle as (10, 10, 100, 50).
TEST(AnnotationFlatteningTest, PixelRect)
{
    struct Case {
        const char* name;
        QRectF canvas;
        qreal scale;
        QSize image;
        // Empty when not a single pixel is left, be it from an unusable scale, a missing size or a
        // place off the image.
        std::optional<QRect> expected;
    };
    const QSize image(1720, 1200);
    const Case cases[] = {
        {"scale 2", {10, 10, 100, 50}, 2, image, QRect(20, 20, 200, 100)},
        {"fractions grow outwards", {10.2, 10.7, 100.1, 50}, 1, image, QRect(10, 10, 101, 51)},
        {"reaching outside is clipped", {-10, 1190, 50, 50}, 1, image, QRect(0, 1190, 40, 10)},
        {"wholly outside", {1800, 10, 50, 50}, 1, image, std::nullopt},
        {"0.3 × 0.3 still a pixel", {5.1, 5.1, 0.3, 0.3}, 1, image, QRect(5, 5, 1, 1)},
        {"drawn from its far corner", {110, 60, -100, -50}, 2, image, QRect(20, 20, 200, 100)},
        {"scale 0", {10, 10, 100, 50}, 0, image, std::nullopt},
        {"negative scale", {10, 10, 100, 50}, -1, image, std::nullopt},
        {"NaN scale", {10, 10, 100, 50}, NaN, image, std::nullopt},
        {"no width", {10, 10, 0, 50}, 2, image, std::nullopt},
        {"no height", {10, 10, 50, 0}, 2, image, std::nullopt},
        {"NaN width", {10, 10, NaN, 50}, 2, image, std::nullopt},
        {"infinite size covers the image", {0, 0, Inf, Inf}, 1, image, QRect(QPoint(0, 0), image)},
        {"touching the image's edge", {1720, 0, 10, 10}, 1, image, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QRect> rect = MarkupGeometry::pixelRect(c.canvas, c.scale, c.image);
        EXPECT_EQ(rect.has_value(), c.expected.has_value());
        // A result present on one side only has already been reported above; the test here just
        // keeps an empty optional from being dereferenced.
        if (rect && c.expected) {
            EXPECT_EQ(*rect, *c.expected);
        }
    }
}

// The expected blocks are ten times the scale, rounded to the nearest whole number and never below
// 4: 0.3 gives 3 and is raised to 4, 0.45 gives 4.5 and rounds to 5, 1.04 gives 10.4 and rounds to
// 10. Scales of 0 and NaN also end at 4.
TEST(AnnotationFlatteningTest, BlockSize)
{
    struct Case {
        qreal scale;
        int block;
    };
    const Case cases[] = {{0.3, 4}, {0.45, 5}, {0.49, 5}, {1, 10}, {1.04, 10}, {2, 20}, {0, 4}, {NaN, 4}, {Inf, 4}};
    for (const Case& c : cases) {
        // An infinite scale leaves nothing to pixelate (no pixel rectangle); any block will do.
        if (std::isinf(c.scale)) {
            // The 4 in the row for infinity is not compared exactly; only the lower bound has to
            // hold.
            EXPECT_GE(AnnotationBaker::blockSize(c.scale), 4);
            continue;
        }
        EXPECT_EQ(AnnotationBaker::blockSize(c.scale), c.block) << c.scale;
    }
}

TEST(AnnotationFlatteningTest, BakeWithNothingToDoGivesTheVeryImage)
{
    // The scale is 64 / 32 = 2, so the blur rectangle starting at 40 points begins at pixel 80,
    // past the last column, and the other one has no width.
    const QImage image = noiseImage(64, 48);
    const QSizeF canvas(32, 24);
    const std::optional<QImage> plain = AnnotationBaker::bake(image, {}, {}, std::nullopt, canvas);
    ASSERT_TRUE(plain);
    // Equal cache keys show that the result shares the input's data. A converted or copied image
    // could look the same and would still fail here.
    EXPECT_EQ(plain->cacheKey(), image.cacheKey());
    // Blur rectangles off the image leave nothing to pixelate.
    const std::optional<QImage> offImage = AnnotationBaker::bake(
        image, {}, {blur({40, 0, 10, 10}), blur({0, 0, 0, 10})}, std::nullopt, canvas);
    ASSERT_TRUE(offImage);
    EXPECT_EQ(offImage->cacheKey(), image.cacheKey());
}

// The document's published state is what is flattened: items and blur rectangles resolved with
// the shot anchors (an item of a shot that is gone is left out), and its crop.
TEST(AnnotationFlatteningTest, ADocumentIsFlattenedFromItsResolvedListsAndCrop)
{
    const QImage image = noiseImage(200, 100);
    const QSizeF canvas(100, 50);
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    AnnotationDocument document;
    // Both shots must be anchored while the items are added, so that each falls within a shot. The
    // second setAnchors call then takes the right shot away, and its stroke and blur rectangle go
    // with it.
    document.setAnchors({{left, right}, {{left, QRectF(0, 0, 50, 50)}, {right, QRectF(50, 0, 50, 50)}}});
    document.add(makeItem(AnnotationKind::rectangle, {{5, 5}, {40, 40}}));
    document.add(makeItem(AnnotationKind::pen, {{60, 10}, {90, 40}}));
    document.addRedaction(QRectF(55, 30, 20, 15));
    document.setCrop(QRectF(0, 0, 90, 50));
    document.setAnchors({{left}, {{left, QRectF(0, 0, 50, 50)}}});
    // These come before the bakes because both bakes below use the same lists: if hidden items
    // stayed in them, the two results would still agree with each other.
    ASSERT_EQ(document.items().size(), 1);
    ASSERT_TRUE(document.redactions().isEmpty());

    const std::optional<QImage> fromDocument = AnnotationBaker::bake(image, document, canvas);
    const std::optional<QImage> fromLists = AnnotationBaker::bake(image, document.items(), document.redactions(),
                                                                  document.cropRect(), canvas);
    ASSERT_TRUE(fromDocument);
    ASSERT_TRUE(fromLists);
    // The crop of 90 × 50 points at scale 200 / 100 = 2. The right shot started at 50 points, so
    // its part of the result starts at column 100.
    EXPECT_EQ(fromDocument->size(), QSize(180, 100));
    EXPECT_EQ(premultiplied(*fromDocument), premultiplied(*fromLists));
    // The right shot's pen stroke and blur rectangle are hidden with their shot.
    EXPECT_EQ(premultiplied(fromDocument->copy(100, 0, 80, 100)), premultiplied(image.copy(100, 0, 80, 100)));

    const AnnotationDocument empty;
    const std::optional<QImage> untouched = AnnotationBaker::bake(image, empty, canvas);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->cacheKey(), image.cacheKey());
}

// The width divides the image width to give the scale, so zero, negative and NaN widths give no
// image. The empty lists show that this holds even where a valid width would have returned the
// input itself.
TEST(AnnotationFlatteningTest, BakeNeedsACanvasWidth)
{
    const QImage image = noiseImage(20, 20);
    const QList<AnnotationItem> items{makeItem(AnnotationKind::pen, {{1, 1}, {9, 9}})};
    for (const qreal width : {0.0, -10.0, NaN}) {
        EXPECT_FALSE(AnnotationBaker::bake(image, {}, {}, std::nullopt, QSizeF(width, 20))) << width;
        EXPECT_FALSE(AnnotationBaker::bake(image, items, {}, std::nullopt, QSizeF(width, 20))) << width;
    }
}

TEST(AnnotationFlatteningTest, CellsOfANarrowLastColumnAreAveragedApartAndDrawnAsEqualBands)
{
    // Red rises by 10 a column: the cells of 10, 10 and 5 columns average 45, 145 and 220.
    QImage image(25, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 25; ++x)
            image.setPixel(x, y, qRgb(10 * x, 0, 0));
    }
    // Three cells cover 25 columns, and each is drawn 25 / 3 = 8.33 columns wide, not over the
    // columns it was averaged from. The bands meet at 8.33 and 16.67, and a column belongs to the
    // band holding its centre: column 8 (8.5) is in the second and column 17 (17.5) in the third,
    // so the bands are 8, 9 and 8 wide.
    const QImage result = ImagePixelator::pixelate(image, {image.rect()}, 10);
    ASSERT_EQ(result.size(), image.size());
    QList<int> reds;
    for (int x = 0; x < 25; ++x)
        reds.append(qRed(result.pixel(x, 1)));
    const QList<int> expected{45,  45,  45,  45,  45,  45,  45,  45,  145, 145, 145, 145, 145,
                              145, 145, 145, 145, 220, 220, 220, 220, 220, 220, 220, 220};
    EXPECT_EQ(reds, expected);
    // Three rows are fewer than a block, so there is one row of cells and each column has a single
    // colour from top to bottom.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(result.pixel(24, y), result.pixel(20, 1));
}

TEST(AnnotationFlatteningTest, TransparentAndOpaqueWhiteAverageToHalf)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(255, 255, 255, 255));
    const QImage result = ImagePixelator::pixelate(image, {image.rect()}, 10);
    // The raw values below mean what they should only in this format. As premultiplied, 0x7f7f7f7f
    // is white at about half opacity, not a half-transparent gray.
    ASSERT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(rawPixel(result, 0, 0), 0x7f7f7f7fu);
    EXPECT_EQ(rawPixel(result, 1, 0), 0x7f7f7f7fu);
}

TEST(AnnotationFlatteningTest, LargeBlocksAverageExactly)
{
    // Cells far wider than 256 pixels of opaque white, and of a colour split down the middle.
    QImage white(700, 3, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    // The cells are 600 and 100 columns wide. The first sums 1800 pixels to 459,000 per channel,
    // more than 16 bits hold, and must still come out as exactly 255.
    const QImage result = ImagePixelator::pixelate(white, {white.rect()}, 600);
    EXPECT_EQ(rawPixel(result, 0, 0), 0xffffffffu);
    EXPECT_EQ(rawPixel(result, 699, 2), 0xffffffffu);

    QImage split(600, 600, QImage::Format_RGB32);
    split.fill(qRgb(200, 100, 0));
    // The temporary painter ends with this statement, so the image is finished before it is read.
    // Two equal halves average to (200 + 0) / 2 = 100, (100 + 50) / 2 = 75 and (0 + 250) / 2 =
    // 125.
    QPainter(&split).fillRect(300, 0, 300, 600, QColor(0, 50, 250));
    EXPECT_EQ(ImagePixelator::pixelate(split, {split.rect()}, 600).pixel(10, 10), qRgb(100, 75, 125));
}

TEST(AnnotationFlatteningTest, OverlappingRectanglesTakeTheLaterBlocksFromTheUnpixelatedImage)
{
    const QImage image = noiseImage(40, 40);
    // They share columns and rows 5 to 19. The second rectangle's blocks start at its own corner,
    // so the two grids do not line up.
    const QRect first(0, 0, 20, 20), second(5, 5, 20, 20);
    const QImage result = ImagePixelator::pixelate(image, {first, second}, 10);
    QImage expected = premultiplied(image);
    pixelateByHand(expected, image, first, 10);
    // The order matters: the second call overwrites the shared area, while its averages still come
    // from `image` and not from the blocks of the first.
    pixelateByHand(expected, image, second, 10);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(image, noiseImage(40, 40)) << "the input is left as it was";
}

TEST(AnnotationFlatteningTest, RectanglesAreClippedToTheImageOrDropped)
{
    const QImage image = noiseImage(40, 40);
    QImage expected = premultiplied(image);
    // Of the rectangle from -10 to 9 only 0 to 9 lies on the image, which is exactly one block.
    pixelateByHand(expected, image, QRect(0, 0, 10, 10), 10);
    EXPECT_EQ(ImagePixelator::pixelate(image, {QRect(-10, -10, 20, 20)}, 10), expected);

    for (const QList<QRect>& rects : {QList<QRect>{QRect(50, 50, 10, 10)}, QList<QRect>{}}) {
        EXPECT_EQ(ImagePixelator::pixelate(image, rects, 10).cacheKey(), image.cacheKey());
    }
    // A block size of 0 would divide by zero; the input comes back as it is.
    EXPECT_EQ(ImagePixelator::pixelate(image, {image.rect()}, 0).cacheKey(), image.cacheKey());
}

TEST(AnnotationFlatteningTest, BlurRectanglesPixelateInTheImagesOwnPixels)
{
    // 1720 × 1200 pixels on 860 × 600 points: scale 2, blocks of 20 pixels.
    const QImage image = noiseImage(1720, 1200);
    const std::optional<QImage> baked = AnnotationBaker::bake(image, {}, {blur({10, 10, 100, 50})}, std::nullopt,
                                                              QSizeF(860, 600));
    ASSERT_TRUE(baked);
    QImage expected = premultiplied(image);
    // 200 × 100 pixels hold 10 × 5 whole blocks, as the pixelation by hand requires.
    pixelateByHand(expected, image, QRect(20, 20, 200, 100), 20);
    EXPECT_EQ(premultiplied(*baked), expected);
}

// The crop follows the same outward rounding and clipping as any canvas rectangle: at scale 2, 800
// points is pixel 1600, and 120 columns remain up to 1720. A crop that leaves no pixel is ignored
// and does not make the bake fail.
TEST(AnnotationFlatteningTest, CropAppliesInPixels)
{
    const QImage image = noiseImage(1720, 1200);
    const QSizeF canvas(860, 600);
    struct Case {
        const char* name;
        QRectF crop;
        QRect expected;
    };
    const Case cases[] = {
        {"inside", {10, 10, 100, 50}, {20, 20, 200, 100}},
        {"reaching outside is clipped", {800, 580, 100, 100}, {1600, 1160, 120, 40}},
        {"wholly outside leaves the image uncropped", {900, 10, 50, 50}, {0, 0, 1720, 1200}},
        {"0.3 × 0.3 is still a pixel", {10, 10, 0.3, 0.3}, {20, 20, 1, 1}},
        {"no area leaves the image uncropped", {10, 10, 0, 50}, {0, 0, 1720, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> baked = AnnotationBaker::bake(image, {}, {}, c.crop, canvas);
        ASSERT_TRUE(baked);
        EXPECT_EQ(premultiplied(*baked), premultiplied(image.copy(c.expected)));
    }
}

TEST(AnnotationFlatteningTest, PixelatedPreviewSizeAndBlocks)
{
    const QImage image = noiseImage(1720, 1200);
    struct Case {
        QSizeF canvas;
        QSize expected;
    };
    // The preview has one pixel per canvas point, each side rounded and at least 1: 860.5 gives
    // 861, 600.4 gives 600, while 0.4, -3 and NaN give 1.
    const Case cases[] = {{{0.4, 0.4}, {1, 1}}, {{860.5, 600.4}, {861, 600}}, {{0, -3}, {1, 1}}, {{NaN, 20}, {1, 20}}};
    for (const Case& c : cases) {
        const std::optional<QImage> preview = AnnotationBaker::pixelatedPreview(image, c.canvas);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->size(), c.expected);
    }
    const std::optional<QImage> preview = AnnotationBaker::pixelatedPreview(image, {860, 600});
    ASSERT_TRUE(preview);
    // Blocks of 10 from the top left.
    for (const QPoint cell : {QPoint(0, 0), QPoint(430, 300), QPoint(850, 590)}) {
        const QRgb colour = preview->pixel(cell);
        for (int y = cell.y(); y < cell.y() + 10; ++y) {
            for (int x = cell.x(); x < cell.x() + 10; ++x)
                ASSERT_EQ(preview->pixel(x, y), colour) << x << ", " << y;
        }
    }
    // Without this, a preview filled with a single colour would pass the loop above.
    EXPECT_NE(preview->pixel(0, 0), preview->pixel(10, 0));
    EXPECT_FALSE(AnnotationBaker::pixelatedPreview(QImage(), {10, 10}));
    // A width of 30,000 is past the longest side that the cap allows, so there is no preview.
    EXPECT_FALSE(AnnotationBaker::pixelatedPreview(image, {30000, 10}));
}

TEST(AnnotationFlatteningTest, AwayFromItemsAndBlurRectanglesTheImageIsUnchanged)
{
    struct Case {
        const char* name;
        QSize image;
        qreal canvasWidth;
    };
    const Case cases[] = {
        {"scale 2", {400, 300}, 200}, {"scale 2.005", {401, 301}, 200}, {"scale 0.75", {300, 225}, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = noiseImage(c.image.width(), c.image.height());
        const qreal scale = c.image.width() / c.canvasWidth;
        // The height is derived from the width's scale, so both axes scale alike even at 401 / 200
        // = 2.005.
        const QSizeF canvas(c.canvasWidth, c.image.height() / scale);
        AnnotationItem text = makeItem(AnnotationKind::text, {{150, 30}}, {0, 0, 0, 1});
        text.text = "Hi";
        text.fontSize = 20;
        AnnotationItem badge = makeItem(AnnotationKind::sticker, {{150, 100}}, {0, 0, 1, 1});
        badge.fontSize = 30;
        const QList<AnnotationItem> items{makeItem(AnnotationKind::arrow, {{20, 20}, {80, 60}}), text, badge};
        const QRectF blurred(100, 60, 30, 20);
        const std::optional<QImage> baked = AnnotationBaker::bake(image, items, {blur(blurred)}, std::nullopt, canvas);
        ASSERT_TRUE(baked);
        ASSERT_EQ(baked->size(), image.size());
        // Where anything is drawn, in canvas units, grown for antialiasing and the fonts.
        const QList<QRectF> drawn{QRectF(0, 0, 100, 80), QRectF(110, 5, 80, 50), QRectF(120, 70, 60, 60),
                                  blurred.adjusted(-1, -1, 1, 1)};
        const QImage before = premultiplied(image);
        const QImage after = premultiplied(*baked);
        int compared = 0, changed = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The pixel's top left corner in canvas units, to match the rectangles in `drawn`.
                // At scale 2.005 the blur begins at pixel 200, which is 99.75 points and just left
                // of its 100; the margin of 1 around it takes that in.
                const QPointF point(x / scale, y / scale);
                const bool away = std::none_of(drawn.begin(), drawn.end(),
                                               [&](const QRectF& r) { return r.contains(point); });
                if (!away) {
                    changed += rawPixel(before, x, y) != rawPixel(after, x, y) ? 1 : 0;
                    continue;
                }
                ++compared;
                ASSERT_EQ(rawPixel(before, x, y), rawPixel(after, x, y)) << x << ", " << y;
            }
        }
        // These two keep the test from passing emptily: enough of the image must lie outside the
        // drawn areas, and something must really have been drawn inside them.
        EXPECT_GT(compared, image.width() * image.height() / 3);
        EXPECT_GT(changed, 100);
    }
}

TEST(AnnotationFlatteningTest, ItemsOverABlurRectangleStaySharp)
{
    const QImage image = noiseImage(200, 200);
    AnnotationItem badge = makeItem(AnnotationKind::sticker, {{50, 50}}, {0, 1, 0, 1});
    badge.fontSize = 30;
    const std::optional<QImage> baked = AnnotationBaker::bake(image, {badge}, {blur({20, 20, 60, 60})}, std::nullopt,
                                                              QSizeF(100, 100));
    ASSERT_TRUE(baked);
    // The badge's centre at 50 points is pixel 100, and the points lie within 10 pixels of it.
    // Pure green there shows that the badge was drawn after the pixelation and was not averaged
    // with the noise.
    for (const QPoint point : {QPoint(100, 100), QPoint(90, 105), QPoint(110, 95)})
        EXPECT_EQ(baked->pixel(point), qRgb(0, 255, 0));
    // The blur starts at pixel 40, so 45 and 50 both fall in the block from 40 to 59.
    EXPECT_EQ(baked->pixel(45, 45), baked->pixel(50, 50)) << "blocks of 20 around the badge";
}

TEST(AnnotationFlatteningTest, TheImagesDevicePixelRatioPlaysNoPart)
{
    AnnotationItem badge = makeItem(AnnotationKind::sticker, {{50, 50}}, {0, 1, 0, 1});
    badge.fontSize = 20;
    const QImage plain = noiseImage(200, 200);
    QImage marked = plain;
    // QPainter scales its coordinates by an image's device pixel ratio. If the ratio were left in
    // force, the badge meant for pixel 100 would land at 200, off the image. Setting it detaches
    // `marked`, so `plain` keeps a ratio of 1.
    marked.setDevicePixelRatio(2);
    const std::optional<QImage> fromPlain = AnnotationBaker::bake(plain, {badge}, {}, std::nullopt, {100, 100});
    const std::optional<QImage> fromMarked = AnnotationBaker::bake(marked, {badge}, {}, std::nullopt, {100, 100});
    ASSERT_TRUE(fromPlain && fromMarked);
    EXPECT_EQ(fromMarked->pixel(100, 100), qRgb(0, 255, 0));
    EXPECT_EQ(premultiplied(*fromMarked), premultiplied(*fromPlain));
}

TEST(AnnotationFlatteningTest, EveryKindFlattenedWrittenAsPngAndReadBack)
{
    // A gray canvas of 300 × 200 points in 600 × 400 pixels; a fine checkerboard under the blur.
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    // These pixels are the blur rectangle below at scale 2: 200 to 280 points across and 150 to
    // 190 down.
    for (int y = 300; y < 380; ++y) {
        for (int x = 400; x < 560; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    const AnnotationColor red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1}, yellow{1, 1, 0, 1};
    AnnotationItem dashed = makeItem(AnnotationKind::pen, {{20, 120}, {60, 160}, {100, 120}}, blue, 3);
    dashed.lineStyle = AnnotationLineStyle::dotted;
    AnnotationItem text = makeItem(AnnotationKind::text, {{220, 40}}, {0, 0, 0, 1});
    text.text = "Note";
    text.fontSize = 24;
    AnnotationItem emoji = makeItem(AnnotationKind::sticker, {{150, 150}});
    // U+FE0F asks for the coloured emoji form of the heart; without it a font may draw a plain
    // text glyph, and the count of red pixels below would fail.
    emoji.emoji = QString::fromUtf8("\u2764\uFE0F");
    emoji.fontSize = 40;
    AnnotationItem badge = makeItem(AnnotationKind::sticker, {{260, 110}}, green);
    badge.text = "3";
    badge.fontSize = 40;
    const QList<AnnotationItem> items{
        makeItem(AnnotationKind::arrow, {{20, 20}, {120, 20}, {70, 60}}, red, 4),
        makeItem(AnnotationKind::rectangle, {{140, 10}, {190, 60}}, blue, 4),
        makeItem(AnnotationKind::ellipse, {{20, 70}, {120, 110}}, green, 4),
        dashed,
        makeItem(AnnotationKind::highlighter, {{140, 90}, {200, 90}}, yellow, 4),
        text,
        emoji,
        badge,
    };
    // The crop drops the first 5 points (10 pixels) on the left and at the top.
    const std::optional<QImage> baked = AnnotationBaker::bake(image, items, {blur({200, 150, 80, 40})},
                                                              QRectF(5, 5, 290, 190), QSizeF(300, 200));
    ASSERT_TRUE(baked);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("flattened.png");
    ASSERT_TRUE(baked->save(path, "PNG"));
    const QImage read(path);
    // The crop of 290 × 190 points at scale 2.
    ASSERT_EQ(read.size(), QSize(580, 380));

    // Turns canvas points into pixels of the cropped image: (70, 40) becomes (140 - 10, 80 - 10) =
    // (130, 70).
    const auto at = [&](qreal x, qreal y) { return read.pixel(qRound(2 * x - 10), qRound(2 * y - 10)); };
    // The arrow's third point steers the curve and does not lie on it. Halfway along a quadratic
    // curve, y is 20 / 4 + 60 / 2 + 20 / 4 = 40.
    EXPECT_EQ(at(70, 40), qRgb(255, 0, 0)) << "the arrow bends through (70, 40)";
    EXPECT_EQ(at(165, 10), qRgb(0, 0, 255)) << "the rectangle's top side";
    EXPECT_EQ(at(20, 90), qRgb(0, 255, 0)) << "the ellipse's left end";
    EXPECT_EQ(at(20, 120), qRgb(0, 0, 255)) << "the dotted pen's first dot";
    const QColor highlighted(at(170, 90));
    // Yellow at an opacity of 0.32 over gray 128 raises red to about 168.6 and lowers blue to
    // about 87; the tolerance leaves room for rounding.
    EXPECT_NEAR(highlighted.red(), 128 + 0.32 * 127, 2);
    EXPECT_NEAR(highlighted.blue(), 128 * 0.68, 2);
    EXPECT_EQ(at(260, 100), qRgb(0, 255, 0)) << "the badge's circle";
    // An area of 80 × 40 points centred on the text's point (220, 40). Its background is gray 128,
    // so a gray below 30 can only come from the black glyphs.
    const QRect noteArea(qRound(2 * 180.0 - 10), qRound(2 * 20.0 - 10), 160, 80);
    EXPECT_GT(countPixels(read.copy(noteArea), [](QRgb pixel) { return qGray(pixel) < 30; }), 200) << "the text";
    EXPECT_GT(countPixels(read.copy(QRect(250, 250, 80, 80)),
                          [](QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) < 90; }),
              200)
        << "the red heart";
    // The checkerboard under the blur is now blocks of 20 pixels of its average gray.
    const QRgb block = read.pixel(400 - 10 + 5, 300 - 10 + 5);
    EXPECT_NEAR(qGray(block), 127, 2);
    for (int y = 300; y < 320; ++y) {
        for (int x = 400; x < 420; ++x)
            ASSERT_EQ(read.pixel(x - 10, y - 10), block);
    }
}

TEST(AnnotationFlatteningTest, AnImagePastTheCapGivesNoImageAndTheLogLine)
{
    // One column past the longest side allowed; four rows keep the total number of pixels small,
    // so it is the side that breaks the cap.
    const QImage wide = noiseImage(AnnotationBaker::capSide + 1, 4);
    const QList<AnnotationItem> items{makeItem(AnnotationKind::pen, {{1, 1}, {100, 3}})};
    {
        // Each block has a capture of its own, so a line logged by one bake is not counted for the
        // next.
        LogCapture log("app.vantrel.screenshot");
        EXPECT_FALSE(AnnotationBaker::bake(wide, items, {}, std::nullopt, QSizeF(wide.size())));
        EXPECT_EQ(log.lines(), QStringList{bakeFailure});
    }
    {
        // An output with no height is nothing to render either.
        LogCapture log("app.vantrel.screenshot");
        // The canvas width is valid and gives a scale of 1, so this reaches the rendering and
        // fails there with the same log line.
        EXPECT_FALSE(AnnotationBaker::bake(noiseImage(20, 20), items, {}, std::nullopt, QSizeF(20, 0)));
        EXPECT_EQ(log.lines(), QStringList{bakeFailure});
    }
    {
        // Blur rectangles that cannot be pixelated give no image rather than an image showing
        // what they cover.
        LogCapture log("app.vantrel.screenshot");
        EXPECT_FALSE(AnnotationBaker::bake(wide, {}, {blur({0, 0, 50, 4})}, std::nullopt, QSizeF(wide.size())));
        EXPECT_EQ(log.lines().size(), 1);
    }
    // The pixelator has no failure value: past the cap it returns its input unpixelated. Callers
    // must notice that themselves, or the covered pixels would stay visible.
    EXPECT_EQ(ImagePixelator::pixelate(wide, {QRect(0, 0, 50, 4)}, 10).cacheKey(), wide.cacheKey());
    EXPECT_TRUE(AnnotationBaker::exceedsCap({20'001, 1}));
    EXPECT_TRUE(AnnotationBaker::exceedsCap({1, 20'001}));
    // Both sides are allowed here, but 225 million pixels in total are too many. The next case has
    // 200 million and a side of exactly 20,000, and both of those still pass.
    EXPECT_TRUE(AnnotationBaker::exceedsCap({15'000, 15'000}));
    EXPECT_FALSE(AnnotationBaker::exceedsCap({20'000, 10'000}));
}
