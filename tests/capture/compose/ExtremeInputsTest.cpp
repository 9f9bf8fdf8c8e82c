// The zoom engine, the frame compositor and the scaler given inputs no recording should
// produce: numbers that are not numbers, infinities, huge and negative values, rectangles far
// outside the frame. Each must stay inside its buffers (this file also runs under the address
// and undefined-behaviour sanitizers) and hand on something drawable.
#include "ComposeFixtures.h"
#include "capture/FrameCompositor.h"
#include "capture/ZoomEngine.h"
#include "platform/ImageScaling.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <QImage>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace vantrel;
using vantrel::test::copyOf;
using vantrel::test::rampScreen;
using Kind = MouseSample::Kind;

namespace {

// Comparisons with this value are false, even against itself, so a clamp written with plain
// comparisons can let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool isFinite(const ZoomTransform& t)
{
    return std::isfinite(t.zoom) && std::isfinite(t.center.x()) && std::isfinite(t.center.y());
}

// A transform the compositor can draw: zoom at least 1, the visible part inside the area.
void expectDrawable(const ZoomTransform& t)
{
    // The finite check comes first and ends the helper on failure. It ends only the helper, not
    // the calling test, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(isFinite(t)) << t.zoom << " (" << t.center.x() << ", " << t.center.y() << ")";
    EXPECT_GE(t.zoom, 1.0);
    // Half the visible part's size as a fraction of the screen. At zoom 2 it is 0.25, so the
    // centre may lie between 0.25 and 0.75; at zoom 1 it is 0.5 and only the middle remains. The
    // 1e-12 allows for rounding in the division.
    const double half = 0.5 / t.zoom;
    EXPECT_GE(t.center.x(), half - 1e-12);
    EXPECT_LE(t.center.x(), 1.0 - half + 1e-12);
    EXPECT_GE(t.center.y(), half - 1e-12);
    EXPECT_LE(t.center.y(), 1.0 - half + 1e-12);
}

} // namespace

// The stored tuning that crashed every recording: a pan spring of 1000 per second or more
// swung the centre to infinity and then to NaN within a few frames of the first click.
TEST(ExtremeZoomEngine, TuningOutsideItsRangeNeverGivesAnUndrawableTransform)
{
    // A pointer to member lets one loop write any of the tuning fields, while the name is kept for
    // the trace.
    struct Row {
        const char* field;
        double ZoomConfig::*member;
    };
    const Row rows[] = {
        {"zoomFactor", &ZoomConfig::zoomFactor},       {"inactivityTimeout", &ZoomConfig::inactivityTimeout},
        {"moveThreshold", &ZoomConfig::moveThreshold}, {"centerDeadzone", &ZoomConfig::centerDeadzone},
        {"zoomOmega", &ZoomConfig::zoomOmega},         {"panOmega", &ZoomConfig::panOmega}};
    for (const Row& row : rows) {
        for (const double value : {0.0, -1.0, 1000.0, 1e4, 1e9, -1e9, kNaN, kInf, -kInf}) {
            SCOPED_TRACE(testing::Message() << row.field << " = " << value);
            // Each run starts from the default tuning and changes a single field, so a failure
            // points at that field and value.
            ZoomConfig config;
            config.*row.member = value;
            ZoomEngine engine(config);
            engine.reset(10.0);
            // Clicks in the corners and moves between them, at 60 frames a second for 4 s.
            double t = 10.0;
            // The time advances in steps of 1/60 s from the same 10.0 that reset() was given, so
            // the first update comes with no time elapsed.
            for (int frame = 0; frame < 240; ++frame, t += 1.0 / 60.0) {
                // Presses come on frames 0, 40, 80 and so on, with x alternating between 0.95 and
                // 0.05. The aim jumps across the screen every two thirds of a second, which keeps
                // the springs swinging.
                if (frame % 40 == 0)
                    engine.registerMouse(Kind::leftDown, QPointF(frame % 80 == 0 ? 0.95 : 0.05, 0.9), t);
                if (frame % 7 == 0)
                    engine.registerMouse(Kind::move, QPointF(0.1 + 0.003 * frame, 0.2), t);
                const ZoomTransform transform = engine.update(t);
                // Every frame is checked, not just the last, since a centre may leave its range
                // for a moment and come back. The first bad frame ends the test.
                ASSERT_NO_FATAL_FAILURE(expectDrawable(transform)) << "frame " << frame;
            }
        }
    }
}

TEST(ExtremeZoomEngine, SamplesAndTimesThatAreNotNumbersChangeNothingDrawable)
{
    ZoomEngine engine;
    engine.reset(1.0);
    engine.registerMouse(Kind::leftDown, QPointF(0.8, 0.8), 1.0);
    // Half a second of ordinary frames brings the engine into a zoom towards (0.8, 0.8) before the
    // bad input starts.
    for (int i = 1; i <= 30; ++i)
        engine.update(1.0 + i / 60.0);
    const ZoomTransform before = engine.update(1.5);

    // Places that are not numbers are dropped; the press at (0.8, 0.8) stays the aim.
    for (const QPointF bad : {QPointF(kNaN, 0.5), QPointF(0.5, kNaN), QPointF(kInf, -kInf), QPointF(kNaN, kNaN)}) {
        engine.registerMouse(Kind::leftDown, bad, 1.5);
        engine.registerMouse(Kind::move, bad, 1.5);
    }
    // Here the place is valid and only the time is not a number. It lies on the left, so an engine
    // that took it as the new aim would drift away from the right-hand side checked below.
    engine.registerMouse(Kind::leftDown, QPointF(0.2, 0.2), kNaN);
    // Huge places are clamped to the area's edge.
    engine.registerMouse(Kind::move, QPointF(1e300, -1e300), 1.5);

    // Updates at times that are not numbers advance by one frame and keep the clock.
    for (const double bad : {kNaN, kInf, -kInf, kNaN}) {
        // The result is checked after each bad time, because one NaN stored in the clock or a
        // spring would spread to every later frame.
        const ZoomTransform t = engine.update(bad);
        ASSERT_NO_FATAL_FAILURE(expectDrawable(t));
    }
    // An ordinary time follows the bad ones; if the clock had taken over one of them, this step
    // would have no usable length.
    const ZoomTransform after = engine.update(1.6);
    ASSERT_NO_FATAL_FAILURE(expectDrawable(after));
    // Still zoomed in on the right-hand side, where the last press that was a place aimed.
    EXPECT_GT(after.zoom, 1.0);
    // The earlier centre is checked as well, so the later check is known to start from a view that
    // was already on the right.
    EXPECT_GT(before.center.x(), 0.5);
    EXPECT_GT(after.center.x(), 0.5);

    // After a reset with an unusable time the engine still has to start over: the next update
    // gives exactly the default transform, with nothing left of the earlier zoom.
    engine.reset(kNaN);
    EXPECT_EQ(engine.update(0.0), ZoomTransform{});
}

TEST(ExtremeFrameCompositor, ATransformThatIsNotANumberShowsTheWholeScreen)
{
    const PixelBufferRef screen = rampScreen(64, 48);
    FrameCompositor compositor;
    // The lambda is called on the spot to pass a configuration with one changed field. No cursor
    // is wanted here, as only the screen's own pixels are compared.
    compositor.updateConfig([] {
        CompositorConfig c;
        c.cursorEnabled = false;
        return c;
    }());
    // The reference comes from the same compositor with the default transform, so only the
    // transform differs between the pictures compared.
    const QImage whole = copyOf(compositor.process(screen, ZoomTransform{}, std::nullopt, nullptr, std::nullopt));
    ASSERT_FALSE(whole.isNull());

    for (const ZoomTransform bad :
         {ZoomTransform{kNaN, {0.5, 0.5}}, ZoomTransform{kInf, {0.5, 0.5}}, ZoomTransform{-kInf, {0.5, 0.5}},
          ZoomTransform{2.0, {kNaN, 0.5}}, ZoomTransform{2.0, {0.5, kInf}}, ZoomTransform{kNaN, {kNaN, kNaN}}}) {
        SCOPED_TRACE(testing::Message() << bad.zoom << " (" << bad.center.x() << ", " << bad.center.y() << ")");
        // The crop is checked apart from the picture, which tells a wrong rectangle from a wrong
        // drawing of a right one.
        const QRectF visible = FrameCompositor::visibleRect(QSize(64, 48), bad);
        EXPECT_EQ(visible, QRectF(0, 0, 64, 48));
        const PixelBufferRef out = compositor.process(screen, bad, std::nullopt, nullptr, std::nullopt);
        ASSERT_TRUE(out);
        EXPECT_EQ(copyOf(out), whole);
    }
}

TEST(ExtremeFrameCompositor, TheCropStaysInsideTheFrameWhateverTheTransform)
{
    const QSize frame(64, 48);
    const PixelBufferRef screen = rampScreen(frame.width(), frame.height());
    FrameCompositor compositor;
    // The list covers zooms of zero and below, zooms so large that the crop nearly vanishes, and
    // centres far outside 0 to 1. All values are finite; the test above takes the others.
    for (const ZoomTransform t :
         {ZoomTransform{0.0, {0.5, 0.5}}, ZoomTransform{-1.0, {0.5, 0.5}}, ZoomTransform{-1e9, {0.1, 0.1}},
          ZoomTransform{1e9, {0.5, 0.5}}, ZoomTransform{1e300, {0.9, 0.1}}, ZoomTransform{2.0, {1e9, -1e9}},
          ZoomTransform{2.0, {-1.0, 2.0}}, ZoomTransform{4.0, {1e308, 1e308}}}) {
        SCOPED_TRACE(testing::Message() << t.zoom << " (" << t.center.x() << ", " << t.center.y() << ")");
        const QRectF visible = FrameCompositor::visibleRect(frame, t);
        // The size must stay above zero because layers are scaled by the frame's width over the
        // crop's width, and a crop of width 0 would make that scale infinite.
        EXPECT_GT(visible.width(), 0.0);
        EXPECT_GT(visible.height(), 0.0);
        EXPECT_GE(visible.left(), 0.0);
        EXPECT_GE(visible.top(), 0.0);
        EXPECT_LE(visible.right(), frame.width() + 1e-9);
        EXPECT_LE(visible.bottom(), frame.height() + 1e-9);
        CursorInput cursor;
        cursor.mouseNorm = {0.7, 0.3};
        cursor.lastClickNorm = {0.7, 0.3};
        // A press 0.1 s before the frame keeps the ripple visible, so it too is drawn at the scale
        // each transform leads to.
        cursor.lastClickUptime = 1.0;
        cursor.now = 1.1;
        EXPECT_TRUE(compositor.process(screen, t, cursor, nullptr, std::nullopt));
    }
}

TEST(ExtremeFrameCompositor, CursorWebcamAndPillInputsOutsideTheirRangesDrawInsideTheFrame)
{
    const PixelBufferRef screen = rampScreen(96, 64);
    const PixelBufferRef camera = rampScreen(40, 30);
    QImage cursorImage(12, 16, QImage::Format_ARGB32_Premultiplied);
    cursorImage.fill(Qt::red);

    struct Row {
        const char* what;
        CursorInput cursor;
        double magnify;
        double margin;
        double pillOpacity;
    };
    const auto cursor = [&](QPointF mouse, QPointF click, double clickUptime, double now, QPointF hotSpot) {
        CursorInput c;
        c.mouseNorm = mouse;
        c.lastClickNorm = click;
        c.lastClickUptime = clickUptime;
        c.now = now;
        c.image = cursorImage;
        c.hotSpotPx = hotSpot;
        return c;
    };
    const QPointF mid(0.5, 0.5);
    // The ordinary values are magnification 1.4, margin 0.03 and opacity 1.0, with a press 0.1 s
    // old. Each row replaces one kind of input, so its label names the cause of a failure.
    const Row rows[] = {
        {"pointer not a number", cursor({kNaN, kNaN}, mid, 1.0, 1.1, {0, 0}), 1.4, 0.03, 1.0},
        {"pointer infinite", cursor({kInf, -kInf}, {-kInf, kInf}, 1.0, 1.1, {0, 0}), 1.4, 0.03, 1.0},
        {"pointer huge", cursor({1e300, -1e300}, {1e300, 1e300}, 1.0, 1.1, {0, 0}), 1.4, 0.03, 1.0},
        {"click time not a number", cursor(mid, mid, kNaN, 1.1, {0, 0}), 1.4, 0.03, 1.0},
        {"frame time not a number", cursor(mid, mid, 1.0, kNaN, {0, 0}), 1.4, 0.03, 1.0},
        {"click time infinite", cursor(mid, mid, kInf, kInf, {0, 0}), 1.4, 0.03, 1.0},
        {"hot spot not a number", cursor(mid, mid, 1.0, 1.1, {kNaN, kNaN}), 1.4, 0.03, 1.0},
        {"hot spot huge", cursor(mid, mid, 1.0, 1.1, {1e308, -1e308}), 1.4, 0.03, 1.0},
        {"magnification huge", cursor(mid, mid, 1.0, 1.1, {2, 3}), 1e9, 0.03, 1.0},
        {"magnification negative", cursor(mid, mid, 1.0, 1.1, {2, 3}), -5.0, 0.03, 1.0},
        {"magnification not a number", cursor(mid, mid, 1.0, 1.1, {2, 3}), kNaN, 0.03, 1.0},
        {"webcam margin huge", cursor(mid, mid, 1.0, 1.1, {2, 3}), 1.4, 1e9, 1.0},
        {"webcam margin negative", cursor(mid, mid, 1.0, 1.1, {2, 3}), 1.4, -1e9, 1.0},
        {"webcam margin not a number", cursor(mid, mid, 1.0, 1.1, {2, 3}), 1.4, kNaN, 1.0},
        {"pill opacity not a number", cursor(mid, mid, 1.0, 1.1, {2, 3}), 1.4, 0.03, kNaN},
        {"pill opacity huge", cursor(mid, mid, 1.0, 1.1, {2, 3}), 1.4, 0.03, 1e300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CompositorConfig config = test::everyLayer();
        config.cursorMagnify = row.magnify;
        config.cameraMarginFraction = row.margin;
        // Two opposite corners, because a margin moves the bubble right and down from one and left
        // and up from the other; a huge or negative margin would leave the frame on different
        // sides.
        for (const WebcamCorner corner : {WebcamCorner::topLeading, WebcamCorner::bottomTrailing}) {
            config.cameraCorner = corner;
            const FrameCompositor::WebcamGeometry geometry = FrameCompositor::webcamGeometryFor(QSize(96, 64), config);
            // QRect::contains is false for a null rectangle, so this also demands that a bubble
            // exists, not merely that nothing sticks out.
            EXPECT_TRUE(QRect(0, 0, 96, 64).contains(geometry.bubbleRect))
                << geometry.bubbleRect.x() << "," << geometry.bubbleRect.y();
            FrameCompositor compositor;
            compositor.updateConfig(config);
            // Zoom 1 and zoom 2 give the layers different scales. The check asks only for a frame;
            // what it shows under such input is left open.
            for (const ZoomTransform t : {ZoomTransform{}, ZoomTransform{2.0, {0.3, 0.7}}})
                EXPECT_TRUE(compositor.process(screen, t, row.cursor, camera,
                                               KeystrokeDisplay{QStringLiteral("⌘K"), row.pillOpacity}));
        }
    }
}

TEST(ExtremeFrameCompositor, ScreensAndWebcamFramesWithoutPixelsGiveNoFrameOrNoBubble)
{
    FrameCompositor compositor;
    CompositorConfig config;
    config.cameraEnabled = true;
    compositor.updateConfig(config);
    // The last size is an ordinary 10 × 10, but the buffer is still built on null pointers, so a
    // look at the width and height alone does not find it.
    for (const QSize size : {QSize(0, 10), QSize(10, 0), QSize(-4, 10), QSize(10, -4), QSize(10, 10)}) {
        // The constructor is called directly because PixelBuffer::allocate refuses sizes of zero
        // or less and could not make these buffers.
        auto empty = std::make_shared<PixelBuffer>(size.width(), size.height(), 64, nullptr, nullptr);
        EXPECT_FALSE(compositor.process(empty, ZoomTransform{}, std::nullopt, nullptr, std::nullopt));
        // A webcam frame without pixels leaves the bubble out; the screen is still drawn.
        EXPECT_TRUE(compositor.process(rampScreen(32, 32), ZoomTransform{}, std::nullopt, empty, std::nullopt));
    }
}

// The crop rectangle reaches the scaler as given: whatever it holds, every row read is a row
// of the source.
TEST(ExtremeImageScaling, CropRectanglesOfAnyValueStayInsideTheSource)
{
    const PixelBufferRef src = rampScreen(50, 40);
    const ImageScaling::ConstView source{src->data(), src->width(), src->height(), src->stride()};
    auto dst = PixelBuffer::allocate(37, 29);
    const ImageScaling::View target{dst->data(), dst->width(), dst->height(), dst->stride()};

    // The reference for rows that must show everything: the full 50 × 40 source scaled to the same
    // 37 × 29 target.
    auto whole = PixelBuffer::allocate(37, 29);
    ImageScaling::cropScaleBilinear(source, {0, 0, 50, 40},
                                    {whole->data(), whole->width(), whole->height(), whole->stride()});

    struct Row {
        const char* what;
        ImageScaling::SourceRect rect;
        bool showsWhole; // a rectangle that is no rectangle shows the whole source
    };
    // Finite numbers can still overflow: in the last row x + width is 1.7e308 + 1.7e308, which is
    // past the largest double and becomes infinity. A check of the four fields alone does not
    // catch that.
    const Row rows[] = {
        {"x not a number", {kNaN, 0, 10, 10}, true},
        {"height not a number", {0, 0, 10, kNaN}, true},
        {"width infinite", {0, 0, kInf, 10}, true},
        {"y minus infinity", {0, -kInf, 10, 10}, true},
        {"zero width", {5, 5, 0, 10}, true},
        {"negative height", {5, 5, 10, -10}, true},
        {"far left and up", {-1e9, -1e9, 10, 10}, false},
        {"far right and down", {1e9, 1e9, 10, 10}, false},
        {"beyond the fixed point range", {3e5, -3e5, 20, 20}, false},
        {"huge size", {0, 0, 1e12, 1e12}, false},
        {"tiny size", {25, 20, 1e-300, 1e-300}, false},
        {"largest doubles", {1.7e308, -1.7e308, 1.7e308, 1.7e308}, false},
    };
    // Both paths run the same rows. Where the processor's best path is the plain one, the second
    // round simply repeats the first.
    for (const ImageScaling::SimdPath path : {ImageScaling::SimdPath::plain, ImageScaling::bestSupportedPath()}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << " on path " << int(path));
            ImageScaling::cropScaleBilinear(source, row.rect, target, path);
            // For the other rows the content is left open; they only have to run without reading
            // outside the source.
            if (row.showsWhole) {
                EXPECT_EQ(copyOf(dst), copyOf(whole));
            }
        }
    }
}

TEST(ExtremeImageScaling, ASourceWiderThanAnXScreenGivesABlackPicture)
{
    const PixelBufferRef src = rampScreen(32768, 2);
    auto dst = PixelBuffer::allocate(8, 2);
    // The target starts white, so the black expected at the end can only come from the scaler
    // having written it.
    dst->wrapped().fill(Qt::white);
    ImageScaling::cropScaleBilinear({src->data(), src->width(), src->height(), src->stride()}, {0, 0, 32768, 2},
                                    {dst->data(), dst->width(), dst->height(), dst->stride()});
    // Transparent means all four bytes are zero, so the alpha is compared too and an opaque black
    // would fail.
    QImage black(8, 2, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::transparent);
    EXPECT_EQ(copyOf(dst), black);
}

TEST(ExtremeImageScaling, BuffersAreNotMadeForSizesThatCannotHoldPixels)
{
    // At 4 bytes a pixel INT_MAX / 4 needs 2147483644 bytes, which still just fits an int, yet it
    // must be refused as well. INT_MIN twice has a positive product, so a test of the area alone
    // would accept it.
    for (const QSize size : {QSize(0, 1), QSize(1, 0), QSize(-1, 5), QSize(5, -1), QSize(INT_MAX, 1),
                             QSize(INT_MAX / 4, 1), QSize(INT_MIN, INT_MIN)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        EXPECT_FALSE(PixelBuffer::allocate(size.width(), size.height()));
        EXPECT_FALSE(PixelBufferPool::create(size.width(), size.height()).has_value());
    }
    // The smallest real size must work, which shows that the refusals above come from the sizes.
    EXPECT_TRUE(PixelBuffer::allocate(1, 1));
}
