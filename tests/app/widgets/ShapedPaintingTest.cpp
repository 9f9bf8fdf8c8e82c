/*
 * Checks painting helpers that turn translucent drawing into pixels that are either fully opaque
 * or fully clear, and that derive window regions from them. Flattening works in place on a
 * premultiplied image, either making each drawn pixel opaque or keeping a patterned share of
 * pixels according to opacity. Region checks compare the result with the image pixel by pixel.
 * Small synthetic images are used throughout, so no window is needed.
 */
#include "app/widgets/ShapedPainting.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A new QImage has uninitialised contents, so it must be cleared before pixels are counted.
QImage clearImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Counts pixels with any opacity at all; each comparison adds 0 or 1.
int keptPixels(const QImage& image)
{
    int kept = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            kept += qAlpha(image.pixel(x, y)) != 0;
    return kept;
}

} // namespace

TEST(ShapedPaintingTest, OpaqueFillKeepsEveryDrawnPixelInItsOwnColour)
{
    QImage layer = clearImage({8, 8});
    // At alpha 90 the red 200 is stored as 200 × 90 / 255, about 71. Flattening has to divide the
    // alpha out again, and 71 × 255 / 90 gives 201, hence the tolerance of 3 below.
    layer.setPixel(1, 1, qPremultiply(qRgba(200, 100, 50, 90)));
    layer.setPixel(2, 2, qRgba(10, 20, 30, 255));
    ShapedPainting::flatten(layer, ShapedPainting::Fill::opaque);

    const QRgb flattened = layer.pixel(1, 1);
    EXPECT_EQ(qAlpha(flattened), 255);
    EXPECT_NEAR(qRed(flattened), 200, 3);
    EXPECT_NEAR(qGreen(flattened), 100, 3);
    EXPECT_NEAR(qBlue(flattened), 50, 3);
    EXPECT_EQ(layer.pixel(2, 2), qRgba(10, 20, 30, 255));
    // The clear pixels must stay clear; only the two set above may count.
    EXPECT_EQ(keptPixels(layer), 2);
}

TEST(ShapedPaintingTest, StippleKeepsAShareOfPixelsByOpacity)
{
    struct Case {
        int alpha;
        int kept; // of 64 pixels
    };
    // The share is alpha / 255 of 64 pixels, rounded: 191 gives 47.9, so 48 are kept.
    for (const Case c : {Case{0, 0}, Case{255, 64}, Case{128, 32}, Case{64, 16}, Case{191, 48}}) {
        QImage layer = clearImage({8, 8});
        layer.fill(qPremultiply(qRgba(255, 255, 0, c.alpha)));
        ShapedPainting::flatten(layer, ShapedPainting::Fill::stipple);
        EXPECT_EQ(keptPixels(layer), c.kept) << "alpha " << c.alpha;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int a = qAlpha(layer.pixel(x, y));
                EXPECT_TRUE(a == 0 || a == 255);
            }
    }
}

TEST(ShapedPaintingTest, StippleFollowsWindowPositionSoLayersLineUp)
{
    // Two layers side by side give the same pattern as one layer across both.
    QImage whole = clearImage({8, 4});
    whole.fill(qPremultiply(qRgba(0, 0, 255, 100)));
    ShapedPainting::flatten(whole, ShapedPainting::Fill::stipple);

    QImage right = clearImage({4, 4});
    right.fill(qPremultiply(qRgba(0, 0, 255, 100)));
    // The offset says where the layer sits in the window. Without it the pattern would start over
    // at the layer's own corner and a seam could show between neighbours.
    ShapedPainting::flatten(right, ShapedPainting::Fill::stipple, {4, 0});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(right.pixel(x, y)), qAlpha(whole.pixel(x + 4, y)));
}

TEST(ShapedPaintingTest, DrawnRegionIsExactlyTheDrawnPixels)
{
    QImage image = clearImage({40, 30});
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        painter.fillRect(QRect(2, 3, 10, 5), Qt::red);
        painter.fillRect(QRect(20, 3, 4, 20), Qt::blue);
        painter.setPen(Qt::green);
        painter.drawLine(0, 29, 39, 0); // a diagonal: one pixel run a row
    }
    // The offset moves the region, so image pixel (0, 0) is looked up at (100, 200).
    const QRegion region = ShapedPainting::drawnRegion(image, {100, 200});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(region.contains(QPoint(100 + x, 200 + y)), qAlpha(image.pixel(x, y)) != 0) << x << "," << y;
    // Rows that repeat merge into one band.
    EXPECT_LT(region.rectCount(), 30 * 3);
}

TEST(ShapedPaintingTest, DrawnRegionOfNothingIsEmpty)
{
    EXPECT_TRUE(ShapedPainting::drawnRegion(clearImage({16, 16})).isEmpty());
    // A null image is accepted and gives an empty region.
    EXPECT_TRUE(ShapedPainting::drawnRegion(QImage()).isEmpty());
}

TEST(ShapedPaintingTest, PaintFlattenedDrawsInWindowCoordinatesWithoutAntialiasing)
{
    QImage target = clearImage({50, 50});
    {
        QPainter painter(&target);
        // The callback draws in window coordinates although the layer covers only pixels 10 to 39
        // each way.
        ShapedPainting::paintFlattened(painter, QRect(10, 10, 30, 30), ShapedPainting::Fill::opaque, [](QPainter& p) {
            p.setPen(QPen(QColor(255, 0, 0, 100), 3));
            p.drawEllipse(QPointF(25, 25), 10, 10);
            p.drawLine(0, 0, 5, 5); // outside the layer: clipped
        });
    }
    // The clipped line would have passed through this pixel.
    EXPECT_EQ(qAlpha(target.pixel(2, 2)), 0);
    int partial = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const int a = qAlpha(target.pixel(x, y));
            // Counts partly transparent pixels. None may remain, though the pen has alpha 100 and
            // a curve could have soft edges.
            partial += a != 0 && a != 255;
        }
    EXPECT_EQ(partial, 0);
    // Radius 10 with a 3 pixel pen covers about 33.5 to 36.5 to the right of the centre.
    EXPECT_EQ(qAlpha(target.pixel(35, 25)), 255); // on the ring
    EXPECT_EQ(qAlpha(target.pixel(25, 25)), 0);   // its middle
}

TEST(ShapedPaintingTest, ARoundedRectangleRegionCutsItsCornersOnly)
{
    const QRegion region = ShapedPainting::roundedRectRegion({100, 40}, 10);
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 100, 40));
    for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 39), QPoint(99, 39)})
        EXPECT_FALSE(region.contains(corner)) << corner.x() << "," << corner.y();
    // (5, 5) is about 7 pixels from the corner circle's centre at (10, 10), within the radius of
    // 10, so it stays.
    for (const QPoint inside : {QPoint(50, 0), QPoint(0, 20), QPoint(99, 20), QPoint(50, 39), QPoint(5, 5)})
        EXPECT_TRUE(region.contains(inside)) << inside.x() << "," << inside.y();
    // A size with no width gives an empty region, whatever its height and radius.
    EXPECT_TRUE(ShapedPainting::roundedRectRegion({0, 10}, 4).isEmpty());
}
