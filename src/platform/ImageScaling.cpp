#include "platform/ImageScaling.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vantrel::ImageScaling {

namespace {

// The filtered columns of a row: column i blends source pixels index[i] and index[i] + 1
// with the byte weights weights[8i...8i+7] = (64 - f, f) for each of the four channels, f
// being the column's position past index[i] in 64ths of a pixel. The same for every row of
// a frame, so it is worked out once per frame.
struct ColumnTable {
    std::vector<int32_t> index;
    std::vector<uint8_t> weights;
};

void fillColumnTable(ColumnTable& table, int x, int dx, int count)
{
    table.index.resize(static_cast<std::size_t>(count));
    table.weights.resize(static_cast<std::size_t>(count) * 8 + 16);
    for (int i = 0; i < count; ++i, x += dx) {
        table.index[static_cast<std::size_t>(i)] = x >> 16;
        const auto f = static_cast<uint8_t>((x >> 10) & 0x3f);
        uint8_t* w = table.weights.data() + static_cast<std::size_t>(i) * 8;
        for (int c = 0; c < 4; ++c) {
            w[2 * c] = static_cast<uint8_t>(64 - f);
            w[2 * c + 1] = f;
        }
    }
}

void filterColsScalar(uint8_t* dst, const uint8_t* src, int from, int count, const ColumnTable& table)
{
    for (int i = from; i < count; ++i) {
        const uint8_t* p = src + table.index[static_cast<std::size_t>(i)] * 4;
        const uint8_t* w = table.weights.data() + static_cast<std::size_t>(i) * 8;
        for (int c = 0; c < 4; ++c)
            dst[i * 4 + c] = static_cast<uint8_t>((p[c] * w[0] + p[c + 4] * w[1] + 32) >> 6);
    }
}

// Two columns: their pixel pairs interleaved by channel and multiplied with their weights in
// one step.
__attribute__((target("ssse3"))) inline __m128i blendPair(const uint8_t* src, const int32_t* index,
                                                          const uint8_t* weights, int i)
{
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[i] * 4));
    v = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(v), reinterpret_cast<const double*>(src + index[i + 1] * 4)));
    v = _mm_shuffle_epi8(v, interleave);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i * 8));
    return _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(v, w), _mm_set1_epi16(32)), 6);
}

__attribute__((target("ssse3"))) void filterColsSsse3(uint8_t* dst, const uint8_t* src, int count,
                                                      const ColumnTable& table)
{
    const int32_t* index = table.index.data();
    const uint8_t* weights = table.weights.data();
    int i = 0;
    for (; i + 3 < count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4),
                         _mm_packus_epi16(blendPair(src, index, weights, i), blendPair(src, index, weights, i + 2)));
    filterColsScalar(dst, src, i, count, table);
}

void filterCols(uint8_t* dst, const uint8_t* src, int count, const ColumnTable& table)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        filterColsSsse3(dst, src, count, table);
    else
        filterColsScalar(dst, src, 0, count, table);
}

void fillPixel(uint8_t* dst, int count, const uint8_t* pixel)
{
    uint32_t value = 0;
    std::memcpy(&value, pixel, 4);
    auto* out = reinterpret_cast<uint32_t*>(dst);
    std::fill(out, out + count, value);
}

// The columns of one output row, in 16.16 fixed point: where column i samples is
// x16 + i × dx16 source pixels. Columns left of the first source pixel and right of the
// last one take that edge pixel; the filter itself only ever reads pixel i and i + 1 inside
// the row.
struct Columns {
    int x16 = 0;
    int dx16 = 0;
    int head = 0;   // columns before the first source pixel
    int middle = 0; // filtered columns
    int tail = 0;   // columns at or past the last source pixel
};

Columns planColumns(double x0, double step, int srcWidth, int dstWidth)
{
    Columns c;
    c.x16 = static_cast<int>(std::llround(x0 * 65536.0));
    c.dx16 = std::max(1, static_cast<int>(std::llround(step * 65536.0)));
    const long long x16 = c.x16;
    const long long dx = c.dx16;
    // First column whose position is at least 0.
    long long head = 0;
    if (x16 < 0)
        head = (-x16 + dx - 1) / dx;
    head = std::clamp<long long>(head, 0, dstWidth);
    // First column whose whole part reaches the last source pixel.
    const long long last = static_cast<long long>(srcWidth - 1) << 16;
    long long tailStart = dstWidth;
    if (x16 + (dstWidth - 1) * dx >= last)
        tailStart = x16 >= last ? 0 : (last - x16 + dx - 1) / dx;
    tailStart = std::clamp<long long>(tailStart, head, dstWidth);
    c.head = static_cast<int>(head);
    c.middle = static_cast<int>(tailStart - head);
    c.tail = dstWidth - static_cast<int>(tailStart);
    return c;
}

void scaleRow(const uint8_t* srcRow, int srcWidth, const Columns& c, const ColumnTable& table, uint8_t* out)
{
    if (c.head > 0)
        fillPixel(out, c.head, srcRow);
    if (c.middle > 0)
        filterCols(out + c.head * 4, srcRow, c.middle, table);
    if (c.tail > 0)
        fillPixel(out + (c.head + c.middle) * 4, c.tail, srcRow + (srcWidth - 1) * 4);
}

bool isWholeCopy(const ConstView& src, const SourceRect& rect, const View& dst)
{
    return rect.x == 0.0 && rect.y == 0.0 && rect.width == src.width && rect.height == src.height
        && dst.width == src.width && dst.height == src.height;
}

} // namespace

void cropScaleBilinear(ConstView src, SourceRect rect, View dst)
{
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    if (isWholeCopy(src, rect, dst)) {
        const auto rowBytes = static_cast<std::size_t>(dst.width) * 4;
        for (int y = 0; y < dst.height; ++y)
            std::memcpy(dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride,
                        src.data + static_cast<std::ptrdiff_t>(y) * src.stride, rowBytes);
        return;
    }

    // Output pixel centre i + 0.5 maps to rect.x + (i + 0.5) × step in source space, whose
    // pixel centres sit at j + 0.5.
    const double stepX = rect.width / dst.width;
    const double stepY = rect.height / dst.height;
    const Columns columns = planColumns(rect.x + 0.5 * stepX - 0.5, stepX, src.width, dst.width);
    thread_local ColumnTable table;
    fillColumnTable(table, columns.x16 + columns.head * columns.dx16, columns.dx16, columns.middle);

    // The horizontally scaled source rows are kept in two slots, since consecutive output
    // rows mostly blend the same two source rows.
    const auto rowBytes = static_cast<std::size_t>(dst.width) * 4;
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < 2 * rowBytes)
        scratch.resize(2 * rowBytes);
    uint8_t* slots[2] = {scratch.data(), scratch.data() + rowBytes};
    int slotRow[2] = {-1, -1};
    auto rowFor = [&](int sourceRow, int keep) -> const uint8_t* {
        for (int s = 0; s < 2; ++s)
            if (slotRow[s] == sourceRow)
                return slots[s];
        const int s = (slotRow[0] == keep) ? 1 : 0;
        scaleRow(src.data + static_cast<std::ptrdiff_t>(sourceRow) * src.stride, src.width, columns, table, slots[s]);
        slotRow[s] = sourceRow;
        return slots[s];
    };

    for (int y = 0; y < dst.height; ++y) {
        double fy = rect.y + (y + 0.5) * stepY - 0.5;
        fy = std::clamp(fy, 0.0, static_cast<double>(src.height - 1));
        int top = static_cast<int>(fy);
        int fraction = static_cast<int>((fy - top) * 256.0);
        if (top >= src.height - 1) {
            top = src.height - 1;
            fraction = 0;
        }
        fraction = std::clamp(fraction, 0, 255);
        uint8_t* out = dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride;
        const uint8_t* upper = rowFor(top, top + 1);
        if (fraction == 0) {
            std::memcpy(out, upper, rowBytes);
            continue;
        }
        const uint8_t* lower = rowFor(top + 1, top);
        libyuv::ARGBInterpolate(upper, 0, lower, 0, out, 0, dst.width, 1, fraction);
    }
}

void scale(ConstView src, View dst)
{
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    libyuv::ARGBScale(src.data, src.stride, src.width, src.height, dst.data, dst.stride, dst.width, dst.height,
                      libyuv::kFilterBox);
}

} // namespace vantrel::ImageScaling
