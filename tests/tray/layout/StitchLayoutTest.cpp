/*
 * Checks the tray's layout arithmetic and what the composer makes of it. A test typically builds a
 * TrayLayoutInput, lets TrayLayout::layoutResult turn it into one frame per shot and a content
 * size, and hands those with images and a style to StitchComposer::compose, which answers with an
 * image or a StitchComposeError. Frames and content sizes leave the outer padding out; it comes in
 * at composition, in the display size and in the annotation anchors. The remaining tests cover the
 * seeding of freeform frames, display sizes, anchors and the names of the layout kinds. Each test
 * builds its own input, so their order does not matter.
 */
#include "tray/engine/StitchComposer.h"
#include "tray/engine/StitchLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

using namespace vantrel;

namespace {

// Ordered comparisons with NaN are false, so a test such as "scale <= 0" alone would let it
// through; it needs cases of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives each shot a fresh id, so shots of equal size stay distinct. The freeform frames stay empty
// and the outer padding keeps its default; a test that needs either sets it on the returned input.
TrayLayoutInput trayOf(const QList<QSizeF>& sizes, StitchLayoutKind kind, double spacing, int columns = 2)
{
    TrayLayoutInput input;
    for (const QSizeF& size : sizes)
        input.shots.append({QUuid::createUuid(), size});
    input.kind = kind;
    input.spacing = spacing;
    input.gridColumns = columns;
    return input;
}

// Builds one image per shot in the order of the shots, which is also the order of the frames that
// layoutResult returns.
QList<QImage> imagesOf(const TrayLayoutInput& input)
{
    QList<QImage> images;
    for (const TrayLayoutInput::Shot& shot : input.shots) {
        QImage image(shot.pixelSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        // A QImage made from a size alone has uninitialized pixels; filling it gives the composer
        // defined ones.
        image.fill(Qt::white);
        images.append(image);
    }
    return images;
}

using Outcome = std::variant<QSize, StitchComposeError>;

// The ASSERT checks need a void function and leave only this helper when they fail, so the calling
// test goes on with its next case. They also keep the value or the error from being read when the
// other one is present.
void expectOutcome(const std::expected<QImage, StitchComposeError>& composed, const Outcome& expected)
{
    if (const auto* size = std::get_if<QSize>(&expected)) {
        ASSERT_TRUE(composed.has_value());
        EXPECT_EQ(composed->size(), *size);
        EXPECT_EQ(composed->format(), QImage::Format_ARGB32_Premultiplied);
    } else {
        ASSERT_FALSE(composed.has_value());
        EXPECT_EQ(composed.error(), std::get<StitchComposeError>(expected));
    }
}

// One layout and its composition. The frames and the size are in content coordinates, without
// padding; the composed size adds the padding on both sides. In the first case 800 × 600 with a
// padding of 64 becomes 800 + 128 = 928 by 600 + 128 = 728.
struct LayoutCase {
    const char* name;
    QList<QSizeF> shots;
    StitchLayoutKind kind;
    double spacing;
    // Handed to every layout, but only the grid cases vary it.
    int columns;
    // One frame per shot, in shot order. In the mixed grid the cells are 800 × 800, the widest by
    // the tallest shot, and 40 apart. The 400 × 300 shot is centred in the second cell at x = 840
    // + (800 - 400) / 2 = 1040 and y = (800 - 300) / 2 = 250. Centring is not rounded: 800 in a
    // width of 801 starts at 0.5.
    QList<QRectF> frames;
    QSizeF size;
    // What the default style, with this padding, makes of it.
    double padding;
    // Either the pixel size of the canvas or the reason for refusing it. With a padding of 0.3 the
    // 20000 × 12500 content measures 20000.6 × 12500.6, which rounds to 20001 × 12501 and is
    // refused.
    Outcome composed;
};

TEST(StitchLayoutTest, LayoutsAndTheirComposedSize)
{
    using K = StitchLayoutKind;
    using E = StitchComposeError;
    // The bento cases pin two rules. Both columns are as wide as the widest shot, so 400 × 300
    // beside 800 × 600 is enlarged to 800 × 600. Each shot goes to the shorter column, the left
    // one on a tie: after a shot 300 high on the left, the next two of 100 both go right, at y = 0
    // and y = 100.
    const std::vector<LayoutCase> cases{
        {"one shot, vertical, default style",
         {{800, 600}},
         K::vertical,
         40,
         2,
         {{0, 0, 800, 600}},
         {800, 600},
         64,
         QSize(928, 728)},
        {"one shot, horizontal",
         {{800, 600}},
         K::horizontal,
         40,
         2,
         {{0, 0, 800, 600}},
         {800, 600},
         0,
         QSize(800, 600)},
        {"one shot, bento is the vertical stack",
         {{800, 600}},
         K::bento,
         40,
         2,
         {{0, 0, 800, 600}},
         {800, 600},
         0,
         QSize(800, 600)},
        {"one shot, two-column grid keeps its empty cell",
         {{800, 600}},
         K::grid,
         40,
         2,
         {{0, 0, 800, 600}},
         {1640, 600},
         0,
         QSize(1640, 600)},
        {"grid: cells as large as the largest shot each way",
         {{800, 600}, {400, 300}, {600, 800}},
         K::grid,
         40,
         2,
         {{0, 100, 800, 600}, {1040, 250, 400, 300}, {100, 840, 600, 800}},
         {1640, 1640},
         0,
         QSize(1640, 1640)},
        {"grid wider than its shots stays as wide as its columns",
         {{100, 50}, {100, 50}},
         K::grid,
         10,
         4,
         {{0, 0, 100, 50}, {110, 0, 100, 50}},
         {430, 50},
         0,
         QSize(430, 50)},
        {"grid: four shots in three columns, the last alone on the left",
         {{100, 100}, {100, 100}, {100, 100}, {100, 100}},
         K::grid,
         0,
         3,
         {{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}, {0, 100, 100, 100}},
         {300, 200},
         0,
         QSize(300, 200)},
        {"grid: no columns counts as one",
         {{100, 100}, {100, 100}},
         K::grid,
         10,
         0,
         {{0, 0, 100, 100}, {0, 110, 100, 100}},
         {100, 210},
         0,
         QSize(100, 210)},
        {"bento: two shots, the narrower enlarged to the right",
         {{800, 600}, {400, 300}},
         K::bento,
         40,
         2,
         {{0, 0, 800, 600}, {840, 0, 800, 600}},
         {1640, 600},
         0,
         QSize(1640, 600)},
        {"bento: equal shots alternate left and right",
         {{100, 100}, {100, 100}, {100, 100}, {100, 100}},
         K::bento,
         10,
         2,
         {{0, 0, 100, 100}, {110, 0, 100, 100}, {0, 110, 100, 100}, {110, 110, 100, 100}},
         {210, 210},
         0,
         QSize(210, 210)},
        {"bento: the shorter column takes the next shot",
         {{100, 300}, {100, 100}, {100, 100}},
         K::bento,
         0,
         2,
         {{0, 0, 100, 300}, {100, 0, 100, 100}, {100, 100, 100, 100}},
         {200, 300},
         0,
         QSize(200, 300)},
        {"vertical centres a narrower shot on a half pixel, spacing 0 touches",
         {{801, 10}, {800, 10}},
         K::vertical,
         0,
         2,
         {{0, 0, 801, 10}, {0.5, 10, 800, 10}},
         {801, 20},
         0,
         QSize(801, 20)},
        {"horizontal centres a shorter shot",
         {{100, 50}, {100, 100}},
         K::horizontal,
         20,
         2,
         {{0, 25, 100, 50}, {120, 0, 100, 100}},
         {220, 100},
         0,
         QSize(220, 100)},
        {"freeform without stored frames stacks everything at the origin",
         {{300, 200}, {100, 400}},
         K::freeform,
         40,
         2,
         {{0, 0, 300, 200}, {0, 0, 100, 400}},
         {300, 400},
         10,
         QSize(320, 420)},
        {"no shots: nothing to compose", {}, K::vertical, 40, 2, {}, {0, 0}, 64, E::noShots},
        {"no shots in a grid", {}, K::grid, 40, 3, {}, {0, 0}, 64, E::noShots},
        {"a canvas over the pixel cap is not composed",
         {{20000, 12501}},
         K::vertical,
         0,
         2,
         {{0, 0, 20000, 12501}},
         {20000, 12501},
         0,
         E::tooLarge},
        {"the cap counts the rounded canvas",
         {{20000, 12500}},
         K::vertical,
         0,
         2,
         {{0, 0, 20000, 12500}},
         {20000, 12500},
         0.3,
         E::tooLarge},
        {"a padding past any int", {{10, 10}}, K::vertical, 0, 2, {{0, 0, 10, 10}}, {10, 10}, 1e12, E::emptyCanvas},
        {"a padding that is not a number",
         {{10, 10}},
         K::vertical,
         0,
         2,
         {{0, 0, 10, 10}},
         {10, 10},
         kNaN,
         E::emptyCanvas},
    };
    for (const LayoutCase& c : cases) {
        // All cases share these checks, so the trace is what tells a failure's case by name.
        SCOPED_TRACE(c.name);
        const TrayLayoutInput input = trayOf(c.shots, c.kind, c.spacing, c.columns);
        // The layout is computed and checked for the refused cases too: it has no pixel cap of its
        // own, only the composer refuses.
        const StitchLayoutEngine::Result result = TrayLayout::layoutResult(input);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_EQ(result.size, c.size);

        StitchStyle style;
        // The padding reaches the composer through the style alone; the frames above do not
        // contain it. That is how the 1e12 and NaN cases can spoil the canvas of a valid 10 × 10
        // layout.
        style.outerPadding = c.padding;
        style.spacing = c.spacing;
        // The huge canvas is refused before its pixels exist, so its shot can be tiny.
        QList<QImage> images = std::holds_alternative<StitchComposeError>(c.composed) && !c.shots.isEmpty()
                                   ? QList<QImage>(c.shots.size(), QImage(1, 1, QImage::Format_ARGB32_Premultiplied))
                                   : imagesOf(input);
        // Cases without shots pass empty lists of images and frames here, which the composer
        // answers with noShots.
        expectOutcome(StitchComposer::compose(images, result.frames, result.size, style), c.composed);
    }
}

TEST(StitchLayoutTest, ComposedCanvasRoundsHalvesUpAndRefusesLessThanAPixel)
{
    struct Case {
        const char* name;
        QRectF frame;
        Outcome composed;
    };
    const std::vector<Case> cases{
        {"100.5 × 100.5 rounds up", {0, 0, 100.5, 100.5}, QSize(101, 101)},
        {"100.4 rounds down", {0, 0, 100.4, 10}, QSize(100, 10)},
        {"0.4 wide is no pixel", {0, 0, 0.4, 10}, StitchComposeError::emptyCanvas},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Freeform takes a stored frame as it is, which is the way to get a fractional content
        // size. The 4 × 4 shot has no say in the size once its frame is stored.
        TrayLayoutInput input = trayOf({{4, 4}}, StitchLayoutKind::freeform, 0);
        input.freeformFrames.insert(input.shots[0].id, c.frame);
        const StitchLayoutEngine::Result result = TrayLayout::layoutResult(input);
        EXPECT_EQ(result.size, c.frame.size());
        StitchStyle style;
        // Without padding the rounding acts on the frame alone: 100.5 gives 101, 100.4 gives 100,
        // and 0.4 gives 0, which is refused as an empty canvas.
        style.outerPadding = 0;
        expectOutcome(StitchComposer::compose(imagesOf(input), result.frames, result.size, style), c.composed);
    }
}

TEST(StitchLayoutTest, ComposeRefusesMismatchedFrames)
{
    // Two images against a single frame: the counts must agree, since each image is drawn into the
    // frame that belongs to it.
    const QList<QImage> images(2, QImage(10, 10, QImage::Format_ARGB32_Premultiplied));
    const auto composed = StitchComposer::compose(images, {QRectF(0, 0, 10, 10)}, QSizeF(10, 10), StitchStyle{});
    ASSERT_FALSE(composed.has_value());
    // A mismatch shares its error with an empty tray, so a caller cannot tell the two apart by the
    // error alone.
    EXPECT_EQ(composed.error(), StitchComposeError::noShots);
}

TEST(StitchLayoutTest, FreeformUsesStoredFramesAndSeedsACascade)
{
    TrayLayoutInput input = trayOf({{300, 200}, {100, 100}, {50, 50}}, StitchLayoutKind::freeform, 40);
    // Two earlier adds of one shot each, then the third.
    TrayLayout::seedFreeform(input.freeformFrames, {input.shots[0]});
    // Each call finds the frames of the earlier ones in the hash and steps on from them, 48 to the
    // right and 48 down for each.
    TrayLayout::seedFreeform(input.freeformFrames, {input.shots[1]});
    TrayLayout::seedFreeform(input.freeformFrames, {input.shots[2]});
    EXPECT_EQ(input.freeformFrames.value(input.shots[0].id), QRectF(0, 0, 300, 200));
    EXPECT_EQ(input.freeformFrames.value(input.shots[1].id), QRectF(48, 48, 100, 100));
    EXPECT_EQ(input.freeformFrames.value(input.shots[2].id), QRectF(96, 96, 50, 50));

    // Several new shots at once continue the cascade; a frame a new shot had is replaced.
    QHash<QUuid, QRectF> frames{{input.shots[0].id, QRectF(500, 500, 1, 1)}};
    // The offset fits 48 × (frames stored before the call + place in the batch). One frame is
    // stored, so the two shots land at 48 and 96. Counting again after each insert would put both
    // at 48, because the first shot only replaces its old frame.
    TrayLayout::seedFreeform(frames, {input.shots[0], input.shots[1]});
    EXPECT_EQ(frames.value(input.shots[0].id), QRectF(48, 48, 300, 200));
    EXPECT_EQ(frames.value(input.shots[1].id), QRectF(96, 96, 100, 100));

    // A shot without a frame sits at the origin; frames of departed shots are not read.
    input.freeformFrames.remove(input.shots[1].id);
    // If this stray frame were read, the content would reach to 5010 instead of 300 × 200.
    input.freeformFrames.insert(QUuid::createUuid(), QRectF(5000, 5000, 10, 10));
    const StitchLayoutEngine::Result result = TrayLayout::layoutResult(input);
    EXPECT_EQ(result.frames, (QList<QRectF>{QRectF(0, 0, 300, 200), QRectF(0, 0, 100, 100), QRectF(96, 96, 50, 50)}));
    // The third frame ends at 96 + 50 = 146, inside the first one, so the first alone sets the
    // size.
    EXPECT_EQ(result.size, QSizeF(300, 200));
}

TEST(StitchLayoutTest, CanvasSizes)
{
    TrayLayoutInput empty = trayOf({}, StitchLayoutKind::freeform, 40);
    // An empty freeform canvas measures 1 × 1, not 0 × 0, so a ratio taken from it never divides
    // by zero.
    EXPECT_EQ(TrayLayout::freeformContentSize(empty), QSizeF(1, 1));

    TrayLayoutInput wide = trayOf({{3000, 1000}}, StitchLayoutKind::freeform, 40);
    wide.outerPadding = 64;
    // The content size ignores the padding of 64 that the display size below includes.
    EXPECT_EQ(TrayLayout::freeformContentSize(wide), QSizeF(3000, 1000));
    // With padding the canvas is 3128 × 1128. It is scaled to a width of 1000, so the height
    // becomes 1128 × 1000 / 3128, about 360.6.
    const QSizeF display = TrayLayout::freeformDisplaySize(wide);
    EXPECT_DOUBLE_EQ(display.width(), 1000);
    EXPECT_NEAR(display.height(), 360.6, 0.05);

    TrayLayoutInput small = trayOf({{300, 200}}, StitchLayoutKind::freeform, 40);
    small.outerPadding = 10;
    // 300 + 20 by 200 + 20 is already narrower than 1000 and is not enlarged.
    EXPECT_EQ(TrayLayout::freeformDisplaySize(small), QSizeF(320, 220));

    EXPECT_EQ(TrayLayout::annotationDisplaySize(std::nullopt), QSizeF(0, 0));
    EXPECT_EQ(TrayLayout::annotationDisplaySize(QSizeF(3000, 1500)), QSizeF(1000, 500));
    EXPECT_EQ(TrayLayout::annotationDisplaySize(QSizeF(800, 600)), QSizeF(800, 600));
    // A side below one pixel gives no usable ratio, so the size falls back to 1000 × 1000.
    EXPECT_EQ(TrayLayout::annotationDisplaySize(QSizeF(0.5, 600)), QSizeF(1000, 1000));
}

TEST(StitchLayoutTest, AnnotationAnchors)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    StitchLayoutEngine::Result result;
    // The second frame has a height but no width, which makes it empty.
    result.frames = {QRectF(0, 0, 800, 600), QRectF(0, 640, 0, 300)};
    result.size = QSizeF(800, 940);

    const AnnotationAnchors anchors = result.annotationAnchors({a, b}, 64, 2);
    EXPECT_EQ(anchors.order, (QList<QUuid>{a, b}));
    // The padding is added before dividing by the scale: (0 + 64) / 2 = 32, 800 / 2 = 400 and 600
    // / 2 = 300.
    EXPECT_EQ(anchors.rects.value(a), QRectF(32, 32, 400, 300));
    // The empty frame keeps its place in the order but has no rectangle.
    EXPECT_FALSE(anchors.rects.contains(b));

    // The scale is a divisor, so zero, negative and non-finite values give no anchors at all.
    for (const double scale : {0.0, -1.0, kNaN, kInf})
        EXPECT_EQ(result.annotationAnchors({a, b}, 64, scale), AnnotationAnchors::none()) << scale;
    // One id for two frames: the ids are matched to the frames by position, so the counts have to
    // agree.
    EXPECT_EQ(result.annotationAnchors({a}, 64, 1), AnnotationAnchors::none());
    EXPECT_EQ(StitchLayoutEngine::Result{}.annotationAnchors({}, 64, 1), AnnotationAnchors::none());

    StitchLayoutEngine::Result infinite;
    infinite.frames = {QRectF(0, 0, kInf, 10)};
    const AnnotationAnchors none = infinite.annotationAnchors({a}, 0, 1);
    // A frame that is not finite loses only its rectangle; its id stays in the order, as with the
    // empty frame above.
    EXPECT_EQ(none.order, QList<QUuid>{a});
    EXPECT_TRUE(none.rects.isEmpty());
}

TEST(StitchLayoutTest, AnchorsFollowThePreviewScale)
{
    struct Case {
        const char* name;
        std::optional<QSizeF> preview;
        std::optional<QRectF> anchor;
    };
    // The scale comes from the preview's width: 3000 shown at 1000 is 3, so 64 becomes 64 / 3 and
    // 900 × 600 becomes 300 × 200. A preview of 800 is shown as it is, with a scale of 1.
    const std::vector<Case> cases{
        {"a large preview is shown at a third", QSizeF(3000, 1500), QRectF(64 / 3.0, 64 / 3.0, 300, 200)},
        {"a small preview is never enlarged", QSizeF(800, 600), QRectF(64, 64, 900, 600)},
        {"no preview, no anchors", std::nullopt, std::nullopt},
    };
    TrayLayoutInput input = trayOf({{900, 600}}, StitchLayoutKind::vertical, 40);
    input.outerPadding = 64;
    const StitchLayoutEngine::Result result = TrayLayout::layoutResult(input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preview's size is passed separately and need not match the layout: 800 × 600 is not
        // the padded 1028 × 728 of this tray, and only the preview decides the scale.
        const AnnotationAnchors anchors = TrayLayout::makeAnchors(result, input, c.preview);
        if (!c.anchor) {
            EXPECT_EQ(anchors, AnnotationAnchors::none());
            continue;
        }
        EXPECT_EQ(anchors.order, QList<QUuid>{input.shots[0].id});
        const QRectF rect = anchors.rects.value(input.shots[0].id);
        // 64 / 3 has no exact binary value, so the sides are compared with a tolerance.
        EXPECT_NEAR(rect.x(), c.anchor->x(), 1e-9);
        EXPECT_NEAR(rect.y(), c.anchor->y(), 1e-9);
        EXPECT_NEAR(rect.width(), c.anchor->width(), 1e-9);
        EXPECT_NEAR(rect.height(), c.anchor->height(), 1e-9);
    }
}

TEST(StitchLayoutTest, KindsAndLabels)
{
    // Each kind must survive the way to its raw name and back. The stored tray document holds the
    // layout under this name, so changing one affects trays already saved.
    for (const StitchLayoutKind kind : allStitchLayoutKinds)
        EXPECT_EQ(fromRawValue<StitchLayoutKind>(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(StitchLayoutKind::horizontal), "horizontal");
    // Raw names are case-sensitive: "Vertical" is the label of a kind, not its raw name. Unknown
    // names give nullopt rather than a default kind.
    EXPECT_EQ(fromRawValue<StitchLayoutKind>(u"Vertical"), std::nullopt);
    EXPECT_EQ(fromRawValue<StitchLayoutKind>(u"stack"), std::nullopt);
    EXPECT_EQ(label(StitchLayoutKind::vertical), "Vertical");
    EXPECT_EQ(label(StitchLayoutKind::horizontal), "Horizontal");
    EXPECT_EQ(label(StitchLayoutKind::grid), "Grid");
    EXPECT_EQ(label(StitchLayoutKind::bento), "Bento");
    EXPECT_EQ(label(StitchLayoutKind::freeform), "Freeform");
}

} // namespace
