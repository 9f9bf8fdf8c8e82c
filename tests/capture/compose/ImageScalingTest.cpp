#include "platform/ImageScaling.h"
#include "platform/PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bytes;

    Picture(int w, int h, int padding = 0)
        : width(w),
          height(h),
          stride(w * 4 + padding),
          bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h))
    {
    }
    uint8_t* row(int y) { return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride; }
    const uint8_t* row(int y) const { return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride; }
    ImageScaling::ConstView constView() const { return {bytes.data(), width, height, stride}; }
    ImageScaling::View view() { return {bytes.data(), width, height, stride}; }
};

Picture noise(int width, int height, unsigned seed)
{
    Picture p(width, height, 12);
    std::mt19937 random(seed);
    for (auto& b : p.bytes)
        b = static_cast<uint8_t>(random());
    return p;
}

// One output pixel worked out on its own: columns in 16.16 fixed point with 6-bit weights,
// rows with 8-bit weights, edge pixels repeated outside the source.
std::vector<uint8_t> expectedPixel(const Picture& src, ImageScaling::SourceRect rect, int dstWidth, int dstHeight,
                                   int x, int y)
{
    const double stepX = rect.width / dstWidth;
    const double stepY = rect.height / dstHeight;
    const long long x16 = std::llround((rect.x + 0.5 * stepX - 0.5) * 65536.0)
                          + x * std::max(1LL, std::llround(stepX * 65536.0));
    auto horizontal = [&](int row, int c) -> int {
        const uint8_t* p = src.row(row);
        if (x16 < 0)
            return p[c];
        const long long i = x16 >> 16;
        if (i >= src.width - 1)
            return p[(src.width - 1) * 4 + c];
        const int f = static_cast<int>((x16 >> 10) & 63);
        return (p[i * 4 + c] * (64 - f) + p[i * 4 + 4 + c] * f + 32) >> 6;
    };
    const double fy = std::clamp(rect.y + (y + 0.5) * stepY - 0.5, 0.0, static_cast<double>(src.height - 1));
    int top = static_cast<int>(fy);
    int f = std::clamp(static_cast<int>((fy - top) * 256.0), 0, 255);
    if (top >= src.height - 1) {
        top = src.height - 1;
        f = 0;
    }
    std::vector<uint8_t> out(4);
    for (int c = 0; c < 4; ++c) {
        const int upper = horizontal(top, c);
        out[static_cast<std::size_t>(c)] = static_cast<uint8_t>(
            f == 0 ? upper : (upper * (256 - f) + horizontal(top + 1, c) * f + 128) >> 8);
    }
    return out;
}

// Crops and sizes that reach every part of the filters: enlarging, reducing, crops reaching
// past every edge and widths that are no multiple of any vector width.
struct ScaleCase {
    int srcWidth, srcHeight, dstWidth, dstHeight;
    ImageScaling::SourceRect rect;
};

std::string describe(const ScaleCase& c)
{
    return (testing::Message() << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x" << c.dstHeight
                               << " rect " << c.rect.x << "," << c.rect.y)
        .GetString();
}

const std::vector<ScaleCase>& scaleCases()
{
    static const std::vector<ScaleCase> cases{
        {320, 40, 320, 40, {40.37, 5.21, 320 / 1.3, 40 / 1.3}},    // zoom 1.3, inside
        {203, 31, 203, 31, {12.9, 3.4, 203 / 1.45, 31 / 1.45}},    // odd sizes
        {250, 30, 397, 45, {-7.3, -2.2, 260.0, 33.0}},             // past the left and top edges
        {250, 30, 301, 37, {30.6, 10.1, 240.0, 25.0}},             // past the right and bottom edges
        {300, 30, 151, 17, {3.3, 1.7, 290.0, 27.0}},               // reducing
        {64, 16, 257, 33, {0.25, 0.0, 64.0, 16.0}},                // whole rows: some rows unblended
        {2, 2, 35, 9, {0.0, 0.0, 2.0, 2.0}},                       // tiny source
        {40, 8, 1, 1, {10.0, 2.0, 5.0, 5.0}},                      // one output pixel
        {1920, 12, 1920, 12, {100.5, 1.25, 1920 / 2.0, 12 / 2.0}}, // a display row at zoom 2
    };
    return cases;
}

} // namespace

namespace vantrel::ImageScaling {

std::string pathName(SimdPath path)
{
    switch (path) {
    case SimdPath::plain:
        return "plain";
    case SimdPath::ssse3:
        return "ssse3";
    case SimdPath::avx2:
        return "avx2";
    case SimdPath::avx512:
        return "avx512";
    }
    return "unknown";
}

void PrintTo(SimdPath path, std::ostream* os)
{
    *os << pathName(path);
}

} // namespace vantrel::ImageScaling

using ImageScaling::pathName;

// The path this processor picks (eight or sixteen columns at a time, with their row ends)
// gives exactly the per-pixel result; ImageScalingPath below holds every other path this
// processor has to the same bytes.
TEST(ImageScaling, CropScaleMatchesThePerPixelFilter)
{
    unsigned seed = 1;
    for (const ScaleCase& c : scaleCases()) {
        SCOPED_TRACE(describe(c));
        const Picture src = noise(c.srcWidth, c.srcHeight, seed++);
        Picture dst(c.dstWidth, c.dstHeight, 20);
        ImageScaling::cropScaleBilinear(src.constView(), c.rect, dst.view());
        int mismatches = 0;
        for (int y = 0; y < c.dstHeight; ++y)
            for (int x = 0; x < c.dstWidth; ++x) {
                const std::vector<uint8_t> expected = expectedPixel(src, c.rect, c.dstWidth, c.dstHeight, x, y);
                const std::vector<uint8_t> actual(dst.row(y) + x * 4, dst.row(y) + x * 4 + 4);
                if (actual != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// A flat colour comes out exactly flat at any zoom and sub-pixel position: the filters do
// not darken.
TEST(ImageScaling, FlatColourStaysExact)
{
    Picture src(97, 23);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            uint8_t* p = src.row(y) + x * 4;
            p[0] = 255;
            p[1] = 254;
            p[2] = 1;
            p[3] = 255;
        }
    for (double zoom : {1.0001, 1.2, 1.37, 2.5}) {
        Picture dst(97, 23);
        ImageScaling::cropScaleBilinear(src.constView(), {3.17, 1.61, 97 / zoom, 23 / zoom}, dst.view());
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x) {
                const uint8_t* p = dst.row(y) + x * 4;
                ASSERT_TRUE(p[0] == 255 && p[1] == 254 && p[2] == 1 && p[3] == 255)
                    << "zoom " << zoom << " pixel " << x << "," << y;
            }
    }
}

// Each instruction-set path this processor has gives the plain path's bytes, whatever path
// the processor would pick by itself.
class ImageScalingPath : public ::testing::TestWithParam<ImageScaling::SimdPath> {};

TEST_P(ImageScalingPath, GivesThePlainPathsBytes)
{
    if (!ImageScaling::isSupported(GetParam()))
        GTEST_SKIP() << "this processor cannot run the path";
    unsigned seed = 100;
    for (const ScaleCase& c : scaleCases()) {
        SCOPED_TRACE(describe(c));
        const Picture src = noise(c.srcWidth, c.srcHeight, seed++);
        Picture plain(c.dstWidth, c.dstHeight, 20);
        Picture vector(c.dstWidth, c.dstHeight, 20);
        ImageScaling::cropScaleBilinear(src.constView(), c.rect, plain.view(), ImageScaling::SimdPath::plain);
        ImageScaling::cropScaleBilinear(src.constView(), c.rect, vector.view(), GetParam());
        int mismatches = 0;
        for (int y = 0; y < c.dstHeight; ++y)
            if (!std::equal(plain.row(y), plain.row(y) + c.dstWidth * 4, vector.row(y)) && ++mismatches <= 3)
                ADD_FAILURE() << "row " << y;
        EXPECT_EQ(mismatches, 0);
    }
}

// A flat picture stays exactly that colour through scale() at every ratio, reducing (box
// filter), enlarging and mixed (bilinear): the webcam bubble keeps its whites.
TEST(ImageScaling, ScaleKeepsFlatColoursExact)
{
    struct Case {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    };
    const Case cases[] = {
        {720, 720, 216, 216}, // a 720p camera's square into a medium bubble on a 1080p frame
        {720, 720, 302, 302}, // large bubble
        {97, 61, 97, 61},     // same size
        {100, 50, 33, 17},    // a third, no whole ratio
        {64, 48, 1, 1},       // everything into one pixel
        {31, 7, 30, 6},       // a little smaller
        {64, 48, 120, 120},   // enlarging
        {100, 40, 40, 80},    // narrower but taller
    };
    const uint8_t colours[][4] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {1, 254, 128, 255}, {253, 17, 200, 255}};
    for (const Case& c : cases)
        for (const auto& colour : colours) {
            SCOPED_TRACE(testing::Message()
                         << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x" << c.dstHeight << " colour "
                         << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]));
            Picture src(c.srcWidth, c.srcHeight, 8);
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x)
                    std::copy(colour, colour + 4, src.row(y) + x * 4);
            Picture dst(c.dstWidth, c.dstHeight, 4);
            ImageScaling::scale(src.constView(), dst.view());
            int wrong = 0;
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x)
                    if (!std::equal(colour, colour + 4, dst.row(y) + x * 4) && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(dst.row(y)[x * 4]) << ","
                                      << int(dst.row(y)[x * 4 + 1]) << "," << int(dst.row(y)[x * 4 + 2]) << ","
                                      << int(dst.row(y)[x * 4 + 3]);
            EXPECT_EQ(wrong, 0);
        }
}

// Reducing averages the covered area: halving gives each 2 × 2 block's mean rounded to the
// nearest value; at other ratios the weights are whole 256ths, so on noise (the worst case)
// the result stays within one and a half levels of the area-weighted mean.
TEST(ImageScaling, ScaleReducesToTheAreaMean)
{
    struct Case {
        int srcWidth, srcHeight, dstWidth, dstHeight;
        double tolerance;
    };
    const Case cases[] = {
        {64, 32, 32, 16, 0.5}, {90, 60, 30, 20, 1.5}, {100, 70, 33, 23, 1.5}, {720, 720, 216, 216, 1.5}};
    unsigned seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x"
                                        << c.dstHeight);
        const Picture src = noise(c.srcWidth, c.srcHeight, seed++);
        Picture dst(c.dstWidth, c.dstHeight, 4);
        ImageScaling::scale(src.constView(), dst.view());
        const double sx = static_cast<double>(c.srcWidth) / c.dstWidth;
        const double sy = static_cast<double>(c.srcHeight) / c.dstHeight;
        // The part of source pixel j that [from, to) covers.
        const auto cover = [](int j, double from, double to) {
            return std::max(0.0, std::min<double>(j + 1, to) - std::max<double>(j, from));
        };
        int wrong = 0;
        for (int y = 0; y < c.dstHeight; ++y)
            for (int x = 0; x < c.dstWidth; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    double sum = 0.0;
                    for (int j = static_cast<int>(y * sy); j < std::min<double>(c.srcHeight, (y + 1) * sy); ++j)
                        for (int i = static_cast<int>(x * sx); i < std::min<double>(c.srcWidth, (x + 1) * sx); ++i)
                            sum += src.row(j)[i * 4 + ch] * cover(i, x * sx, (x + 1) * sx)
                                   * cover(j, y * sy, (y + 1) * sy);
                    const double mean = sum / (sx * sy);
                    const int actual = dst.row(y)[x * 4 + ch];
                    if (std::abs(actual - mean) > c.tolerance && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": " << actual
                                      << " against the mean " << mean;
                }
        EXPECT_EQ(wrong, 0);
    }
}

// A finish step sees each row of its ranges once, in order, holding the scaled bytes, and
// what it writes is what the frame gets; the other rows are untouched by it. Held on every
// path.
TEST_P(ImageScalingPath, FinishSeesEachOfItsRowsOnceAndItsChangesStay)
{
    if (!ImageScaling::isSupported(GetParam()))
        GTEST_SKIP() << "this processor cannot run the path";
    struct Case {
        ScaleCase scale;
        std::vector<std::pair<int, int>> rows;
    };
    const Case cases[] = {
        {{320, 40, 320, 40, {40.37, 5.21, 320 / 1.3, 40 / 1.3}}, {{7, 23}}},
        {{320, 40, 320, 40, {40.37, 5.21, 320 / 1.3, 40 / 1.3}}, {{30, 35}, {2, 5}, {3, 9}}}, // unordered, overlapping
        {{203, 31, 203, 31, {0.0, 0.0, 203.0, 31.0}}, {{0, 31}}},                             // whole copy
        {{300, 30, 151, 17, {3.3, 1.7, 290.0, 27.0}}, {{16, 40}}}, // a range past the last row
    };
    unsigned seed = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.scale));
        const ScaleCase& s = c.scale;
        const auto listed = [&c](int y) {
            return std::any_of(c.rows.begin(), c.rows.end(),
                               [y](const auto& range) { return y >= range.first && y < range.second; });
        };
        const Picture src = noise(s.srcWidth, s.srcHeight, seed++);
        Picture plain(s.dstWidth, s.dstHeight, 20);
        ImageScaling::cropScaleBilinear(src.constView(), s.rect, plain.view(), ImageScaling::SimdPath::plain);
        Picture finished(s.dstWidth, s.dstHeight, 20);
        std::vector<int> seen;
        ImageScaling::RowFinish finish{c.rows, [&](int y, uint8_t* row) {
                                           seen.push_back(y);
                                           EXPECT_TRUE(std::equal(row, row + s.dstWidth * 4, plain.row(y)))
                                               << "row " << y;
                                           for (int i = 0; i < s.dstWidth * 4; ++i)
                                               row[i] = static_cast<uint8_t>(row[i] ^ 0x5a);
                                       }};
        ImageScaling::cropScaleBilinear(src.constView(), s.rect, finished.view(), GetParam(), &finish);
        std::vector<int> expectedRows;
        for (int y = 0; y < s.dstHeight; ++y)
            if (listed(y))
                expectedRows.push_back(y);
        EXPECT_EQ(seen, expectedRows);
        for (int y = 0; y < s.dstHeight; ++y) {
            const bool changed = listed(y);
            for (int i = 0; i < s.dstWidth * 4; ++i)
                if (finished.row(y)[i] != (changed ? (plain.row(y)[i] ^ 0x5a) : plain.row(y)[i])) {
                    ADD_FAILURE() << "row " << y << " byte " << i;
                    break;
                }
        }
    }
}

// Reducing (the webcam bubble's box filter) gives the plain path's bytes on each path, at
// ratios where an output row covers from one to many source rows.
TEST_P(ImageScalingPath, ScaleGivesThePlainPathsBytes)
{
    if (!ImageScaling::isSupported(GetParam()))
        GTEST_SKIP() << "this processor cannot run the path";
    struct Case {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    };
    const Case cases[] = {
        {720, 720, 216, 216}, // a 720p camera's square into a medium bubble on a 1080p frame
        {103, 97, 41, 13},    // no whole ratio, rows no multiple of any vector width
        {700, 30, 211, 9},    // up to five source pixels an output pixel, rows no multiple of four
        {64, 80, 64, 3},      // one output row covering many source rows
        {33, 9, 1, 1},        // everything into one pixel
    };
    unsigned seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x"
                                        << c.dstHeight);
        const Picture src = noise(c.srcWidth, c.srcHeight, seed++);
        Picture plain(c.dstWidth, c.dstHeight, 4);
        Picture vector(c.dstWidth, c.dstHeight, 4);
        ImageScaling::scale(src.constView(), plain.view(), ImageScaling::SimdPath::plain);
        ImageScaling::scale(src.constView(), vector.view(), GetParam());
        int mismatches = 0;
        for (int y = 0; y < c.dstHeight; ++y)
            if (!std::equal(plain.row(y), plain.row(y) + c.dstWidth * 4, vector.row(y)) && ++mismatches <= 3)
                ADD_FAILURE() << "row " << y;
        EXPECT_EQ(mismatches, 0);
    }
}

// Into a frame whose rows are aligned for writing past the cache, as the compositor's are:
// runs of finished rows next to plain ones, the first and the last row finished, give the
// plain path's bytes with the finish's changes, on each path.
TEST_P(ImageScalingPath, FinishedRowsOfAnAlignedFrameKeepTheirChanges)
{
    if (!ImageScaling::isSupported(GetParam()))
        GTEST_SKIP() << "this processor cannot run the path";
    const int width = 200; // 800 bytes: twelve whole 64-byte blocks and a part
    const int height = 40;
    const Picture src = noise(width, height, 77);
    const ImageScaling::SourceRect rect{13.37, 4.21, width / 1.33, height / 1.33};
    Picture plain(width, height, 32);
    ImageScaling::cropScaleBilinear(src.constView(), rect, plain.view(), ImageScaling::SimdPath::plain);
    const auto frame = PixelBuffer::allocate(width, height);
    ASSERT_TRUE(frame);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(frame->data()) % 64, 0u);
    const std::vector<std::pair<int, int>> rows{{0, 1}, {5, 9}, {10, 11}, {20, 27}, {39, 40}};
    const auto listed = [&rows](int y) {
        return std::any_of(rows.begin(), rows.end(), [y](const auto& r) { return y >= r.first && y < r.second; });
    };
    ImageScaling::RowFinish finish{rows, [&](int y, uint8_t* row) {
                                       for (int i = 0; i < width * 4; ++i)
                                           row[i] = static_cast<uint8_t>(row[i] + y + 1);
                                   }};
    ImageScaling::cropScaleBilinear(src.constView(), rect, {frame->data(), width, height, frame->stride()}, GetParam(),
                                    &finish);
    for (int y = 0; y < height; ++y) {
        const int change = listed(y) ? y + 1 : 0;
        for (int i = 0; i < width * 4; ++i)
            if (frame->row(y)[i] != static_cast<uint8_t>(plain.row(y)[i] + change)) {
                ADD_FAILURE() << "row " << y << " byte " << i;
                break;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ImageScalingPath,
                         ::testing::Values(ImageScaling::SimdPath::ssse3, ImageScaling::SimdPath::avx2,
                                           ImageScaling::SimdPath::avx512),
                         [](const ::testing::TestParamInfo<ImageScaling::SimdPath>& info) {
                             return pathName(info.param);
                         });
