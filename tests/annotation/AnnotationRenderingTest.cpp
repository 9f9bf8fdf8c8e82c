/*
 * Checks the annotation drawing by painting items into small images and reading the pixels back,
 * with some checks made directly on paths, layouts and sizes. The drawing has two passes, one for
 * vector shapes and one for texts and stickers, and vectorImage and overlayImage run one pass
 * each, so a test can also show that an item stays out of the wrong pass. layerImage paints a
 * whole static layer, where the order of backdrop, blur rectangles, shapes and overlays counts.
 * Strong plain colours make it clear from a single pixel which drawing is on top, and tests with
 * glyphs allow a few pixels of play because fonts differ between systems.
 */
#include "annotation/model/AnnotationRendering.h"

#include "annotation/AnnotationImageChecks.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr qreal NaN = std::numeric_limits<qreal>::quiet_NaN();
constexpr qreal pi = std::numbers::pi;
const AnnotationColor red{1, 0, 0, 1};
const AnnotationColor green{0, 1, 0, 1};
const AnnotationColor blue{0, 0, 1, 1};

// Runs the shapes pass alone. Texts and stickers are left blank by it, which the test of items
// that draw nothing relies on.
QImage vectorImage(const AnnotationItem& item, int width = 200, int height = 100)
{
    return paintedImage(width, height, [&](QPainter& painter) { drawAnnotationVector(painter, item); });
}

// Rounds the layer's size up, so that a fractional canvas would keep its last partly covered row
// and column.
QImage layerImage(const AnnotationStaticLayer& layer)
{
    return paintedImage(qCeil(layer.size.width()), qCeil(layer.size.height()),
                        [&](QPainter& painter) { layer.paint(painter); });
}

// Runs the overlay pass alone. The infinite default width means a text breaks only at its own line
// breaks; the static layer passes its canvas width instead.
QImage overlayImage(const AnnotationItem& item, int width = 200, int height = 100,
                    qreal maxWidth = std::numeric_limits<qreal>::infinity())
{
    return paintedImage(width, height, [&](QPainter& painter) { drawAnnotationOverlay(painter, item, maxWidth); });
}

// Takes the pixel that contains the point, so (100, 50) is the pixel right of and below that grid
// corner. The limit of 200 out of 255 leaves room for softened edges but rejects a half covered
// pixel.
bool isOpaqueAt(const QImage& image, QPointF point)
{
    return alphaAt(image, qFloor(point.x()), qFloor(point.y())) > 200;
}

// The y axis points down, so a growing angle turns clockwise on the screen, the same sense as the
// atan2 angles used in the tests.
QPointF polar(QPointF origin, qreal length, qreal angle)
{
    return origin + length * QPointF(std::cos(angle), std::sin(angle));
}

bool isTransparent(const QImage& image)
{
    return countPixels(image, [](QRgb pixel) { return qAlpha(pixel) != 0; }) == 0;
}

AnnotationItem textItem(const QString& text, QPointF at, qreal size)
{
    AnnotationItem item = makeItem(AnnotationKind::text, {at}, red);
    item.text = text;
    item.fontSize = size;
    return item;
}

// With an empty emoji the sticker is drawn as a badge: a circle in the given colour with the text
// as its number. The point is the centre, as it is for a text.
AnnotationItem stickerItem(const QString& emoji, const QString& text, QPointF at, qreal size,
                           AnnotationColor color = blue)
{
    AnnotationItem item = makeItem(AnnotationKind::sticker, {at}, color);
    item.emoji = emoji;
    item.text = text;
    item.fontSize = size;
    return item;
}

} // namespace

TEST(AnnotationRenderingTest, ArrowHeadLengthAndAngles)
{
    struct Case {
        qreal lineWidth;
        qreal length;
    };
    // A wing is 3.5 line widths long but at least 14: width 4 gives exactly 14, width 6 gives 21
    // and width 10 gives 35. A NaN width takes the minimum.
    const Case cases[] = {{0, 14}, {2, 14}, {4, 14}, {6, 21}, {10, 35}, {NaN, 14}};
    const QPointF tip(100, 100);
    for (const Case& c : cases) {
        for (const qreal angle : {0.0, pi / 3, -2.5}) {
            SCOPED_TRACE(testing::Message() << "line width " << c.lineWidth << ", angle " << angle);
            const QPainterPath head = annotationArrowHead(tip, angle, c.lineWidth);
            // The head is two separate strokes, each a move to the tip followed by a line to a
            // wing, so elements 0 and 2 are the tip and 1 and 3 the wings.
            ASSERT_EQ(head.elementCount(), 4);
            const QPointF wings[] = {head.elementAt(1), head.elementAt(3)};
            EXPECT_TRUE(head.elementAt(0).isMoveTo() && head.elementAt(2).isMoveTo());
            EXPECT_EQ(QPointF(head.elementAt(0)), tip);
            EXPECT_EQ(QPointF(head.elementAt(2)), tip);
            const qreal back = angle + pi;
            // Both wings point back from the tip, a seventh of a half turn to either side. Their
            // order is fixed, with the smaller angle first.
            const qreal expectedAngles[] = {back - pi / 7, back + pi / 7};
            for (int i = 0; i < 2; ++i) {
                const QPointF expected = polar(tip, c.length, expectedAngles[i]);
                EXPECT_NEAR(wings[i].x(), expected.x(), 1e-9);
                EXPECT_NEAR(wings[i].y(), expected.y(), 1e-9);
            }
        }
    }
}

TEST(AnnotationRenderingTest, StraightArrowDrawsShaftAndHead)
{
    const QImage image = vectorImage(makeItem(AnnotationKind::arrow, {{20, 50}, {180, 50}}));
    EXPECT_TRUE(isOpaqueAt(image, {100, 50}));
    // A wing is at least 14 long, so a sample 12 from the tip lies on it near its far end, well
    // away from the shaft.
    EXPECT_TRUE(isOpaqueAt(image, polar({180, 50}, 12, pi - pi / 7)));
    EXPECT_TRUE(isOpaqueAt(image, polar({180, 50}, 12, pi + pi / 7)));
    EXPECT_EQ(alphaAt(image, 190, 50), 0);
    EXPECT_EQ(alphaAt(image, 100, 30), 0);
    EXPECT_EQ(image.pixel(100, 50), qRgb(255, 0, 0));
}

TEST(AnnotationRenderingTest, BentArrowPassesThroughItsBendHandleAndPointsAlongTheCurve)
{
    const QPointF start(20, 150), end(180, 150), bend(100, 60);
    // The chord's midpoint is (100, 150) and the bend (100, 60), so the control point is (100, 2 ×
    // 60 - 150) = (100, -30), outside the image; the curve itself goes no higher than the bend.
    const QPointF control = AnnotationCurve::controlPointForBend(start, end, bend);
    const QImage image = vectorImage(makeItem(AnnotationKind::arrow, {start, end, control}), 200, 200);
    EXPECT_TRUE(isOpaqueAt(image, bend));
    EXPECT_EQ(alphaAt(image, 100, 150), 0) << "the chord is not drawn";
    // A quadratic curve leaves its control point's direction at the end, so the head follows the
    // line from the control point to the end and not the chord.
    const qreal angle = std::atan2(end.y() - control.y(), end.x() - control.x());
    EXPECT_TRUE(isOpaqueAt(image, polar(end, 12, angle + pi - pi / 7)));
    EXPECT_TRUE(isOpaqueAt(image, polar(end, 12, angle + pi + pi / 7)));
}

TEST(AnnotationRenderingTest, ArrowHeadDirection)
{
    const QPointF start(20, 50), end(180, 50);
    struct Case {
        const char* name;
        QList<QPointF> points;
        bool curved;
    };
    // The head takes the chord when the control point lies on the end or is not finite.
    const Case cases[] = {
        {"control within 0.0001 of the end", {start, end, {180, 50.00005}}, false},
        {"control with a NaN coordinate", {start, end, {NaN, 0}}, false},
        {"control below the chord", {start, end, {100, 90}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = vectorImage(makeItem(AnnotationKind::arrow, c.points));
        // For the curved row this is the direction from (100, 90) to (180, 50), which rises to the
        // right. The other rows have a horizontal chord and so the angle 0.
        const qreal angle = c.curved ? std::atan2(end.y() - 90, end.x() - 100) : 0;
        EXPECT_TRUE(isOpaqueAt(image, polar(end, 12, angle + pi - pi / 7)));
        EXPECT_TRUE(isOpaqueAt(image, polar(end, 12, angle + pi + pi / 7)));
        // The chord passes through (100, 50). The curve with its control point at (100, 90) runs
        // through (100, 70) instead and leaves that pixel clear.
        EXPECT_EQ(isOpaqueAt(image, {100, 50}), !c.curved);
    }
}

TEST(AnnotationRenderingTest, ArrowHeadIsSolidOnADashedArrow)
{
    AnnotationItem arrow = makeItem(AnnotationKind::arrow, {{10, 50}, {190, 50}}, red, 4);
    arrow.lineStyle = AnnotationLineStyle::longDash;
    const QImage image = vectorImage(arrow);
    int gaps = 0;
    // Stops 20 before the tip, so that the head, 14 long at this width, cannot fill gaps being
    // counted on the shaft.
    for (int x = 10; x < 170; ++x)
        gaps += alphaAt(image, x, 50) == 0 ? 1 : 0;
    EXPECT_GT(gaps, 20) << "the shaft is dashed";
    for (const qreal side : {-1.0, 1.0}) {
        // Samples most of the outer half of both wings in steps of 0.5, so a dash pattern carried
        // over from the shaft would leave a gap that one of the samples hits.
        for (qreal distance = 7; distance <= 13; distance += 0.5)
            EXPECT_TRUE(isOpaqueAt(image, polar({190, 50}, distance, pi + side * pi / 7))) << distance;
    }
}

TEST(AnnotationRenderingTest, HighlighterWidthOpacityAndOnlyItsFirstSegment)
{
    struct Case {
        qreal lineWidth;
        qreal colourAlpha;
        int width;
        int alpha;
    };
    // The stroke is four line widths wide but at least 18: width 3 would give 12 and is raised to
    // 18, width 6 gives 24, and NaN takes the minimum. Its opacity is about 0.32 times that of the
    // colour, so full alpha gives 0.32 × 255, about 82, and a colour of alpha 0.5 gives 41.
    const Case cases[] = {{3, 1, 18, 82}, {6, 1, 24, 82}, {6, 0.5, 24, 41}, {NaN, 1, 18, 82}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line width " << c.lineWidth << ", alpha " << c.colourAlpha);
        const AnnotationItem item = makeItem(AnnotationKind::highlighter, {{20, 50}, {180, 50}, {190, 95}, {5, 5}},
                                             {0, 0, 1, c.colourAlpha}, c.lineWidth);
        const QImage image = vectorImage(item);
        int rows = 0;
        // Counts the covered rows in one column halfway along the line, which is the stroke's
        // width; the limit of 8 drops faint edge pixels.
        for (int y = 0; y < image.height(); ++y)
            rows += alphaAt(image, 100, y) > 8 ? 1 : 0;
        EXPECT_EQ(rows, c.width);
        EXPECT_NEAR(alphaAt(image, 100, 50), c.alpha, 1);
        // These two pixels lie next to the third and fourth points, which the highlighter ignores.
        EXPECT_EQ(alphaAt(image, 189, 94), 0);
        EXPECT_EQ(alphaAt(image, 6, 6), 0);
    }
}

TEST(AnnotationRenderingTest, RectangleIsTheSameFromEitherCorner)
{
    const QImage forward = vectorImage(makeItem(AnnotationKind::rectangle, {{30, 20}, {170, 80}}, red, 1));
    // Dragging from the opposite corner must give identical pixels, so the two points are put in
    // order before the path is built.
    const QImage backward = vectorImage(makeItem(AnnotationKind::rectangle, {{170, 80}, {30, 20}}, red, 1));
    EXPECT_EQ(forward, backward);
    EXPECT_GT(alphaAt(forward, 100, 20), 100);
    EXPECT_GT(alphaAt(forward, 30, 50), 100);
    EXPECT_EQ(alphaAt(forward, 30, 20), 0) << "the corner is rounded";
    EXPECT_EQ(alphaAt(forward, 100, 50), 0) << "an outline, not a fill";
}

TEST(AnnotationRenderingTest, ContinuousCornersKeepToTheRectangle)
{
    // The second rectangle is 8 wide, too narrow for two corners of radius 6, and the third has no
    // width at all. The corners have to shrink for these, or the path would bulge out of the
    // rectangle.
    for (const QRectF rect : {QRectF(10, 20, 200, 100), QRectF(0, 0, 8, 30), QRectF(5, 5, 0, 40)}) {
        SCOPED_TRACE(testing::Message() << rect.width() << " x " << rect.height());
        const QPainterPath path = continuousRoundedRect(rect, 6);
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.left(), rect.left(), 1e-6);
        EXPECT_NEAR(bounds.top(), rect.top(), 1e-6);
        EXPECT_NEAR(bounds.right(), rect.right(), 1e-6);
        EXPECT_NEAR(bounds.bottom(), rect.bottom(), 1e-6);
    }
    // The straight part of a side ends 1.52866 radii before the corner.
    const QPainterPath path = continuousRoundedRect(QRectF(0, 0, 200, 100), 6);
    // With radius 6 the corner ends 9.17 from the edge, so (9.5, 0.2) lies under the straight part
    // and inside, while (0.5, 0.5) lies in the piece cut off by the corner.
    EXPECT_TRUE(path.contains(QPointF(9.5, 0.2)));
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
}

TEST(AnnotationRenderingTest, EllipseIsInscribedInItsRectangle)
{
    // The corners are given from bottom right to top left, so this also shows that their order
    // does not matter. The samples are the four points where the ellipse touches its rectangle,
    // and one near a corner that it never reaches.
    const QImage image = vectorImage(makeItem(AnnotationKind::ellipse, {{170, 80}, {30, 20}}));
    EXPECT_TRUE(isOpaqueAt(image, {100, 20}));
    EXPECT_TRUE(isOpaqueAt(image, {100, 79}));
    EXPECT_TRUE(isOpaqueAt(image, {30, 50}));
    EXPECT_TRUE(isOpaqueAt(image, {169, 50}));
    EXPECT_EQ(alphaAt(image, 34, 24), 0);
}

TEST(AnnotationRenderingTest, PenRunsThroughEveryPoint)
{
    const QImage image = vectorImage(makeItem(AnnotationKind::pen, {{20, 20}, {100, 80}, {180, 20}}));
    // The samples are the middles of the two segments and the vertex between them; a smoothed line
    // that cut the corner would miss the vertex.
    EXPECT_TRUE(isOpaqueAt(image, {60, 50}));
    EXPECT_TRUE(isOpaqueAt(image, {100, 79}));
    EXPECT_TRUE(isOpaqueAt(image, {140, 50}));
}

TEST(AnnotationRenderingTest, ItemsThatDrawNothingAsVectors)
{
    struct Case {
        const char* name;
        AnnotationItem item;
    };
    // Two-point shapes and the pen need at least two points. Texts and stickers draw nothing here
    // however many points they have, since they belong to the overlay pass. A NaN width hides a
    // rectangle, whereas an arrow head and a highlighter fall back to their minimum size.
    const Case cases[] = {
        {"arrow with one point", makeItem(AnnotationKind::arrow, {{20, 20}})},
        {"arrow without points", makeItem(AnnotationKind::arrow, {})},
        {"rectangle with one point", makeItem(AnnotationKind::rectangle, {{20, 20}})},
        {"ellipse with one point", makeItem(AnnotationKind::ellipse, {{20, 20}})},
        {"highlighter with one point", makeItem(AnnotationKind::highlighter, {{20, 20}})},
        {"pen with one point", makeItem(AnnotationKind::pen, {{20, 20}})},
        {"text", textItem("Hello", {50, 50}, 20)},
        {"text with two points", makeItem(AnnotationKind::text, {{20, 20}, {80, 80}})},
        {"sticker", stickerItem({}, "1", {50, 50}, 40)},
        {"rectangle of NaN width", makeItem(AnnotationKind::rectangle, {{20, 20}, {80, 80}}, red, NaN)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isTransparent(vectorImage(c.item)));
    }
}

TEST(AnnotationRenderingTest, DashesAreCountedInUnitsOfTheWiderOfWidthAndOne)
{
    // `dashed` is 2.4w on, 2.4w off: a period of 4.8 below width 1 (not 2.4 at width 0.5), 9.6 at
    // width 2. A 192-unit line holds 40 or 20 periods.
    struct Case {
        qreal lineWidth;
        int dashes;
    };
    for (const Case c : {Case{0, 40}, Case{0.5, 40}, Case{2, 20}}) {
        SCOPED_TRACE(testing::Message() << "line width " << c.lineWidth);
        // y = 50.5 is the middle of pixel row 50, so a thin line falls into that one row and
        // reading it is enough.
        AnnotationItem line = makeItem(AnnotationKind::pen, {{10, 50.5}, {202, 50.5}}, red, c.lineWidth);
        line.lineStyle = AnnotationLineStyle::dashed;
        const QImage image = vectorImage(line, 220, 100);
        // Thin lines are faint, so a pixel counts as part of a dash by comparison with the
        // strongest pixel of the row and not with a fixed alpha. The check below makes sure there
        // is a line to count.
        int peak = 0;
        for (int x = 0; x < image.width(); ++x)
            peak = std::max(peak, alphaAt(image, x, 50));
        ASSERT_GT(peak, 60);
        int dashes = 0;
        bool inDash = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool on = alphaAt(image, x, 50) * 2 > peak;
            // Counts a dash where the row changes from off to on, whatever the dash's length in
            // pixels.
            dashes += on && !inDash ? 1 : 0;
            inDash = on;
        }
        // One dash more or less is allowed, because the line may end inside a period and softened
        // edges can shift a crossing.
        EXPECT_GE(dashes, c.dashes - 1);
        EXPECT_LE(dashes, c.dashes + 1);
    }
}

TEST(AnnotationRenderingTest, EmojiStickerIsDrawnInColour)
{
    // A red heart: without the colour emoji font it falls back to a black outline glyph.
    const QImage image = overlayImage(stickerItem(QString::fromUtf8("\u2764\uFE0F"), {}, {50, 50}, 64), 100, 100);
    // Black and grey have no saturation, so an outline glyph adds nothing to this count however
    // much ink it has.
    const int coloured = countPixels(image, [](QRgb pixel) {
        const QColor colour = QColor::fromRgba(pixel);
        return colour.alpha() > 128 && colour.hsvSaturation() > 100;
    });
    EXPECT_GT(coloured, 300);
    const QRect ink = inkBounds(image);
    EXPECT_NEAR(ink.center().x(), 50, 6);
    EXPECT_NEAR(ink.center().y(), 50, 8);
}

TEST(AnnotationRenderingTest, BadgeRingWidth)
{
    struct Case {
        qreal size;
        qreal ring;
    };
    // The ring is 0.06 of the badge's size but at least 1.5 wide: 16 would give 0.96 and is raised
    // to 1.5, 40 gives 2.4 and 100 gives 6.
    for (const Case c : {Case{16, 1.5}, Case{40, 2.4}, Case{100, 6}}) {
        SCOPED_TRACE(testing::Message() << "badge of " << c.size);
        const AnnotationItem badge = stickerItem({}, {}, {60, 60}, c.size, blue);
        EXPECT_DOUBLE_EQ(annotationStickerView(badge).ringWidth(), c.ring);
        // An opaque black ground instead of a transparent one: neither it nor the blue circle has
        // any red, so red can measure the white ring.
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        drawAnnotationOverlay(painter, badge);
        painter.end();
        EXPECT_EQ(image.pixel(60, 60), qRgb(0, 0, 255)) << "an empty badge is a plain circle";
        // Red is the white ring's coverage alone: the ring lies half on blue, half on black.
        qreal ringCoverage = 0;
        // Walks from the centre to the right and so crosses the ring once. Adding up the partly
        // covered pixels gives its width in fractions of a pixel. The largest badge with its ring
        // ends 53 from the centre, within the 60 pixels walked.
        for (int x = 60; x < 120; ++x)
            ringCoverage += qRed(image.pixel(x, 60)) / 255.0;
        EXPECT_NEAR(ringCoverage, c.ring, 0.35);
    }
}

TEST(AnnotationRenderingTest, BadgeNumberIsWhiteInTheMiddleOfItsCircle)
{
    const AnnotationItem badge = stickerItem({}, "8", {50, 50}, 40, blue);
    // The badge is as wide and high as its font size, and its number does not stretch it. The
    // small image serves only as the device to measure for.
    EXPECT_EQ(annotationStickerView(badge).size(QImage(1, 1, QImage::Format_ARGB32)), QSizeF(40, 40));
    const QImage image = overlayImage(badge, 100, 100);
    const QRect number = boundsOf(image, [](QRgb pixel) {
                             return qRed(pixel) > 200 && qBlue(pixel) > 200;
                         }).intersected(QRect(36, 36, 29, 29));
    ASSERT_FALSE(number.isEmpty());
    EXPECT_NEAR(number.center().x(), 50, 3);
    EXPECT_NEAR(number.center().y(), 50, 4);
    EXPECT_GT(number.height(), 12);
    // The circle spans 30 to 70 and the ring is centred on its edge, so half of 2.4 lies outside
    // and the ink grows by one pixel on each side.
    EXPECT_EQ(inkBounds(image), QRect(30, 30, 40, 40).adjusted(-1, -1, 1, 1)) << "the circle and its ring";
}

TEST(AnnotationRenderingTest, TextsAndStickersLieAboveEveryVectorItem)
{
    const AnnotationItem pen = makeItem(AnnotationKind::pen, {{0, 50}, {100, 50}}, green, 30);
    // Two full block characters give solid ink in the middle of the text, so the sampled pixel
    // does not depend on the shape of a letter.
    const AnnotationItem text = textItem(QString::fromUtf8("\u2588\u2588"), {50, 50}, 40);
    const AnnotationItem badge = stickerItem({}, {}, {50, 50}, 40, {1, 0, 0, 1});
    for (const AnnotationItem& overlay : {text, badge}) {
        SCOPED_TRACE(overlay.kind == AnnotationKind::text ? "text" : "badge");
        // The pen comes last in the list and would win if the list order alone decided. It is
        // still covered, because all shapes are drawn before the first text or sticker; at x = 5
        // it shows beside the overlay.
        const QImage image = layerImage({std::nullopt, {overlay, pen}, QSizeF(100, 100), {}, std::nullopt});
        EXPECT_EQ(image.pixel(50, 50), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(5, 50), qRgb(0, 255, 0));
    }
}

TEST(AnnotationRenderingTest, LaterItemsLieAboveEarlierOnesInEachPass)
{
    const AnnotationItem across = makeItem(AnnotationKind::pen, {{0, 50}, {100, 50}}, green, 10);
    const AnnotationItem down = makeItem(AnnotationKind::pen, {{50, 0}, {50, 100}}, blue, 10);
    EXPECT_EQ(layerImage({std::nullopt, {across, down}, QSizeF(100, 100), {}, std::nullopt}).pixel(50, 50),
              qRgb(0, 0, 255));
    EXPECT_EQ(layerImage({std::nullopt, {down, across}, QSizeF(100, 100), {}, std::nullopt}).pixel(50, 50),
              qRgb(0, 255, 0));
    // The same rule holds within the overlay pass. Both badges have the same place and size, so
    // the second hides the first at the centre.
    const AnnotationItem first = stickerItem({}, {}, {50, 50}, 40, {0, 1, 0, 1});
    const AnnotationItem second = stickerItem({}, {}, {50, 50}, 40, {0, 0, 1, 1});
    EXPECT_EQ(layerImage({std::nullopt, {first, second}, QSizeF(100, 100), {}, std::nullopt}).pixel(50, 50),
              qRgb(0, 0, 255));
}

TEST(AnnotationRenderingTest, BlurRectanglesShowGrayWithoutAPreviewAndThePreviewWithOne)
{
    QImage base(100, 100, QImage::Format_RGB32);
    base.fill(Qt::white);
    const QList<RedactionRect> redactions{{QUuid::createUuid(), QRectF(30, 30, 40, 40), std::nullopt}};

    // Without a preview the rectangle is filled with an opaque placeholder, so the content below
    // is hidden from the start and not only once a preview is there.
    const QImage gray = layerImage({base, {}, QSizeF(100, 100), redactions, std::nullopt});
    EXPECT_EQ(gray.pixel(50, 50), AnnotationDrawing::blurPlaceholderColor().rgb());
    EXPECT_EQ(gray.pixel(10, 10), qRgb(255, 255, 255));

    // The preview is stretched over the whole canvas and shows only inside the rectangle.
    QImage preview(50, 50, QImage::Format_RGB32);
    preview.fill(Qt::blue);
    // The painter is a temporary and ends with this statement, so the image is free to be read on
    // the next line. The left half becomes red, the right half stays blue.
    QPainter(&preview).fillRect(0, 0, 25, 50, Qt::red);
    const QImage shown = layerImage({base, {}, QSizeF(100, 100), redactions, preview});
    // Stretched from 50 to 100 wide, the preview changes colour at x = 50, so 35 is red and 65 is
    // blue. The samples at 10 and 90 lie outside the rectangle from 30 to 70 and keep the white
    // base.
    EXPECT_EQ(shown.pixel(35, 50), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(65, 50), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(10, 50), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(90, 50), qRgb(255, 255, 255));
}

TEST(AnnotationRenderingTest, TextLandsTheSameAtTwoDeviceResolutions)
{
    const AnnotationItem text = textItem("Hg 42", {100, 50}, 30);
    QRect inks[2];
    QSizeF sizes[2];
    const int dotsPerMeter[] = {3780, 7559}; // 96 and 192 dots per inch
    for (int i = 0; i < 2; ++i) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        // Set before the layout and the painter, which take the resolution from the image. A font
        // sized in points would come out twice as large on the second image.
        image.setDotsPerMeterX(dotsPerMeter[i]);
        image.setDotsPerMeterY(dotsPerMeter[i]);
        image.fill(Qt::transparent);
        sizes[i] = annotationTextLayout(text, image).size();
        QPainter painter(&image);
        drawAnnotationOverlay(painter, text);
        // The painter has to end before the image is read for its ink.
        painter.end();
        inks[i] = inkBounds(image);
    }
    ASSERT_FALSE(inks[0].isEmpty());
    EXPECT_NEAR(sizes[0].height(), sizes[1].height(), 0.5);
    EXPECT_NEAR(sizes[0].width(), sizes[1].width(), 0.5);
    EXPECT_NEAR(inks[0].top(), inks[1].top(), 1);
    EXPECT_NEAR(inks[0].bottom(), inks[1].bottom(), 1);
    EXPECT_NEAR(inks[0].left(), inks[1].left(), 1);
    EXPECT_NEAR(inks[0].right(), inks[1].right(), 1);
    EXPECT_GT(inks[0].height(), 20) << "30 canvas units tall, not 30 points";
}

TEST(AnnotationRenderingTest, TextIsCentredOnItsLineBoxNotOnItsInk)
{
    QImage device(1, 1, QImage::Format_ARGB32);
    const AnnotationItem lower = textItem("ace", {100, 50}, 30);
    // Built for the same device as the layout, so that the metrics and the layout's size are in
    // the same units.
    const QFont font = AnnotationFont::font(lower.fontFamily, lower.fontWeight, 30, device);
    const QFontMetricsF metrics(font, &device);
    const QSizeF size = annotationTextLayout(lower, device).size();
    EXPECT_NEAR(size.height(), metrics.ascent() + metrics.descent(), 0.5);
    EXPECT_NEAR(size.width(), metrics.horizontalAdvance("ace"), 1);

    // Lower and upper case share the baseline, which sits ascent below the box's top.
    const QRect lowerInk = inkBounds(overlayImage(lower));
    const QRect upperInk = inkBounds(overlayImage(textItem("ACE", {100, 50}, 30)));
    EXPECT_NEAR(lowerInk.bottom(), upperInk.bottom(), 1);
    EXPECT_LT(upperInk.top(), lowerInk.top() - 3);
    // None of these letters goes below the baseline, so the ink ends there. The box is centred on
    // y = 50, which puts the baseline at 50 minus half the height plus the ascent; the added 1
    // turns QRect's last row into an edge.
    EXPECT_NEAR(lowerInk.bottom() + 1, 50 - size.height() / 2 + metrics.ascent(), 1.5);
}

TEST(AnnotationRenderingTest, TextBreaksAtLineBreaksAndInTheStaticLayerAtTheCanvasWidth)
{
    const QString words = "one two three four five six seven";
    QImage device(1, 1, QImage::Format_ARGB32);
    // The height of a single line is measured, not assumed, so the limits below hold for whatever
    // font is installed.
    const qreal lineHeight = annotationTextLayout(textItem("x", {0, 0}, 20), device).size().height();

    const QRect unbounded = inkBounds(overlayImage(textItem(words, {200, 50}, 20), 400, 100));
    EXPECT_GT(unbounded.width(), 200);
    EXPECT_LT(unbounded.height(), 1.2 * lineHeight);

    // The same words that ran past 200 on one line now get a canvas 150 wide. The layer hands that
    // width to the layout, so the text wraps onto at least three lines and stays inside.
    const QImage narrow = layerImage({std::nullopt, {textItem(words, {75, 100}, 20)}, QSizeF(150, 200), {}, {}});
    const QRect wrapped = inkBounds(narrow);
    EXPECT_LE(wrapped.width(), 150);
    EXPECT_GT(wrapped.height(), 2 * lineHeight);

    const AnnotationItem twoLines = textItem("a\nbbbbbbbb", {100, 50}, 20);
    EXPECT_NEAR(annotationTextLayout(twoLines, device).size().height(), 2 * lineHeight, 0.01);
    const QImage image = overlayImage(twoLines);
    // The two lines are centred together on y = 50, so cutting the image there separates them.
    // Both copies keep the x coordinates, which lets their left edges be compared.
    const QRect first = inkBounds(image.copy(0, 0, 200, 50));
    const QRect second = inkBounds(image.copy(0, 50, 200, 50));
    EXPECT_NEAR(first.left(), second.left(), 2) << "lines start at the leading edge";
    EXPECT_GT(second.width(), 3 * first.width());
}

TEST(AnnotationRenderingTest, OverlaysThatDrawNothing)
{
    struct Case {
        const char* name;
        AnnotationItem item;
    };
    // textItem and stickerItem always set a point, so it is removed afterwards. The items keep
    // their text and emoji, which leaves the missing point as the only reason to draw nothing.
    AnnotationItem noPointText = textItem("Hello", {50, 50}, 20);
    noPointText.points.clear();
    AnnotationItem noPointSticker = stickerItem("x", {}, {50, 50}, 40);
    noPointSticker.points.clear();
    const Case cases[] = {
        {"empty text", textItem({}, {50, 50}, 20)},
        {"text without points", noPointText},
        {"sticker without points", noPointSticker},
        {"text of size 0", textItem("Hello", {50, 50}, 0)},
        {"text of NaN size", textItem("Hello", {50, 50}, NaN)},
        {"badge of size 0", stickerItem({}, "1", {50, 50}, 0)},
        {"arrow", makeItem(AnnotationKind::arrow, {{10, 10}, {90, 90}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isTransparent(overlayImage(c.item)));
    }
}

TEST(AnnotationRenderingTest, BackdropsAreEqualForTheSameImageObject)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Copying a QImage shares its data, while copy() makes a new image with the same pixels. The
    // backdrop counts the first as equal and the second as different, so equality goes by the
    // image object and never needs to compare pixels. Size and interpolation count too.
    const QImage shared = image;
    const QImage samePixels = image.copy();
    const AnnotationBackdrop backdrop{image, QSizeF(10, 10), std::nullopt};
    EXPECT_EQ(backdrop, (AnnotationBackdrop{shared, QSizeF(10, 10), std::nullopt}));
    EXPECT_NE(backdrop, (AnnotationBackdrop{samePixels, QSizeF(10, 10), std::nullopt}));
    EXPECT_NE(backdrop, (AnnotationBackdrop{image, QSizeF(10, 11), std::nullopt}));
    EXPECT_NE(backdrop, (AnnotationBackdrop{image, QSizeF(10, 10), AnnotationImageInterpolation::high}));
    EXPECT_EQ((AnnotationBackdrop{image, QSizeF(10, 10), AnnotationImageInterpolation::none}),
              (AnnotationBackdrop{shared, QSizeF(10, 10), AnnotationImageInterpolation::none}));
}

TEST(AnnotationRenderingTest, BackdropStretchesTheImageToItsSize)
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    // Each of the two source pixels covers 20 columns. Without interpolation the change stays
    // sharp, so column 19, the last one of the left half, is still pure red, and its bottom row
    // shows that the height is filled as well.
    const QImage painted = paintedImage(40, 20, [&](QPainter& painter) {
        AnnotationBackdrop{image, QSizeF(40, 20), AnnotationImageInterpolation::none}.paint(painter);
    });
    EXPECT_EQ(painted.pixel(5, 10), qRgb(255, 0, 0));
    EXPECT_EQ(painted.pixel(35, 10), qRgb(0, 0, 255));
    EXPECT_EQ(painted.pixel(19, 19), qRgb(255, 0, 0));
}
