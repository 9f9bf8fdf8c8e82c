// The compositor's AVX2 blend and webcam cut give the plain path's bytes, row by row and for
// a whole frame with every layer, so a processor without AVX2 records the same frames.
#include "ComposeFixtures.h"
#include "capture/FrameCompositor.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace vantrel;
using test::firstDifference;
using test::onThePlainPath;

namespace {

// Pixels a vector path leaves alone past the row's end: writing there shows as a difference.
constexpr int rowGuard = 9;

// The name goes into the failure trace, and the function makes a row for a given width and seed.
// Because it is a std::function, plain helpers and lambdas can share one table.
struct LayerRowKind {
    const char* name;
    std::function<std::vector<uint32_t>(int width, uint32_t seed)> make;
};

// Premultiplied layer rows: runs of every kind, and rows whose vectors a path may skip or
// copy whole but whose last pixel it must blend.
const std::vector<LayerRowKind>& layerRowKinds()
{
    // The table is built on the first call and handed out by reference, so the loop over the
    // widths reuses it.
    static const std::vector<LayerRowKind> kinds{
        {"runs of every alpha", test::premultipliedRow},
        {"transparent but the last pixel",
         [](int width, uint32_t) {
             std::vector<uint32_t> row(static_cast<size_t>(width), 0u);
             // Alpha 128 with red 64, green 32 and blue 16: no channel exceeds its alpha, as
             // premultiplied pixels require. A path that skips transparent pixels in groups would
             // lose this one if it tested only part of a group. back() needs a width of at least
             // 1.
             row.back() = 0x80402010u;
             return row;
         }},
        {"opaque but the last pixel",
         [](int width, uint32_t seed) {
             std::vector<uint32_t> row = test::premultipliedRow(width, seed);
             // Raising the alpha to 255 cannot break premultiplication, since a channel never
             // exceeds 255, so the colours need no rescaling.
             for (uint32_t& pixel : row)
                 pixel |= 0xff000000u;
             // A fully transparent pixel must leave the frame below untouched. A path that copied
             // the whole last group as opaque would write zeros here instead.
             row.back() = 0;
             return row;
         }},
    };
    return kinds;
}

// An opaque frame row of noise, `rowGuard` pixels longer than `width`.
std::vector<uint32_t> opaqueFrameRow(int width, uint32_t seed)
{
    test::RowNoise noise{seed};
    // The extra pixels hold noise like the rest, so a write past `width` changes a known value and
    // the comparison finds it.
    std::vector<uint32_t> row(static_cast<size_t>(width + rowGuard));
    for (uint32_t& pixel : row)
        pixel = noise.next() | 0xff000000u;
    return row;
}

// Without AVX2 the second run of each test would take the plain path too, and the comparison would
// hold without testing anything. The tests therefore skip themselves when this is false.
bool hasAvx2Path()
{
    return cpuFeatures().avx2;
}

PixelBufferRef noiseBuffer(int width, int height, uint32_t seed)
{
    auto buffer = PixelBuffer::allocate(width, height);
    test::RowNoise noise{seed};
    for (int y = 0; y < height; ++y) {
        auto* px = reinterpret_cast<uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x)
            px[x] = noise.next() | 0xff000000u;
    }
    return buffer;
}

} // namespace

TEST(CompositorPaths, LayerBlendGivesThePlainPathsBytes)
{
    if (!hasAvx2Path())
        GTEST_SKIP() << "the processor has no AVX2 path (or it is narrowed)";
    for (int width : test::vectorRowWidths())
        for (const LayerRowKind& kind : layerRowKinds())
            for (uint32_t seed : {1u, 2u, 3u, 4u}) {
                // The trace names the row kind, width and seed, which is enough to repeat a
                // failing combination alone.
                SCOPED_TRACE(std::string(kind.name) + ", width " + std::to_string(width) + ", seed "
                             + std::to_string(seed));
                const std::vector<uint32_t> layer = kind.make(width, seed);
                // Over an opaque frame (the screen) and over a translucent picture.
                std::vector<uint32_t> translucent = test::premultipliedRow(width + rowGuard, seed + 50);
                // Both rows below are `rowGuard` pixels longer than the layer. Their seeds are
                // shifted by 100 and 50, so they do not start from the layer's own seed.
                for (const std::vector<uint32_t>& under : {opaqueFrameRow(width, seed + 100), translucent}) {
                    // blendRow writes into the row it is given, so each path needs its own copy of
                    // the same start.
                    std::vector<uint32_t> plain = under;
                    std::vector<uint32_t> vector = under;
                    onThePlainPath([&] { FrameCompositor::blendRow(plain.data(), layer.data(), width); });
                    FrameCompositor::blendRow(vector.data(), layer.data(), width);
                    // The whole vectors are compared, guard included, and -1 means that no element
                    // differs. One check thus covers both the blend and writes past the row's end.
                    EXPECT_EQ(firstDifference(vector, plain), -1);
                }
            }
}

TEST(CompositorPaths, WebcamCutGivesThePlainPathsBytes)
{
    if (!hasAvx2Path())
        GTEST_SKIP() << "the processor has no AVX2 path (or it is narrowed)";
    struct MaskKind {
        const char* name;
        std::function<std::vector<uint8_t>(int width, uint32_t seed)> make;
    };
    const std::vector<MaskKind> masks{
        {"runs of every coverage", test::coverageRow},
        {"inside but the last pixel",
         [](int width, uint32_t) {
             std::vector<uint8_t> mask(static_cast<size_t>(width), 255);
             mask.back() = 0;
             return mask;
         }},
        {"outside but the last pixel",
         [](int width, uint32_t) {
             std::vector<uint8_t> mask(static_cast<size_t>(width), 0);
             // A partial coverage in the last place makes a path that clears whole groups of zeros
             // fall back to real scaling for a single pixel.
             mask.back() = 77;
             return mask;
         }},
    };
    for (int width : test::vectorRowWidths())
        for (const MaskKind& kind : masks)
            for (uint32_t seed : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE(std::string(kind.name) + ", width " + std::to_string(width) + ", seed "
                             + std::to_string(seed));
                const std::vector<uint8_t> mask = kind.make(width, seed);
                // The webcam's pixels are opaque; the guard past the row keeps its bytes.
                std::vector<uint8_t> camera(static_cast<size_t>(width + rowGuard) * 4);
                test::RowNoise noise{seed + 200};
                // Every fourth byte is the alpha and is set to 255; the other three of each pixel
                // are noise.
                for (size_t i = 0; i < camera.size(); ++i)
                    camera[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(noise.next());
                std::vector<uint8_t> plain = camera;
                std::vector<uint8_t> vector = camera;
                onThePlainPath([&] { FrameCompositor::cutRowToShape(plain.data(), mask.data(), width); });
                FrameCompositor::cutRowToShape(vector.data(), mask.data(), width);
                EXPECT_EQ(firstDifference(vector, plain), -1);
            }
}

// A whole frame of odd width with every layer (ripple, cursor past the right edge, webcam
// bubble and border, keystroke pill), zoomed and not: the same bytes on either path.
TEST(CompositorPaths, AFrameWithEveryLayerGivesThePlainPathsBytes)
{
    if (!hasAvx2Path())
        GTEST_SKIP() << "the processor has no AVX2 path (or it is narrowed)";
    struct Case {
        const char* name;
        QSize size;
        ZoomTransform transform;
        WebcamCorner corner;
        WebcamShape shape;
        QPointF pointer;
        double opacity;
    };
    // AVX2 registers hold eight 32-bit pixels, so these widths leave a remainder: 641 = 80 × 8 +
    // 1, 333 = 41 × 8 + 5 and 1921 = 240 × 8 + 1.
    const std::vector<Case> cases{
        {"odd width, zoomed",
         {641, 361},
         {1.3, {0.61, 0.57}},
         WebcamCorner::bottomTrailing,
         WebcamShape::circle,
         {0.995, 0.5},
         0.7},
        {"narrow, unzoomed",
         {333, 203},
         {1.0, {0.5, 0.5}},
         WebcamCorner::topLeading,
         WebcamShape::roundedRect,
         {0.1, 0.15},
         1.0},
        {"display width",
         {1921, 121},
         {2.0, {0.3, 0.4}},
         WebcamCorner::bottomLeading,
         WebcamShape::square,
         {0.5, 0.9},
         0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompositorConfig config = test::everyLayer(c.corner, c.shape);
        const auto screen = noiseBuffer(c.size.width(), c.size.height(), 7);
        const auto camera = noiseBuffer(321, 181, 8);
        CursorInput cursor;
        cursor.mouseNorm = c.pointer;
        cursor.lastClickNorm = c.pointer;
        cursor.now = 50.0;
        // The press is 0.1 s old, within the 0.45 s of a ripple, so the ripple is about 22 %
        // through and is drawn.
        cursor.lastClickUptime = 49.9;
        const KeystrokeDisplay pill{QStringLiteral("Ctrl+Alt+Q"), c.opacity};
        // Each call makes a new compositor, so pictures kept by one path's run cannot reach the
        // other's. The copy outlives the pooled buffer.
        const auto draw = [&] {
            FrameCompositor compositor;
            compositor.updateConfig(config);
            return test::copyOf(compositor.process(screen, c.transform, cursor, camera, pill));
        };
        QImage plain;
        onThePlainPath([&] { plain = draw(); });
        const QImage vector = draw();
        // This has to stop the test on failure, because the loop below reads both images with the
        // plain image's height and width.
        ASSERT_EQ(vector.size(), plain.size());
        int wrongRows = 0;
        for (int y = 0; y < plain.height(); ++y)
            if (std::memcmp(vector.constScanLine(y), plain.constScanLine(y), static_cast<size_t>(plain.width()) * 4)
                    != 0
                && ++wrongRows <= 3)
                ADD_FAILURE() << "row " << y;
        EXPECT_EQ(wrongRows, 0);
    }
}
