// The export's pixel arithmetic: the plans of the worked examples and their edges, the aspect
// fit, the even sizes, the timeline's canvas, and the backdrop instruction's derived fields.
#include "export/geometry/BackdropInstruction.h"
#include "export/geometry/ExportGeometry.h"
#include "platform/media/FrameRenderer.h"
#include "support/MovieMaker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using namespace ExportGeometry;

// Covers the four fields that the plans depend on here. The GIF width matters for GIF cases only,
// so the others leave it at 720.
ExportOptions options(ExportFormat format, ExportResolution resolution, ExportAspect aspect,
                      std::int64_t gifWidth = 720)
{
    ExportOptions o;
    o.format = format;
    o.resolution = resolution;
    o.aspect = aspect;
    o.gifMaxWidth = gifWidth;
    return o;
}

// A canvas with its options, and the plan they must give: the part of the canvas that is kept, the
// output size, and whether the export changes nothing at all.
struct PlanCase {
    const char* name;
    QSizeF canvas;
    ExportOptions options;
    QRectF crop;
    QSizeF render;
    bool isIdentity;
};

void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExportPlan : public testing::TestWithParam<PlanCase> {};

// Checks the three plan values, then the transform through what it does to the crop, so the matrix
// need not be written out for each case.
TEST_P(ExportPlan, CropsScalesAndMaps)
{
    const PlanCase& c = GetParam();
    const Plan p = plan(c.canvas, c.options);
    EXPECT_EQ(p.cropRect, c.crop);
    EXPECT_EQ(p.renderSize, c.render);
    EXPECT_EQ(p.isIdentity, c.isIdentity);
    // The crop's corners land on the output's.
    const QPointF topLeft = p.transform.map(c.crop.topLeft());
    // For a QRectF the bottom right is exactly x + width and y + height, with no one-pixel offset
    // as in QRect, so it can be compared with the output size directly.
    const QPointF bottomRight = p.transform.map(c.crop.bottomRight());
    EXPECT_NEAR(topLeft.x(), 0, 1e-9);
    EXPECT_NEAR(topLeft.y(), 0, 1e-9);
    EXPECT_NEAR(bottomRight.x(), c.render.width(), 1e-9);
    EXPECT_NEAR(bottomRight.y(), c.render.height(), 1e-9);
}

using F = ExportFormat;
using R = ExportResolution;
using A = ExportAspect;

// In to4x3 the width 1600 × 4/3 = 2133.3 goes to the nearest even 2134, placed at (2560 - 2134) /
// 2 = 213, and the scale 1080 / 1600 = 0.675 gives 1440.45, hence 1440. The resolution limits the
// shorter side: the 432 × 768 crop stays whole at 720 although it is taller. In
// gifCapTighterThan720p the width allows 1080 / 1920 = 0.5625 and the height 720 / 1080 = 0.667,
// so the smaller one wins and 607.5 becomes 608. An empty canvas still yields a 2 × 2 crop centred
// on the origin.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExportPlan,
    testing::Values(
        PlanCase{"original",
                 {1920, 1080},
                 options(F::mp4, R::original, A::original),
                 {0, 0, 1920, 1080},
                 {1920, 1080},
                 true},
        PlanCase{"capAboveTheSize",
                 {1920, 1080},
                 options(F::mp4, R::p1080, A::original),
                 {0, 0, 1920, 1080},
                 {1920, 1080},
                 true},
        PlanCase{"wideTo16x9",
                 {2880, 1800},
                 options(F::mp4, R::p1080, A::r16x9),
                 {0, 90, 2880, 1620},
                 {1920, 1080},
                 false},
        PlanCase{"to4x3", {2560, 1600}, options(F::mp4, R::p1080, A::r4x3), {213, 0, 2134, 1600}, {1440, 1080}, false},
        PlanCase{"movAt720",
                 {3024, 1964},
                 options(F::mov, R::p720, A::original),
                 {0, 0, 3024, 1964},
                 {1108, 720},
                 false},
        PlanCase{"portraitCropBelowTheCap",
                 {1366, 768},
                 options(F::mp4, R::p720, A::r9x16),
                 {467, 0, 432, 768},
                 {432, 768},
                 false},
        PlanCase{"portraitTo16x9",
                 {1080, 1920},
                 options(F::mp4, R::p1080, A::r16x9),
                 {0, 656, 1080, 608},
                 {1080, 608},
                 false},
        PlanCase{"gifWidthCap",
                 {1920, 1080},
                 options(F::gif, R::original, A::original, 480),
                 {0, 0, 1920, 1080},
                 {480, 270},
                 false},
        PlanCase{"gifSquareAt720",
                 {1920, 1080},
                 options(F::gif, R::p720, A::r1x1, 1080),
                 {420, 0, 1080, 1080},
                 {720, 720},
                 false},
        // The GIF cap lowers the scale only where it is the tighter limit.
        PlanCase{"gifCapTighterThan720p",
                 {1920, 1080},
                 options(F::gif, R::p720, A::original, 1080),
                 {0, 0, 1920, 1080},
                 {1080, 608},
                 false},
        PlanCase{"oddSides",
                 {1001, 1001},
                 options(F::mp4, R::original, A::original),
                 {0, 0, 1000, 1000},
                 {1000, 1000},
                 false},
        PlanCase{"noCanvas", {0, 0}, options(F::mp4, R::p1080, A::r16x9), {-1, -1, 2, 2}, {2, 2}, false},
        PlanCase{"noCanvasGif", {0, 0}, options(F::gif, R::original, A::original), {-1, -1, 2, 2}, {2, 2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportGeometry, ScalesMayDifferPerSideAndTheIdentityIsExact)
{
    const Plan square = plan({2560, 1600}, options(F::mp4, R::p1080, A::r4x3));
    // Each output side is made even on its own, so the scales part slightly: 1440 / 2134 = 0.67479
    // across and 1080 / 1600 = 0.675 down. A single shared scale would miss the output's edge by a
    // fraction of a pixel.
    EXPECT_NEAR(square.transform.m11(), 1440.0 / 2134, 1e-12);
    EXPECT_NEAR(square.transform.m22(), 0.675, 1e-12);
    EXPECT_NEAR(square.transform.m11(), 0.67479, 1e-5);

    const Plan gif = plan({1920, 1080}, options(F::gif, R::p720, A::original, 1080));
    // Across it is 1080 / 1920 = 0.5625, but down it is 608 / 1080 = 0.56296, because 607.5 was
    // rounded up to 608.
    EXPECT_NEAR(gif.transform.m11(), 0.5625, 1e-12);
    EXPECT_NEAR(gif.transform.m22(), 0.56296, 1e-5);

    // An odd canvas keeps the identity transform, yet loses a pixel: not an identity plan.
    const Plan odd = plan({1001, 1001}, ExportOptions{});
    EXPECT_EQ(odd.transform, QTransform());
    // Crop and output are both 1000 × 1000, so the scale is exactly 1. Anyone who skips work for
    // an identity plan must therefore ask isIdentity and not look at the transform.
    EXPECT_FALSE(odd.isIdentity);
    EXPECT_EQ(plan({1920, 1080}, ExportOptions{}).transform, QTransform());
}

TEST(ExportGeometry, EvenSizes)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The nearest even number is taken, halves going up: 1001 / 2 = 500.5 becomes 501, hence 1002,
    // while 2.9 / 2 = 1.45 becomes 1, hence 2. Small, negative and non-finite inputs all end at 2,
    // so a size is never empty.
    const std::pair<double, double> cases[] = {{1001, 1002}, {1000, 1000}, {3, 4},   {2.9, 2},  {1, 2},
                                               {0, 2},       {-7, 2},      {inf, 2}, {-inf, 2}, {std::nan(""), 2}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(evenSize(in), out) << in;
    // The second argument is an upper limit: 1001 would go to 1002, which is over 1001, so 1000 is
    // taken. With a limit of 0 the result is still 2, so the minimum wins over the limit.
    EXPECT_EQ(evenSize(1001, 1001), 1000);
    EXPECT_EQ(evenSize(3, 2), 2);
    EXPECT_EQ(evenSize(1, 0), 2);
}

TEST(ExportGeometry, FitKeepsTheAspectOnEvenOffsets)
{
    struct Case {
        const char* name;
        QSizeF source;
        QSizeF target;
        bool upscale;
        QRectF expected;
    };
    // In the first case the scale is 1080 / 1920 = 0.5625, the height 607.5 becomes 608, and the
    // offset is (1920 - 608) / 2 = 656. Without upscaling the scale stops at 1 and the picture is
    // only centred. An odd leftover of 103 would give an offset of 51.5, which goes down to the
    // even 50. A side that is zero, negative or not a number gives an empty rectangle.
    const Case cases[] = {
        {"landscape into portrait", {1920, 1080}, {1080, 1920}, false, {0, 656, 1080, 608}},
        {"never enlarged", {1920, 1080}, {3840, 2160}, false, {960, 540, 1920, 1080}},
        {"enlarged", {1920, 1080}, {3840, 2160}, true, {0, 0, 3840, 2160}},
        {"odd leftover", {100, 100}, {203, 100}, false, {50, 0, 100, 100}},
        {"zero source", {0, 1080}, {1920, 1080}, true, {0, 0, 0, 0}},
        {"negative target", {1920, 1080}, {1920, -1}, true, {0, 0, 0, 0}},
        {"not a number", {std::nan(""), 10}, {1920, 1080}, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitRect(c.source, c.target, c.upscale), c.expected) << c.name;
}

TEST(ExportGeometry, CenteredCropToARatio)
{
    // A ratio that is absent, zero or negative means no crop to a ratio, the same as one the
    // canvas already has.
    EXPECT_EQ(centeredCrop({1920, 1080}, 16.0 / 9.0), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(centeredCrop({1920, 1080}, std::nullopt), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(centeredCrop({1920, 1080}, 0.0), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(centeredCrop({1920, 1080}, -1.0), QRectF(0, 0, 1920, 1080));
    // The sides are still made even without a ratio, and the leftover half pixel is dropped, so
    // the crop starts at 0 and not at 0.5.
    EXPECT_EQ(centeredCrop({1281, 721}, std::nullopt), QRectF(0, 0, 1280, 720));
    // The full width is kept and the height cut to 1080, which leaves (1920 - 1080) / 2 = 420
    // above and below.
    EXPECT_EQ(centeredCrop({1080, 1920}, 1.0), QRectF(0, 420, 1080, 1080));
}

// Each source gets a fresh id and a path made from it, so no two are alike. No file is written
// there: the canvas is worked out from the size and transform given here.
TimelineSource sourceOf(QSizeF natural, QTransform transform = {})
{
    TimelineSource source;
    source.id = TimelineSourceID::make();
    source.path = QStringLiteral("/tmp/%1.mp4").arg(source.id.raw.toString(QUuid::WithoutBraces));
    source.duration = 10;
    source.naturalSize = natural;
    source.preferredTransform = transform;
    return source;
}

// The clip is tied to its source by id only, so it can also refer to one that the index does not
// hold. An end at or before the start makes a clip that takes no time.
TimelineClip clipOf(const TimelineSource& source, double start = 0, double end = 5, bool trims = false)
{
    return {QUuid::createUuid(), source.id, start, end, trims};
}

TEST(ExportGeometry, TheFirstClipThatTakesTimeDecidesTheCanvas)
{
    const TimelineSource wide = sourceOf({1920, 1080});
    // FFmpeg's quarter turn, as a file's display matrix gives it: the picture ends left of the origin.
    const TimelineSource portrait = sourceOf({1920, 1080}, QTransform(0, 1, -1, 0, 0, 0));
    const TimelineSource odd = sourceOf({1280.4, 720.5});
    const SourceIndex index({wide, portrait, odd});
    // Left out of the index on purpose, so that a clip of it cannot be resolved.
    const TimelineSource unknown = sourceOf({640, 480});

    EXPECT_EQ(canvasSize({}, index), QSizeF(0, 0));
    // Both the clip of zero length and the one whose end lies before its start are passed over,
    // which leaves nothing to decide the size.
    EXPECT_EQ(canvasSize({clipOf(wide, 3, 3), clipOf(wide, 4, 1)}, index), QSizeF(0, 0));
    EXPECT_EQ(canvasSize({clipOf(unknown), clipOf(wide)}, index), QSizeF(0, 0)); // later clips are not tried
    // The empty first clip is skipped and the turned one decides, its 1920 × 1080 becoming 1080 ×
    // 1920 although its transform puts the picture at negative x. The wide clip after it has no
    // say.
    EXPECT_EQ(canvasSize({clipOf(wide, 2, 2), clipOf(portrait), clipOf(wide)}, index), QSizeF(1080, 1920));
    // The canvas may have odd sides, here 721; making them even is left to the plan.
    EXPECT_EQ(canvasSize({clipOf(odd)}, index), QSizeF(1280, 721)); // halves up
    // Trimmed edges leave 0.89 of each side, so 1708.8 × 961.2. This size is not rounded to whole
    // pixels, unlike the one above.
    const QSizeF trimmed = canvasSize({clipOf(wide, 0, 5, true)}, index);
    EXPECT_NEAR(trimmed.width(), 1920 * 0.89, 1e-9);
    EXPECT_NEAR(trimmed.height(), 1080 * 0.89, 1e-9);
}

TEST(BackdropInstruction, DerivesTheTracksItNeedsFromItsLayers)
{
    const media::MediaTimeRange range{{45000, 30000}, {60000, 30000}};
    // The ids are deliberately not in rising order, so the list of required tracks is seen to
    // follow the layers and not to be sorted.
    const QList<BackdropLayer> layers{{2, QTransform::fromScale(0.5, 0.5)}, {1, QTransform()}};
    const BackdropStyle style = BackdropStyle{}.sanitized();
    const BackdropInstruction instruction(range, layers, style, {1920, 1080});
    EXPECT_EQ(instruction.timeRange(), range);
    EXPECT_EQ(instruction.requiredSourceTrackIDs(), (QList<std::int32_t>{2, 1}));
    // The instruction returns a std::vector where it was given a QList, so the input is converted
    // before comparing.
    EXPECT_EQ(instruction.layers(), (std::vector<BackdropLayer>(layers.begin(), layers.end())));
    EXPECT_EQ(instruction.passthroughTrackID(), 0);
    EXPECT_FALSE(instruction.enablePostProcessing());
    EXPECT_FALSE(instruction.containsTweening());
    EXPECT_EQ(instruction.backdrop(), style);
    EXPECT_EQ(instruction.renderSize(), QSizeF(1920, 1080));
    // With no layers there is no track to read, and the list is empty.
    EXPECT_TRUE(BackdropInstruction(range, {}, style, {2, 2}).requiredSourceTrackIDs().isEmpty());
}

// Until a compositor of its own draws it, the frame renderer draws a backdrop instruction as
// any other: its layers through their transforms over black.
TEST(BackdropInstruction, WithoutItsCompositorItsLayersAreDrawnOverBlack)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("movie.mp4"));
    ASSERT_TRUE(test::writeMovie(movie, {.seconds = 0.5, .codec = test::MovieSpec::Codec::mpeg4}));
    // Fifteen frames at 30 per second are the movie's full half second. The inserted range and the
    // instruction both use this length, so the instruction covers the whole composition.
    const media::MediaTime length(15, 30);
    auto composition = std::make_shared<media::Composition>();
    media::CompositionTrack& track = composition->addTrack(media::TrackKind::video);
    ASSERT_TRUE(track.insert(movie, 0, {media::MediaTime::zero(), length}, media::MediaTime::zero()));

    // The 320 × 240 picture at half size in the top-right quarter of the frame.
    auto video = std::make_shared<media::VideoComposition>();
    video->renderSize = QSize(320, 240);
    video->frameDuration = media::MediaTime(1, 30);
    // QTransform products apply the left factor first: the picture shrinks to 160 × 120 and then
    // moves by 160, so it ends at the right edge, 320. The other way round the shift would be
    // halved too, and the picture would start at 80.
    video->instructions = {std::make_shared<const BackdropInstruction>(
        media::MediaTimeRange{media::MediaTime::zero(), length},
        QList<BackdropLayer>{{track.id(), QTransform::fromScale(0.5, 0.5) * QTransform::fromTranslate(160, 0)}},
        BackdropStyle{}.sanitized(), QSizeF(320, 240))};
    auto renderer = media::FrameRenderer::create(composition, video);
    ASSERT_TRUE(renderer) << renderer.error().message.toStdString();

    // At 30 frames per second this time is where frame 4 starts, the index looked for below.
    auto frame = (*renderer)->frameAt(media::MediaTime(4, 30));
    ASSERT_TRUE(frame) << frame.error().message.toStdString();
    // copy() takes the pixels into memory of the image's own, so it does not depend on the frame's
    // buffer.
    const QImage image = (*frame)->wrapped(QImage::Format_RGB32).copy();
    // Reading the index back from this quarter shows at once that the right frame was decoded and
    // that it was scaled and moved to the right place.
    EXPECT_EQ(test::frameIndexIn(image, QRect(160, 0, 160, 120)), 4);
    EXPECT_EQ(test::meanColour(image, QRect(0, 120, 320, 120)), QColor(Qt::black));
    // Stops ten columns before the picture at 160, so that smoothing along its edge cannot tint
    // the mean.
    EXPECT_EQ(test::meanColour(image, QRect(0, 0, 150, 120)), QColor(Qt::black));
}

} // namespace
} // namespace vantrel
