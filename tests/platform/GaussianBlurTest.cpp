// The shared Gaussian blur: both kinds of plane and both edges against a plain convolution,
// the constant plane, the row stride and the blurs it leaves alone.
#include "platform/GaussianBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace vantrel;

namespace {

constexpr int kWidth = 41;
constexpr int kHeight = 33;

// A filled rectangle with a soft left edge, a lone speck and a lit corner pixel: runs of equal
// rows and columns, and changes near every border.
std::vector<float> fixture()
{
    std::vector<float> plane(std::size_t(kWidth * kHeight), 0.0f);
    for (int y = 8; y < 22; ++y)
        for (int x = 6; x < 30; ++x)
            plane[std::size_t(y * kWidth + x)] = x == 6 ? 100.0f : 220.0f;
    plane[std::size_t(27 * kWidth + 35)] = 180.0f;
    plane[std::size_t(kWidth - 1)] = 255.0f;
    return plane;
}

// The two-dimensional convolution written out, in double.
std::vector<double> reference(const std::vector<float>& plane, double sigma, GaussianBlur::Edge edge)
{
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> weights;
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        weights.push_back(std::exp(-double(k * k) / (2 * sigma * sigma)));
        total += weights.back();
    }
    const auto at = [&](int x, int y) -> double {
        if (edge == GaussianBlur::Edge::extended) {
            x = std::clamp(x, 0, kWidth - 1);
            y = std::clamp(y, 0, kHeight - 1);
        } else if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
            return 0.0;
        }
        return plane[std::size_t(y * kWidth + x)];
    };
    std::vector<double> out(plane.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double sum = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i)
                    sum += weights[std::size_t(j + radius)] * weights[std::size_t(i + radius)] * at(x + i, y + j);
            out[std::size_t(y * kWidth + x)] = sum / (total * total);
        }
    return out;
}

} // namespace

TEST(GaussianBlurTest, MatchesThePlainConvolutionForEveryPlaneAndEdge)
{
    struct Case {
        double sigma;
        GaussianBlur::Edge edge;
    };
    for (const Case c : {Case{0.7, GaussianBlur::Edge::zero}, Case{2.5, GaussianBlur::Edge::zero},
                         Case{0.7, GaussianBlur::Edge::extended}, Case{2.5, GaussianBlur::Edge::extended},
                         Case{6.0, GaussianBlur::Edge::extended}}) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " edge " << int(c.edge));
        const std::vector<float> source = fixture();
        const std::vector<double> expected = reference(source, c.sigma, c.edge);

        std::vector<float> floats = source;
        GaussianBlur::blur(floats.data(), kWidth, kWidth, kHeight, c.sigma, c.edge);
        // Bytes in rows with spare room: the room is never written.
        constexpr int stride = kWidth + 7;
        std::vector<std::uint8_t> bytes(std::size_t(stride * kHeight), 77);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                bytes[std::size_t(y * stride + x)] = std::uint8_t(source[std::size_t(y * kWidth + x)]);
        GaussianBlur::blur(bytes.data(), stride, kWidth, kHeight, c.sigma, c.edge);

        double worstFloat = 0;
        int worstByte = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double want = expected[std::size_t(y * kWidth + x)];
                worstFloat = std::max(worstFloat, std::abs(floats[std::size_t(y * kWidth + x)] - want));
                worstByte = std::max(worstByte, int(std::abs(bytes[std::size_t(y * stride + x)] - std::lround(want))));
            }
            for (int x = kWidth; x < stride; ++x)
                EXPECT_EQ(bytes[std::size_t(y * stride + x)], 77);
        }
        EXPECT_LT(worstFloat, 0.01);
        // Bytes are rounded after each pass.
        EXPECT_LE(worstByte, 1);
    }
}

TEST(GaussianBlurTest, TheEdgeDecidesWhatABorderSees)
{
    // A plane of one value: repeated past the edges it stays, against nothing it fades there.
    std::vector<float> extended(std::size_t(kWidth * kHeight), 200.0f);
    std::vector<float> zero = extended;
    GaussianBlur::blur(extended.data(), kWidth, kWidth, kHeight, 3.0, GaussianBlur::Edge::extended);
    GaussianBlur::blur(zero.data(), kWidth, kWidth, kHeight, 3.0, GaussianBlur::Edge::zero);
    for (const float value : extended)
        EXPECT_FLOAT_EQ(value, 200.0f);
    EXPECT_NEAR(zero[std::size_t(kHeight / 2 * kWidth + kWidth / 2)], 200.0f, 1e-3);
    // Along each axis a corner sees the centre weight and one side of the kernel.
    const double inside = 0.5 + GaussianBlur::halfKernel(3.0)[0] / 2.0;
    EXPECT_NEAR(zero[0], 200.0 * inside * inside, 0.01);
    EXPECT_LT(zero[0], zero[std::size_t(kHeight / 2 * kWidth)]);
}

TEST(GaussianBlurTest, LeavesThePlaneAloneWithoutAUsableSigma)
{
    for (const double sigma : {0.0, 0.05, -3.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(sigma);
        std::vector<float> plane = fixture();
        GaussianBlur::blur(plane.data(), kWidth, kWidth, kHeight, sigma, GaussianBlur::Edge::zero);
        EXPECT_EQ(plane, fixture());
    }
    EXPECT_EQ(GaussianBlur::halfKernel(std::nan("")), std::vector<float>{1.0f});
    // A kernel's weights sum to one over both sides.
    const std::vector<float> weights = GaussianBlur::halfKernel(4.0);
    EXPECT_EQ(weights.size(), 13u);
    double total = weights[0];
    for (std::size_t k = 1; k < weights.size(); ++k)
        total += 2.0 * weights[k];
    EXPECT_NEAR(total, 1.0, 1e-6);
}
