// The pill's AVX2 blend gives the plain path's bytes at every fade, so a processor without
// AVX2 draws the same pill.
#include "capture/KeystrokeRenderer.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(KeystrokePaths, PillBlendGivesThePlainPathsBytesAtEveryFade)
{
    if (!cpuFeatures().avx2)
        GTEST_SKIP() << "the processor has no AVX2 path (or it is narrowed)";
    constexpr int guard = 9; // pixels past the row that neither path may write
    // Unfaded, nearly unfaded, half, nearly gone and gone.
    for (uint32_t fade : {256u, 255u, 128u, 1u, 0u})
        for (int width : test::vectorRowWidths())
            for (uint32_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE("fade " + std::to_string(fade) + ", width " + std::to_string(width) + ", seed "
                             + std::to_string(seed));
                // The pill's premultiplied pixels, its last pixel partly transparent so the
                // row's end is blended, over an opaque frame.
                std::vector<uint32_t> pill = test::premultipliedRow(width, seed);
                pill.back() = 0x7f3f1f0fu;
                test::RowNoise noise{seed + 100};
                std::vector<uint32_t> frame(static_cast<size_t>(width + guard));
                for (uint32_t& pixel : frame)
                    pixel = noise.next() | 0xff000000u;
                std::vector<uint32_t> plain = frame;
                std::vector<uint32_t> vector = frame;
                test::onThePlainPath([&] { KeystrokeRenderer::blendRow(plain.data(), pill.data(), width, fade); });
                KeystrokeRenderer::blendRow(vector.data(), pill.data(), width, fade);
                EXPECT_EQ(test::firstDifference(vector, plain), -1);
            }
}

// A real pill over a frame of odd width through render(): the same pixels on either path.
TEST(KeystrokePaths, ARenderedPillGivesThePlainPathsBytes)
{
    if (!cpuFeatures().avx2)
        GTEST_SKIP() << "the processor has no AVX2 path (or it is narrowed)";
    for (double opacity : {1.0, 0.45}) {
        SCOPED_TRACE(opacity);
        QImage frame(641, 361, QImage::Format_ARGB32_Premultiplied);
        test::RowNoise noise{9};
        for (int y = 0; y < frame.height(); ++y) {
            auto* px = reinterpret_cast<uint32_t*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                px[x] = noise.next() | 0xff000000u;
        }
        const KeystrokeDisplay display{QStringLiteral("Ctrl+Shift+W"), opacity};
        QImage plain = frame.copy();
        test::onThePlainPath([&] { KeystrokeRenderer().render(plain, display); });
        QImage vector = frame.copy();
        KeystrokeRenderer().render(vector, display);
        EXPECT_NE(vector, frame) << "the pill was drawn";
        EXPECT_EQ(vector, plain);
    }
}

} // namespace
} // namespace vantrel
