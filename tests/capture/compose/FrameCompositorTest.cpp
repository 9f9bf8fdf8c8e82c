/*
 * Draws small made-up screens, webcam frames, cursors and key texts through the frame compositor
 * and checks the pixels that come out. Most tests set a configuration with updateConfig(), call
 * process() and copy the result into a QImage. Positions are then measured from the ramp's mean
 * colour or from the bounding box of a colour, while blending is compared pixel by pixel with a
 * picture made by QPainter and the scaler. Finished frames occupy buffers of a pool with six
 * places, so a test that kept them all would soon get no new frame.
 */
#include "ComposeFixtures.h"
#include "capture/FrameCompositor.h"
#include "capture/ZoomEngine.h"
#include "platform/ImageScaling.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vantrel;
using vantrel::test::copyOf;
using vantrel::test::rampScreen;

namespace {

// One flat colour makes a layer easy to find by colour, and scaling or cropping cannot change it.
PixelBufferRef solid(int width, int height, QColor color)
{
    auto buffer = PixelBuffer::allocate(width, height);
    buffer->wrapped(QImage::Format_ARGB32_Premultiplied).fill(color);
    return buffer;
}

// The screen x at the middle of the visible part, from the mean blue of the output's row `y`.
double visibleCentreX(const PixelBufferRef& out, int y)
{
    double sum = 0.0;
    const uint8_t* px = out->row(y);
    for (int x = 0; x < out->width(); ++x)
        sum += px[4 * x];
    // The mean blue divided by 4 is a mean pixel index, and the half moves it from the index to
    // the pixel's middle. For an unscaled screen 60 wide the mean index is 29.5, which gives 30,
    // the true centre. This needs a ramp that does not reach 255, so a screen of at most 64
    // columns.
    return sum / out->width() / 4.0 + 0.5;
}

// The same measure down one column, read from the green byte, which holds 4 × y in the ramp.
double visibleCentreY(const PixelBufferRef& out, int x)
{
    double sum = 0.0;
    for (int y = 0; y < out->height(); ++y)
        sum += out->row(y)[4 * x + 1];
    return sum / out->height() / 4.0 + 0.5;
}

// The bounding box of the pixels that satisfy `pick`.
template <class Pick> QRect boxOf(const QImage& image, Pick pick)
{
    // The box starts null, and uniting a null rectangle with a pixel gives that pixel. If nothing
    // matches it stays empty, which callers test with isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pick(QColor::fromRgba(image.pixel(x, y))))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The limits leave out pixels that are largely mixed with what lies below: red needs about 78 %
// coverage over a blue screen to pass 200. Measured edges can therefore be off by about a pixel,
// and the tests allow for it.
bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 60;
}
// The low red limit keeps the bubble's white border out, since white passes the green test as
// well.
bool isGreen(QColor c)
{
    return c.green() > 200 && c.red() < 60;
}
bool isWhite(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

// Tests start from this and switch on just the layer they look at, so the compositor's defaults
// cannot add another. The ripple needs no line of its own, as it is not drawn while the cursor is
// off.
CompositorConfig plainConfig()
{
    CompositorConfig config;
    config.cursorEnabled = false;
    config.cameraEnabled = false;
    config.keystrokesEnabled = false;
    return config;
}

} // namespace

TEST(FrameCompositor, ZoomOneRendersTheScreenUnscaled)
{
    FrameCompositor compositor;
    compositor.updateConfig(plainConfig());
    const auto screen = rampScreen(60, 40);
    // At zoom 1 the visible part is as large as the screen, so it has only one place to be, and an
    // off-centre value must be pulled back to the middle.
    for (QPointF centre : {QPointF(0.5, 0.5), QPointF(0.0, 0.0), QPointF(0.9, 0.1)}) {
        const auto out = compositor.process(screen, {1.0, centre}, std::nullopt, nullptr, std::nullopt);
        ASSERT_TRUE(out);
        EXPECT_EQ(copyOf(out), copyOf(screen));
    }
}

TEST(FrameCompositor, VisibleRectFollowsZoomAndCentre)
{
    const QSize hd(1920, 1080);
    struct Row {
        ZoomTransform transform;
        QRectF expected;
    };
    // At zoom 2 the crop is 960 × 540. Around the middle its left edge is 960 - 480 = 480; around
    // (0, 0) it would be -480 and is held at 0; around (1, 1) it would be 1440 and is held at 960.
    const std::vector<Row> rows{
        {{2.0, {0.5, 0.5}}, QRectF(480, 270, 960, 540)}, {{2.0, {0.0, 0.0}}, QRectF(0, 0, 960, 540)},
        {{2.0, {1.0, 1.0}}, QRectF(960, 540, 960, 540)}, {{1.0, {0.9, 0.1}}, QRectF(0, 0, 1920, 1080)},
        {{0.5, {0.3, 0.3}}, QRectF(0, 0, 1920, 1080)}, // below 1 counts as 1
    };
    for (const Row& row : rows)
        EXPECT_EQ(FrameCompositor::visibleRect(hd, row.transform), row.expected);
}

TEST(FrameCompositor, ZoomTwoShowsTheMiddleEnlarged)
{
    FrameCompositor compositor;
    compositor.updateConfig(plainConfig());
    const auto screen = rampScreen(60, 40);
    const auto out = compositor.process(screen, {2.0, {0.5, 0.5}}, std::nullopt, nullptr, std::nullopt);
    ASSERT_TRUE(out);
    // The crop covers columns 15 to 45 and rows 10 to 30 of the 60 × 40 screen, so its middle
    // stays at (30, 20).
    EXPECT_NEAR(visibleCentreX(out, 20), 30.0, 0.05);
    EXPECT_NEAR(visibleCentreY(out, 30), 20.0, 0.05);
    // Output pixel 0 samples screen x 15 + 0.25 - 0.5: blue 4 × 14.75 = 59.
    EXPECT_NEAR(out->row(20)[0], 59, 1);
}

TEST(FrameCompositor, PressNearTheCornerKeepsTheVisibleCentreInsideTheClampedRange)
{
    FrameCompositor compositor;
    compositor.updateConfig(plainConfig());
    ZoomEngine engine;
    // reset() sets the engine's clock to 0 before the press and the frames, whose times all count
    // from there.
    engine.reset(0.0);
    engine.registerMouse(MouseSample::Kind::leftDown, {0.9, 0.1}, 0.0);
    const auto screen = rampScreen(60, 40);
    ZoomTransform last;
    PixelBufferRef out;
    // 54 frames at 60 a second make 0.9 s, enough for the zoom to come close to its final value.
    for (int frame = 1; frame <= 54; ++frame) {
        last = engine.update(frame / 60.0);
        // The frame before is still held in `out` while this one is made, and is released by the
        // assignment, so no more than two pool buffers are out.
        out = compositor.process(screen, last, std::nullopt, nullptr, std::nullopt);
        ASSERT_TRUE(out);
        // Half the visible width in screen pixels. At zoom 1.5 it is 20, so the centre has to stay
        // between 20 and 40 of the 60 columns.
        const double halfWidth = 30.0 / last.zoom;
        const double halfHeight = 20.0 / last.zoom;
        const double cx = visibleCentreX(out, 20);
        const double cy = visibleCentreY(out, 30);
        EXPECT_GE(cx, halfWidth - 0.1);
        EXPECT_LE(cx, 60.0 - halfWidth + 0.1);
        EXPECT_GE(cy, halfHeight - 0.1);
        EXPECT_LE(cy, 40.0 - halfHeight + 0.1);
        // The measured centre must also equal the engine's own, which shows that the engine
        // already keeps it in range and the compositor does not move it again.
        EXPECT_NEAR(cx, last.center.x() * 60.0, 0.1);
        EXPECT_NEAR(cy, last.center.y() * 40.0, 0.1);
    }
    // Settled near zoom 1.5: the centre is held at (2/3, 1/3) of the screen.
    EXPECT_NEAR(visibleCentreX(out, 20), 40.0, 0.3);
    // At zoom 1.5 half the visible height is 40 / 3 ≈ 13.3 rows. A press at a tenth of the height
    // pulls the centre up until the crop touches the top.
    EXPECT_NEAR(visibleCentreY(out, 30), 40.0 / 3.0, 0.3);
}

TEST(FrameCompositor, SlowPanMovesThePictureByFractionsOfAPixel)
{
    FrameCompositor compositor;
    compositor.updateConfig(plainConfig());
    const auto screen = rampScreen(60, 40);
    const double stepPx = 0.2;
    // A negative value marks the first frame, which has no step to compare; measured centres are
    // never below zero.
    double previous = -1.0;
    for (int frame = 0; frame < 8; ++frame) {
        // The centre goes from 30 to 31.4 pixels. At zoom 1.5 it may lie between 20 and 40, so
        // clamping never interferes with the steps.
        const ZoomTransform t{1.5, {(30.0 + frame * stepPx) / 60.0, 0.5}};
        const auto out = compositor.process(screen, t, std::nullopt, nullptr, std::nullopt);
        ASSERT_TRUE(out);
        const double centre = visibleCentreX(out, 20);
        // A crop rounded to whole pixels would stay at 30 for several frames and then jump to 31,
        // missing this by far more than 0.04.
        EXPECT_NEAR(centre, 30.0 + frame * stepPx, 0.04);
        if (previous >= 0.0) {
            EXPECT_NEAR(centre - previous, stepPx, 0.05); // neither 0 nor a whole pixel
        }
        previous = centre;
    }
}

TEST(FrameCompositor, CursorIsDrawnAtThePointerScaledByZoomTimesMagnification)
{
    QImage cursorImage(10, 10, QImage::Format_ARGB32_Premultiplied);
    cursorImage.fill(QColor(255, 0, 0));
    struct Row {
        double zoom;
        double magnify;
    };
    for (const Row row : {Row{1.0, 1.0}, Row{1.0, 1.4}, Row{2.0, 1.4}, Row{1.5, 2.0}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << row.zoom << " magnify " << row.magnify);
        CompositorConfig config = plainConfig();
        config.cursorEnabled = true;
        // The ripple stays off so that the red box measures the cursor picture alone.
        config.rippleEnabled = false;
        config.cursorMagnify = row.magnify;
        FrameCompositor compositor;
        compositor.updateConfig(config);
        CursorInput cursor;
        cursor.mouseNorm = {0.5, 0.5};
        cursor.image = cursorImage;
        cursor.hotSpotPx = {2.0, 3.0};
        const auto out = compositor.process(rampScreen(200, 120), {row.zoom, {0.5, 0.5}}, cursor, nullptr,
                                            std::nullopt);
        ASSERT_TRUE(out);
        // Both factors multiply: zoom 2 with magnification 1.4 gives 2.8, so the 10 pixel picture
        // becomes 28 wide. Its hot spot at (2, 3) scales along, which puts the left edge at 100 -
        // 5.6 = 94.4.
        const double k = row.zoom * row.magnify;
        const QRect red = boxOf(copyOf(out), isRed);
        EXPECT_NEAR(red.width(), 10 * k, 1.5);
        EXPECT_NEAR(red.height(), 10 * k, 1.5);
        // The hot spot lies on the pointer, which is the frame's middle here.
        EXPECT_NEAR(red.left(), 100 - 2 * k, 1.0);
        EXPECT_NEAR(red.top(), 60 - 3 * k, 1.0);
    }
}

TEST(FrameCompositor, PointerOutsideTheCropIsDrawnAtTheNearestEdge)
{
    // At zoom 2 the crop runs from 480 to 1440 across and 270 to 810 down, so a pointer at (0,
    // 0.5) lies left of it and one at (1, 1) lies right of and below it.
    const QRectF visible = FrameCompositor::visibleRect({1920, 1080}, {2.0, {0.5, 0.5}});
    EXPECT_EQ(FrameCompositor::placeInFrame({0.0, 0.5}, visible, {1920, 1080}), QPointF(0, 540));
    // The far edge is the frame's full size, 1920 and 1080, which is one past the last column and
    // row.
    EXPECT_EQ(FrameCompositor::placeInFrame({1.0, 1.0}, visible, {1920, 1080}), QPointF(1920, 1080));
    EXPECT_EQ(FrameCompositor::placeInFrame({0.5, 0.5}, visible, {1920, 1080}), QPointF(960, 540));
}

TEST(FrameCompositor, BuiltInArrowWhenTheSystemGivesNoCursor)
{
    CompositorConfig config = plainConfig();
    config.cursorEnabled = true;
    config.cursorMagnify = 1.0;
    FrameCompositor compositor;
    compositor.updateConfig(config);
    // The image is left unset, which is what makes the compositor fall back to its own arrow.
    CursorInput cursor;
    cursor.mouseNorm = {0.25, 0.25};
    const auto out = compositor.process(solid(200, 120, QColor(0, 0, 255)), {}, cursor, nullptr, std::nullopt);
    ASSERT_TRUE(out);
    // Black arrow body just inside its tip at (50, 30), 26 × 40 pixels at zoom 1.
    const QRect dark = boxOf(copyOf(out), [](QColor c) { return c.blue() < 60; });
    EXPECT_NEAR(dark.left(), 50, 1);
    EXPECT_NEAR(dark.top(), 30, 2);
    EXPECT_LE(dark.right(), 50 + 26);
    EXPECT_LE(dark.bottom(), 30 + 40);
}

TEST(FrameCompositor, RippleTiming)
{
    struct Row {
        double click;
        double now;
        std::optional<double> progress;
    };
    // A ripple lasts 0.45 s: a press at 10.0 seen at 10.225 is 0.225 / 0.45 = 0.5 of the way. A
    // press time of 0 stands for none at all, so it gives no progress even 0.1 s later.
    const std::vector<Row> rows{
        {0.0, 0.1, std::nullopt},                                                   // no press yet
        {10.0, 10.0, 0.0},           {10.0, 10.225, 0.5},       {10.0, 10.45, 1.0}, // still shown, at opacity 0
        {10.0, 10.46, std::nullopt}, {10.0, 9.9, std::nullopt},                     // a press after the frame
    };
    for (const Row& row : rows) {
        const auto progress = FrameCompositor::rippleProgress(row.click, row.now);
        // Whether there is a value is compared first and ends the test on a mismatch, so neither
        // optional is read while empty.
        ASSERT_EQ(progress.has_value(), row.progress.has_value()) << row.click << " " << row.now;
        if (progress) {
            EXPECT_NEAR(*progress, *row.progress, 1e-9);
        }
    }
    EXPECT_DOUBLE_EQ(CursorRenderer::rippleOpacity(1.0), 0.0);
    EXPECT_DOUBLE_EQ(CursorRenderer::rippleOpacity(0.0), 0.6);
    EXPECT_DOUBLE_EQ(CursorRenderer::rippleDiameter(1.0, 1.0), 100.0);
    // The diameter grows from 12 to 100 and is multiplied by the scale given second, so the start
    // at scale 2 is 24.
    EXPECT_DOUBLE_EQ(CursorRenderer::rippleDiameter(0.0, 2.0), 24.0);
}

TEST(FrameCompositor, WithTheCursorOffThereIsNeitherCursorNorRipple)
{
    const auto screen = solid(200, 120, QColor(0, 0, 255));
    CursorInput cursor;
    cursor.mouseNorm = {0.5, 0.5};
    cursor.lastClickNorm = {0.5, 0.5};
    cursor.lastClickUptime = 10.0;
    cursor.now = 10.1; // a fresh ripple

    FrameCompositor plain;
    plain.updateConfig(plainConfig());
    // The reference is the same screen with no cursor input at all, so any trace of a cursor or
    // ripple counts as a difference.
    const QImage expected = copyOf(plain.process(screen, {}, std::nullopt, nullptr, std::nullopt));

    // `drawnBefore`: the compositor first draws a frame with the cursor on, then takes the
    // row's settings (the cursor switched while recording).
    struct Row {
        const char* name;
        bool drawnBefore;
        bool cursorSetting;
        bool withInput;
        bool drawn;
    };
    for (const Row row :
         {Row{"setting off", false, false, true, false}, Row{"switched off while drawing", true, false, true, false},
          Row{"no input", false, true, false, false}, Row{"on", false, true, true, true},
          Row{"on for a second frame", true, true, true, true}}) {
        SCOPED_TRACE(row.name);
        CompositorConfig config = plainConfig();
        // The ripple is enabled in every row, so the rows with the cursor off also show that the
        // ripple goes with it.
        config.rippleEnabled = true;
        FrameCompositor compositor;
        if (row.drawnBefore) {
            config.cursorEnabled = true;
            compositor.updateConfig(config);
            // This frame lets the compositor prepare its cursor and ripple; the settings taken
            // next must still win over whatever it has kept.
            ASSERT_TRUE(compositor.process(screen, {}, cursor, nullptr, std::nullopt));
        }
        config.cursorEnabled = row.cursorSetting;
        compositor.updateConfig(config);
        const auto out = compositor.process(screen, {}, row.withInput ? std::optional(cursor) : std::nullopt, nullptr,
                                            std::nullopt);
        ASSERT_TRUE(out);
        // Only whether something was drawn matters here, so a single differing pixel is enough.
        EXPECT_EQ(copyOf(out) != expected, row.drawn);
    }
}

TEST(FrameCompositor, RippleIsDrawnAroundTheClickWhenOn)
{
    QImage invisible(1, 1, QImage::Format_ARGB32_Premultiplied);
    invisible.fill(Qt::transparent); // a cursor that shows nothing, so only the ripple draws
    CursorInput cursor;
    cursor.image = invisible;
    cursor.lastClickNorm = {0.5, 0.5};
    cursor.lastClickUptime = 10.0;
    // The frame has the same time as the press, so the ripple is at progress 0, where it is
    // smallest and has its highest opacity, 0.6.
    cursor.now = 10.0;
    const auto screen = solid(200, 200, QColor(0, 0, 0));
    for (bool ripple : {false, true}) {
        CompositorConfig config = plainConfig();
        config.cursorEnabled = true;
        config.rippleEnabled = ripple;
        FrameCompositor compositor;
        compositor.updateConfig(config);
        const QImage out = copyOf(compositor.process(screen, {}, cursor, nullptr, std::nullopt));
        // The screen is black and the cursor picture transparent, so a low limit on red is enough
        // to find the ring, blended edges included.
        const QRect lit = boxOf(out, [](QColor c) { return c.red() > 20; });
        if (!ripple) {
            EXPECT_TRUE(lit.isEmpty());
            continue;
        }
        // Progress 0 at zoom 1: a ring of diameter 12 centred on (100, 100).
        EXPECT_NEAR(lit.center().x(), 100, 1);
        EXPECT_NEAR(lit.center().y(), 100, 1);
        EXPECT_NEAR(lit.width(), 12 * 108.0 / 128.0 + 1, 2);
    }
}

TEST(FrameCompositor, WebcamGeometryOnAFullHdFrame)
{
    CompositorConfig config;
    config.cameraEnabled = true;
    const auto g = FrameCompositor::webcamGeometryFor({1920, 1080}, config);
    // The diameter is 0.2 of the short side, 1080, and the margin 0.03 of it. Across, the origin
    // is 1920 - 32.4 - 216 = 1671.6.
    EXPECT_NEAR(g.diameter, 216.0, 1e-9);
    EXPECT_NEAR(g.origin.x(), 1671.6, 1e-9);
    EXPECT_NEAR(g.origin.y(), 32.4, 1e-9);
    EXPECT_NEAR(g.borderWidth, 6.48, 1e-9);
    // Measured from the bottom left: the bubble's top row is 1080 - 32.4 - 216 = 831.6.
    EXPECT_EQ(g.bubbleRect, QRect(1672, 832, 216, 216));

    config.cameraEnabled = false;
    // A diameter of 0 is how the geometry says that there is no bubble.
    EXPECT_EQ(FrameCompositor::webcamGeometryFor({1920, 1080}, config).diameter, 0.0);
}

TEST(FrameCompositor, WebcamBubbleSitsInItsCornerWithItsShapeAndSize)
{
    const QSize frame(800, 600); // short side 600, margin 18
    const auto screen = solid(frame.width(), frame.height(), QColor(0, 0, 255));
    const auto camera = solid(320, 180, QColor(0, 255, 0));
    struct Row {
        WebcamCorner corner;
        WebcamShape shape;
        WebcamSize size;
        double diameter;
    };
    // The diameters are fractions of the short side, 600: 0.15 gives 90 for small, 0.2 gives 120
    // for medium and 0.28 gives 168 for large.
    const std::vector<Row> rows{
        {WebcamCorner::bottomTrailing, WebcamShape::circle, WebcamSize::medium, 120},
        {WebcamCorner::bottomLeading, WebcamShape::roundedRect, WebcamSize::small, 90},
        {WebcamCorner::topTrailing, WebcamShape::square, WebcamSize::large, 168},
        {WebcamCorner::topLeading, WebcamShape::circle, WebcamSize::large, 168},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << rawValue(row.corner).toStdString() << " "
                                        << rawValue(row.shape).toStdString() << " "
                                        << rawValue(row.size).toStdString());
        CompositorConfig config = plainConfig();
        config.cameraEnabled = true;
        config.cameraCorner = row.corner;
        config.cameraShape = row.shape;
        config.cameraSize = row.size;
        FrameCompositor compositor;
        compositor.updateConfig(config);
        const QImage out = copyOf(compositor.process(screen, {}, std::nullopt, camera, std::nullopt));
        const QRect green = boxOf(out, isGreen);
        const int d = static_cast<int>(row.diameter);
        EXPECT_NEAR(green.width(), d, 1);
        EXPECT_NEAR(green.height(), d, 1);

        const bool right = row.corner == WebcamCorner::bottomTrailing || row.corner == WebcamCorner::topTrailing;
        const bool bottom = row.corner == WebcamCorner::bottomTrailing || row.corner == WebcamCorner::bottomLeading;
        // QRect::right() is the last column inside the box, hence the extra 1 when the gap to the
        // frame's right edge is counted. The bottom edge works the same way.
        EXPECT_NEAR(right ? frame.width() - 1 - green.right() : green.left(), 18, 1);
        EXPECT_NEAR(bottom ? frame.height() - 1 - green.bottom() : green.top(), 18, 1);

        // The shape, read near the bubble's top-left corner.
        auto at = [&](double fx, double fy) {
            // Takes fractions of the diameter from the bubble's top-left corner, so the same
            // probes work for all three sizes.
            return QColor::fromRgba(out.pixel(green.left() + int(fx * d), green.top() + int(fy * d)));
        };
        EXPECT_TRUE(isGreen(at(0.5, 0.5)));
        // Two points on the diagonal tell the shapes apart. A circle meets the diagonal at about
        // 0.146 of the diameter, so 0.12 is still outside it but inside a rounded rectangle, and
        // 0.04 is inside the square alone.
        EXPECT_EQ(isGreen(at(0.04, 0.04)), row.shape == WebcamShape::square);
        EXPECT_EQ(isGreen(at(0.12, 0.12)), row.shape != WebcamShape::circle);
        // The white border just outside the bubble's left side.
        EXPECT_TRUE(isWhite(QColor::fromRgba(out.pixel(green.left() - 2, green.center().y()))));
    }
}

// The scaled webcam picture is kept while the same webcam frame comes again; every new frame
// shows, also one that goes back to an earlier buffer.
TEST(FrameCompositor, WebcamBubbleFollowsEachNewWebcamFrame)
{
    const auto screen = solid(400, 300, QColor(0, 0, 255));
    const auto green = solid(64, 48, QColor(0, 255, 0));
    const auto red = solid(64, 48, QColor(255, 0, 0));
    CompositorConfig config = plainConfig();
    config.cameraEnabled = true;
    FrameCompositor compositor;
    compositor.updateConfig(config);
    const QPoint middle = compositor.webcamGeometryFor({400, 300}, config).bubbleRect.center();
    // The order matters: green twice lets the scaled picture be reused, red replaces it, and the
    // same green buffer then returns. A compositor that did not scale again at that point would
    // still show red.
    for (const auto& camera : {green, green, red, green, red, red}) {
        const QImage out = copyOf(compositor.process(screen, {}, std::nullopt, camera, std::nullopt));
        const QColor shown = QColor::fromRgba(out.pixel(middle));
        // This compares the buffers by identity, not by their pixels, to find which colour was
        // sent in.
        EXPECT_TRUE(camera == green ? isGreen(shown) : isRed(shown)) << qPrintable(shown.name());
    }
}

// A busy webcam picture (every channel of every pixel its own value, a little of it wider
// than high) shows in the bubble as its centred square scaled to the bubble, each channel
// scaled by the shape's coverage, laid over the border as QPainter lays an image: channel
// order, the alpha and every coverage along the rim hold, whatever path the cut takes.
TEST(FrameCompositor, WebcamBubbleIsTheScaledPictureCutToTheShape)
{
    const auto screen = rampScreen(640, 360);
    auto camera = PixelBuffer::allocate(203, 150);
    // A fixed start makes the picture the same on every run, so a mismatch can be reproduced.
    uint32_t state = 12345;
    for (int y = 0; y < camera->height(); ++y) {
        uint8_t* px = camera->row(y);
        for (int x = 0; x < camera->width(); ++x, px += 4) {
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top byte is taken because the low bits of such a generator repeat after
                // short cycles.
                px[c] = static_cast<uint8_t>(state >> 24);
            }
            px[3] = 255;
        }
    }
    for (const WebcamShape shape : {WebcamShape::circle, WebcamShape::roundedRect}) {
        SCOPED_TRACE(static_cast<int>(shape));
        CompositorConfig config = plainConfig();
        config.cameraEnabled = true;
        config.cameraShape = shape;
        config.cameraSize = WebcamSize::large;
        FrameCompositor compositor;
        compositor.updateConfig(config);
        const QImage out = copyOf(compositor.process(screen, {}, std::nullopt, camera, std::nullopt));

        const auto geometry = FrameCompositor::webcamGeometryFor(QSize(640, 360), config);
        // The shape's alpha is the coverage of each pixel. The picture's colours replace the
        // shape's own below, and the alpha stays.
        QImage bubble = FrameCompositor::makeShape(geometry.diameter, shape);
        ASSERT_FALSE(bubble.isNull());
        const int n = bubble.width();
        QImage scaled(n, n, QImage::Format_ARGB32_Premultiplied);
        const int side = camera->height();
        // The middle square has the camera's height as its side: (203 - 150) / 2 = 26 columns are
        // left out on the left and 27 on the right.
        const int left = (camera->width() - side) / 2;
        // The view starts 26 pixels into the row but keeps the full row's stride, so each step
        // down lands on the same column of the next camera row.
        ImageScaling::scale({camera->row(0) + left * 4, side, side, camera->stride()},
                            {scaled.bits(), n, n, static_cast<int>(scaled.bytesPerLine())});
        for (int y = 0; y < n; ++y) {
            auto* px = reinterpret_cast<QRgb*>(bubble.scanLine(y));
            const auto* picture = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
            for (int x = 0; x < n; ++x) {
                const int m = qAlpha(px[x]);
                // Adding 127 before the division by 255 rounds to the nearest value: 200 at
                // coverage 128 is 25727 / 255 = 100. Rounding down instead would make some
                // channels one too small, and the comparison is exact.
                const auto cut = [m](int c) { return (c * m + 127) / 255; };
                // The channels are already multiplied by the coverage and stored as they are,
                // which is what the premultiplied format expects.
                px[x] = qRgba(cut(qRed(picture[x])), cut(qGreen(picture[x])), cut(qBlue(picture[x])), m);
            }
        }
        QImage expected = copyOf(screen);
        {
            // The block ends the painter before the picture is read.
            QPainter painter(&expected);
            // The border is a full shape, wider by its width on both sides, and is drawn first.
            // The bubble then covers its middle and leaves the rim showing, also through the
            // bubble's partly covered edge.
            painter.drawImage(geometry.borderRect.topLeft(),
                              FrameCompositor::makeShape(geometry.diameter + 2.0 * geometry.borderWidth, shape));
            painter.drawImage(geometry.bubbleRect.topLeft(), bubble);
        }
        int mismatches = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (out.pixel(x, y) != expected.pixel(x, y) && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << out.pixel(x, y) << " against "
                                  << expected.pixel(x, y);
        EXPECT_EQ(mismatches, 0);
    }
}

// A white camera frame (720p, reduced about 3.3 times into the bubble) shows pure white inside
// the bubble: scaling does not darken it.
TEST(FrameCompositor, WhiteWebcamFrameStaysWhiteInTheBubble)
{
    const auto screen = solid(1920, 1080, QColor(0, 0, 255));
    const auto camera = solid(1280, 720, QColor(255, 255, 255));
    for (const WebcamShape shape : {WebcamShape::circle, WebcamShape::square}) {
        CompositorConfig config = plainConfig();
        config.cameraEnabled = true;
        config.cameraShape = shape;
        FrameCompositor compositor;
        compositor.updateConfig(config);
        const QImage out = copyOf(compositor.process(screen, {}, std::nullopt, camera, std::nullopt));
        // Read from the compositor itself after process(), so the area checked is the one used for
        // this frame.
        const QRect bubble = compositor.webcamGeometry().bubbleRect;
        // With a tiny or empty bubble the loops below would check next to nothing and pass.
        ASSERT_GT(bubble.width(), 100);
        // Every pixel a little inside the bubble's edge, where the mask is fully on.
        const QPointF centre = QRectF(bubble).center();
        // Two pixels short of the radius: for the 216 pixel bubble the check reaches 106 pixels
        // from the centre and stays clear of the soft edge.
        const double inner = bubble.width() / 2.0 - 2.0;
        int notWhite = 0;
        for (int y = bubble.top(); y <= bubble.bottom(); ++y)
            for (int x = bubble.left(); x <= bubble.right(); ++x) {
                // Distances are measured from the pixel's middle, hence the 0.5. The centre comes
                // from a QRectF, because QRect::center() rounds to a whole pixel.
                const QPointF d = QPointF(x + 0.5, y + 0.5) - centre;
                // The larger of the two distances describes a square and the straight distance a
                // circle, so each shape is tested nearly up to its own edge.
                const bool inside = shape == WebcamShape::square ? std::max(std::abs(d.x()), std::abs(d.y())) < inner
                                                                 : std::hypot(d.x(), d.y()) < inner;
                if (inside && out.pixel(x, y) != qRgba(255, 255, 255, 255) && ++notWhite <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << qPrintable(QColor(out.pixel(x, y)).name());
            }
        EXPECT_EQ(notWhite, 0);
    }
}

namespace {

// Opaque noise: every blend shows in the bytes.
PixelBufferRef noiseScreen(int width, int height, unsigned seed)
{
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        auto* px = reinterpret_cast<uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The shift drops the lowest eight bits, which repeat soonest, and leaves 24 bits for
            // the three colours. The alpha is then set to 255.
            px[x] = (seed >> 8) | 0xff000000u;
        }
    }
    return buffer;
}

// The normalised screen position that lands on output pixel `p`.
QPointF normFor(QPointF p, const QRectF& visible, QSize frame)
{
    // This undoes placeInFrame for points inside the crop. With a crop from 480, 960 wide, on a
    // 1920 wide frame, output column 960 is (480 + 480) / 1920 = 0.5. Tests can thus name a place
    // in output pixels whatever the zoom.
    return {(visible.left() + p.x() / frame.width() * visible.width()) / frame.width(),
            (visible.top() + p.y() / frame.height() * visible.height()) / frame.height()};
}

// A frame drawn one whole layer after another: the zoomed screen, then QPainter draws the
// ripple, the cursor, the webcam border and the bubble over the frame, then the pill. The
// webcam frame is flat `cameraColour`, so its bubble is that colour cut to the shape's
// coverage.
QImage drawnLayerByLayer(const PixelBufferRef& screen, const ZoomTransform& transform, const CursorInput& cursor,
                         QRgb cameraColour, const KeystrokeDisplay& keystroke, const CompositorConfig& config)
{
    const QSize size(screen->width(), screen->height());
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    const QRectF visible = FrameCompositor::visibleRect(size, transform);
    // The screen comes from the project's own scaler, not from QPainter, so the comparison
    // concerns the layers and not two ways of scaling.
    ImageScaling::cropScaleBilinear(
        {screen->data(), size.width(), size.height(), screen->stride()},
        {visible.x(), visible.y(), visible.width(), visible.height()},
        {frame.bits(), size.width(), size.height(), static_cast<int>(frame.bytesPerLine())});
    // The scale is taken from the crop rather than from the transform, so it follows any clamping:
    // a 640 wide frame at zoom 1.3 shows 492.3 columns, which gives 1.3 again.
    const double drawScale = size.width() / visible.width();
    {
        // The block ends this painter before the pill renderer gets the frame, as Qt allows only
        // one active painter on a paint device.
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        CursorRenderer renderer;
        // The order of the layers is part of the result: the ripple lies under the cursor, the
        // webcam covers both, and the pill comes last.
        if (const auto progress = FrameCompositor::rippleProgress(cursor.lastClickUptime, cursor.now))
            renderer.compositeRipple(painter, FrameCompositor::placeInFrame(cursor.lastClickNorm, visible, size),
                                     *progress, drawScale);
        const double k = drawScale * config.cursorMagnify;
        const QPointF pointer = FrameCompositor::placeInFrame(cursor.mouseNorm, visible, size);
        const QImage& arrow = renderer.arrowImage();
        // The arrow's top-left corner is put on the pointer without an offset, as its tip is its
        // hot spot.
        painter.drawImage(QRectF(pointer, QSizeF(arrow.width() * k, arrow.height() * k)), arrow);

        const auto geometry = FrameCompositor::webcamGeometryFor(size, config);
        painter.drawImage(
            geometry.borderRect.topLeft(),
            FrameCompositor::makeShape(geometry.diameter + 2.0 * geometry.borderWidth, config.cameraShape));
        QImage bubble = FrameCompositor::makeShape(geometry.diameter, config.cameraShape);
        for (int y = 0; y < bubble.height(); ++y) {
            auto* px = reinterpret_cast<QRgb*>(bubble.scanLine(y));
            for (int x = 0; x < bubble.width(); ++x) {
                const int m = qAlpha(px[x]);
                const auto cut = [m](int c) { return (c * m + 127) / 255; };
                // A flat colour stays the same when scaled, so the bubble can be computed from the
                // coverage alone, with the same rounding as the compositor's cut.
                px[x] = qRgba(cut(qRed(cameraColour)), cut(qGreen(cameraColour)), cut(qBlue(cameraColour)), m);
            }
        }
        painter.drawImage(geometry.bubbleRect.topLeft(), bubble);
    }
    KeystrokeRenderer().render(frame, keystroke);
    return frame;
}

} // namespace

// The frame is made in one pass, each layer blended over a row while it is made; the bytes
// are those of drawing each layer over the whole frame in turn, also where the layers cross
// each other and the frame's edges: the cursor on the bubble's rim, the ripple cut by a corner,
// the cursor on the pill.
TEST(FrameCompositor, OnePassGivesTheBytesOfDrawingLayerAfterLayer)
{
    const QSize size(640, 360);
    const auto screen = noiseScreen(size.width(), size.height(), 11);
    const QRgb cameraColour = qRgb(40, 200, 90);
    const auto camera = solid(320, 180, QColor(cameraColour));
    struct Case {
        const char* name;
        ZoomTransform transform;
        WebcamCorner corner;
        WebcamShape shape;
        QPointF pointer; // output pixels; nullopt-like (-1): on the bubble's left rim
        QPointF click;   // output pixels
        double opacity;
    };
    // Together the cases put each crossing to the test. In the second the press is 4 pixels from
    // the left and bottom edges, less than even the smallest ripple's radius of 6, so the corner
    // surely cuts it.
    const std::vector<Case> cases{
        {"cursor on the bubble's rim",
         {1.3, {0.61, 0.57}},
         WebcamCorner::bottomTrailing,
         WebcamShape::circle,
         {-1.0, -1.0},
         {-1.0, -1.0},
         0.7},
        {"ripple cut by the corner, cursor on the pill",
         {1.45, {0.3, 0.4}},
         WebcamCorner::topLeading,
         WebcamShape::roundedRect,
         {300.0, 322.0},
         {4.0, 356.0},
         1.0},
        {"unzoomed, cursor past the right edge",
         {1.0, {0.5, 0.5}},
         WebcamCorner::bottomLeading,
         WebcamShape::square,
         {634.5, 100.25},
         {630.0, 90.0},
         0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompositorConfig config = test::everyLayer(c.corner, c.shape);
        const QRectF visible = FrameCompositor::visibleRect(size, c.transform);
        const QRect bubble = FrameCompositor::webcamGeometryFor(size, config).bubbleRect;
        // The odd fractions put the cursor between pixels, so its picture has to be resampled in
        // the same way on both sides.
        const QPointF rim(bubble.left() + 0.3, bubble.center().y() + 0.6);
        CursorInput cursor;
        // A negative x chooses the rim, which depends on the corner and so is not known in the
        // table. The press then lies 10 pixels left of it and 5 above.
        cursor.mouseNorm = normFor(c.pointer.x() < 0 ? rim : c.pointer, visible, size);
        cursor.lastClickNorm = normFor(c.click.x() < 0 ? rim - QPointF(10.0, 5.0) : c.click, visible, size);
        cursor.now = 50.0;
        // A press 0.1 s old is partway through the ripple's 0.45 s, so the ripple is neither at
        // its start nor faded out.
        cursor.lastClickUptime = 49.9;
        const KeystrokeDisplay pill{QStringLiteral("Ctrl+Alt+Q"), c.opacity};

        FrameCompositor compositor;
        compositor.updateConfig(config);
        const QImage onePass = copyOf(compositor.process(screen, c.transform, cursor, camera, pill));
        const QImage expected = drawnLayerByLayer(screen, c.transform, cursor, cameraColour, pill, config);
        // All differing pixels are counted but only the first five reported, which keeps a broadly
        // wrong frame from flooding the log.
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (onePass.pixel(x, y) != expected.pixel(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << onePass.pixel(x, y)
                                  << " instead of " << expected.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// Every alpha of a layer over every value of the frame: a 256 × 256 cursor picture whose
// alpha is its column (black, and red at half its alpha) over a screen whose value is its
// row blends exactly as QPainter blends it.
TEST(FrameCompositor, LayersBlendWithQPaintersRounding)
{
    auto screen = PixelBuffer::allocate(256, 256);
    for (int y = 0; y < 256; ++y) {
        auto* px = reinterpret_cast<QRgb*>(screen->row(y));
        for (int x = 0; x < 256; ++x)
            px[x] = qRgba(y, 255 - y, y, 255);
    }
    QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y) {
        auto* px = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < 256; ++x)
            px[x] = qRgba(y % 2 ? x / 2 : 0, 0, 0, x);
    }
    CompositorConfig config = plainConfig();
    config.cursorEnabled = true;
    config.rippleEnabled = false;
    // With no zoom and magnification 1 the picture lands pixel on pixel, so each column keeps its
    // exact alpha and differences come from blending alone.
    config.cursorMagnify = 1.0;
    FrameCompositor compositor;
    compositor.updateConfig(config);
    CursorInput cursor;
    cursor.mouseNorm = {0.0, 0.0};
    cursor.image = picture;
    const QImage out = copyOf(compositor.process(screen, {}, cursor, nullptr, std::nullopt));

    QImage expected = copyOf(screen);
    {
        QPainter painter(&expected);
        // The same hint as in the layer-by-layer drawing, so that the reference takes QPainter's
        // route for smooth pictures.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0.0, 0.0, 256.0, 256.0), picture);
    }
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (out.pixel(x, y) != expected.pixel(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << out.pixel(x, y) << " instead of "
                              << expected.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(FrameCompositor, NoWebcamWithoutBufferOrWhenOff)
{
    const auto screen = solid(400, 300, QColor(0, 0, 255));
    const auto camera = solid(64, 48, QColor(0, 255, 0));
    CompositorConfig on = plainConfig();
    on.cameraEnabled = true;
    FrameCompositor compositor;
    // The first frame has the webcam on but no buffer for it, and the second has a buffer but the
    // setting off. Either alone must keep the bubble out.
    compositor.updateConfig(on);
    EXPECT_TRUE(boxOf(copyOf(compositor.process(screen, {}, std::nullopt, nullptr, std::nullopt)), isGreen).isEmpty());
    compositor.updateConfig(plainConfig());
    EXPECT_TRUE(boxOf(copyOf(compositor.process(screen, {}, std::nullopt, camera, std::nullopt)), isGreen).isEmpty());
}

TEST(FrameCompositor, KeystrokePillSitsCentredNearTheBottom)
{
    const QSize frame(640, 360);
    const auto screen = solid(frame.width(), frame.height(), QColor(0, 0, 255));
    const KeystrokeDisplay display{QStringLiteral("Ctrl+C"), 1.0};

    CompositorConfig config = plainConfig();
    FrameCompositor off;
    off.updateConfig(config);
    // The text is passed in while the setting is off, so it is the setting that keeps the pill
    // away, and the screen must come out unchanged.
    const QImage plain = copyOf(off.process(screen, {}, std::nullopt, nullptr, display));
    EXPECT_EQ(plain, copyOf(screen));

    config.keystrokesEnabled = true;
    FrameCompositor compositor;
    compositor.updateConfig(config);
    const QImage out = copyOf(compositor.process(screen, {}, std::nullopt, nullptr, display));
    // The screen has full blue, so a lower blue marks the pill. The limit of 240 is close to 255
    // so that its faint edge counts towards the box.
    const QRect pill = boxOf(out, [](QColor c) { return c.blue() < 240; });
    ASSERT_FALSE(pill.isEmpty());
    // Centred, with its bottom edge 0.05 × 360 = 18 pixels above the frame's bottom.
    EXPECT_NEAR(pill.center().x(), 320, 1.5);
    EXPECT_NEAR(frame.height() - 1 - pill.bottom(), 18, 1);
    // The expected size comes from the pill's own picture for a 360 pixel high frame, so the test
    // does not depend on the fonts installed.
    const QImage image = KeystrokeRenderer().image(display.text, 360);
    EXPECT_NEAR(pill.width(), image.width(), 2);
    EXPECT_NEAR(pill.height(), image.height(), 2);
}

TEST(FrameCompositor, PoolSkipsTheFrameWhileSixBuffersAreOut)
{
    FrameCompositor compositor;
    compositor.updateConfig(plainConfig());
    const auto screen = rampScreen(60, 40);
    // Holding the references keeps the buffers from going back to the pool, as a slow consumer of
    // the frames would.
    std::vector<PixelBufferRef> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(compositor.process(screen, {}, std::nullopt, nullptr, std::nullopt));
        ASSERT_TRUE(held.back());
    }
    EXPECT_EQ(compositor.buffersInUse(), 6);
    // The seventh request gives no frame instead of a new buffer, so memory stays bounded; callers
    // have to expect an empty result.
    EXPECT_FALSE(compositor.process(screen, {}, std::nullopt, nullptr, std::nullopt));
    // Dropping one reference is all it takes to return a buffer, and the next frame succeeds at
    // once.
    held.pop_back();
    EXPECT_TRUE(compositor.process(screen, {}, std::nullopt, nullptr, std::nullopt));
}

TEST(FrameCompositor, NewFrameSizeMakesANewPoolAndNewWebcamShapes)
{
    CompositorConfig config = plainConfig();
    config.cameraEnabled = true;
    FrameCompositor compositor;
    compositor.updateConfig(config);
    const auto first = compositor.process(rampScreen(60, 40), {}, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(compositor.poolSize(), QSize(60, 40));
    // The short side is 40, so the diameter is 0.2 × 40 = 8; after the change it is 0.2 × 300 =
    // 60. The geometry follows the screen's size even though no webcam frame is given.
    EXPECT_NEAR(compositor.webcamGeometry().diameter, 8.0, 1e-9);
    const auto second = compositor.process(solid(400, 300, Qt::blue), {}, std::nullopt, nullptr, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(compositor.poolSize(), QSize(400, 300));
    EXPECT_EQ(second->width(), 400);
    EXPECT_NEAR(compositor.webcamGeometry().diameter, 60.0, 1e-9);
    EXPECT_EQ(first->width(), 60); // a buffer of the old pool stays usable
}

TEST(FrameCompositor, NoScreenBufferGivesNoFrame)
{
    FrameCompositor compositor;
    // A missing screen gives an empty result even before any configuration has been set.
    EXPECT_FALSE(compositor.process(nullptr, {}, std::nullopt, nullptr, std::nullopt));
}
