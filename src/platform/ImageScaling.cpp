#include "platform/ImageScaling.h"

#include "platform/CpuFeatures.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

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

// The instruction sets one call may use: those of its path that the processor has.
struct Allowed {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512 = false;
};

Allowed allowedFor(SimdPath path)
{
    const CpuFeatures& c = cpuFeatures();
    return {path >= SimdPath::ssse3 && c.ssse3, path >= SimdPath::avx2 && c.avx2,
            path >= SimdPath::avx512 && c.avx512Vbmi};
}

// The same column filter for enlarging (a step of at most one source pixel), eight columns
// at a time. Eight such columns start within eight neighbouring source pixels, so one 32-byte
// load at the block's first pixel holds every left pixel and one a pixel further every right
// one; a dword permute picks each column's pair out of them. Interleaving the two by bytes
// puts columns (0, 1) and (4, 5) in one register, (2, 3) and (6, 7) in the other, so that
// packing the two puts the eight columns back in order.
struct alignas(32) EnlargeBlock {
    uint32_t pick[8];       // each column's left pixel, counted from base
    uint8_t weights[2][32]; // (64 − f, f) per channel: columns 0, 1, 4, 5, then 2, 3, 6, 7
    int32_t base;           // the block's first source pixel
};

struct EnlargeTable {
    std::vector<EnlargeBlock> blocks;
    int count = 0; // blocks in use; the columns after them go through the plain filter
};

// Fills the blocks for columns whose 16.16 positions are x + i × dx, i < count, as far as
// both 32-byte loads stay inside a row of `srcWidth` pixels.
void fillEnlargeTable(EnlargeTable& table, int x, int dx, int count, int srcWidth)
{
    const int blocks = count / 8;
    if (table.blocks.size() < static_cast<std::size_t>(blocks))
        table.blocks.resize(static_cast<std::size_t>(blocks));
    table.count = 0;
    static constexpr int weightSlot[8][2] = {{0, 0}, {0, 8}, {1, 0}, {1, 8}, {0, 16}, {0, 24}, {1, 16}, {1, 24}};
    for (int b = 0; b < blocks; ++b) {
        EnlargeBlock& block = table.blocks[static_cast<std::size_t>(b)];
        const int first = x + b * 8 * dx;
        const int base = first >> 16;
        if (base + 9 > srcWidth)
            return;
        block.base = base;
        for (int k = 0; k < 8; ++k) {
            const int pos = first + k * dx;
            block.pick[k] = static_cast<uint32_t>((pos >> 16) - base); // 0 ... 7
            const auto f = static_cast<uint8_t>((pos >> 10) & 0x3f);
            uint8_t* weights = block.weights[weightSlot[k][0]] + weightSlot[k][1];
            for (int c = 0; c < 4; ++c) {
                weights[2 * c] = static_cast<uint8_t>(64 - f);
                weights[2 * c + 1] = f;
            }
        }
        table.count = b + 1;
    }
}

__attribute__((target("avx2"))) inline __m256i enlarge8(const uint8_t* src, const EnlargeBlock& block)
{
    const uint8_t* first = src + static_cast<std::ptrdiff_t>(block.base) * 4;
    const __m256i pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.pick));
    const __m256i left = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), pick);
    const __m256i right = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 4)),
                                                      pick);
    // (sum + 32) >> 6 as one rounding multiply: (sum × 512 + 2^14) >> 15.
    const __m256i round = _mm256_set1_epi16(512);
    const __m256i a = _mm256_mulhrs_epi16(
        _mm256_maddubs_epi16(_mm256_unpacklo_epi8(left, right),
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(block.weights[0]))),
        round);
    const __m256i b = _mm256_mulhrs_epi16(
        _mm256_maddubs_epi16(_mm256_unpackhi_epi8(left, right),
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(block.weights[1]))),
        round);
    // Stored as value − 128 (top bit flipped), the form the row blend below works on.
    return _mm256_xor_si256(_mm256_packus_epi16(a, b), _mm256_set1_epi8(static_cast<char>(0x80)));
}

// `prefetch`: how far from `src` the row filtered next lies, fetched meanwhile (0: none).
__attribute__((target("avx2"))) void filterColsAvx2(uint8_t* dst, const uint8_t* src, int count,
                                                    const ColumnTable& table, const EnlargeTable& enlarge,
                                                    std::ptrdiff_t prefetch)
{
    // Held in locals: the stores below could alias the tables' own fields.
    const EnlargeBlock* blocks = enlarge.blocks.data();
    const int n = enlarge.count;
    // Two blocks read at most 64 bytes of the row (the step is at most one pixel), so one
    // fetch of the next row per two blocks reaches all of it. Without a next row the fetch
    // goes to this row, which is in cache already.
    const uint8_t* next = src + prefetch;
    int b = 0;
    for (; b + 2 <= n; b += 2) {
        _mm_prefetch(reinterpret_cast<const char*>(next + static_cast<std::ptrdiff_t>(blocks[b].base) * 4 + 32),
                     _MM_HINT_T0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b * 32), enlarge8(src, blocks[b]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b * 32 + 32), enlarge8(src, blocks[b + 1]));
    }
    if (b < n)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b * 32), enlarge8(src, blocks[b]));
    filterColsScalar(dst, src, n * 8, count, table);
    for (int i = n * 32; i < count * 4; ++i)
        dst[i] ^= 0x80;
}

// With AVX-512 VBMI, sixteen enlarged columns at a time, written with the top bit of every
// byte flipped: they read at most seventeen
// neighbouring source pixels, which two byte-permutes pick straight out of a 68-byte window
// into (left, right) byte pairs. Within each 128-bit lane L, the first register holds columns
// 4L and 4L + 1, the second 4L + 2 and 4L + 3, so that packing the two puts them in order.
struct alignas(64) WideBlock {
    uint8_t index[2][64];
    uint8_t weights[2][64];
    uint64_t loadMask[2]; // bytes of the window inside the row: pixels base ... base + 16 at most
    uint64_t storeMask;   // all 64 bytes, but for the last block of a row only its columns
    int32_t base;
};

struct WideTable {
    std::vector<WideBlock> blocks;
    int count = 0;
    // The leading blocks whose 68-byte window lies inside the row and whose sixteen columns
    // are all stored: read and written whole, without masks.
    int inside = 0;
};

void fillWideTable(WideTable& table, int x, int dx, int count, int srcWidth)
{
    table.count = (count + 15) / 16;
    table.inside = 0;
    if (table.blocks.size() < static_cast<std::size_t>(table.count))
        table.blocks.resize(static_cast<std::size_t>(table.count));
    for (int b = 0; b < table.count; ++b) {
        WideBlock& block = table.blocks[static_cast<std::size_t>(b)];
        const int first = x + b * 16 * dx;
        const int base = first >> 16;
        block.base = base;
        const int pixels = std::min(base + 16, srcWidth - 1) - base + 1; // 1 ... 17
        block.loadMask[0] = pixels >= 16 ? ~uint64_t{0} : (uint64_t{1} << (4 * pixels)) - 1;
        block.loadMask[1] = pixels > 16 ? 0xf : 0;
        const int columns = std::min(16, count - b * 16);
        block.storeMask = columns == 16 ? ~uint64_t{0} : (uint64_t{1} << (4 * columns)) - 1;
        if (table.inside == b && pixels == 17 && columns == 16)
            table.inside = b + 1;
        for (int k = 0; k < 16; ++k) {
            // Slots past the row's last column repeat that column; they are not stored.
            const int pos = first + std::min(k, columns - 1) * dx;
            const int offset = (pos >> 16) - base; // 0 ... 15
            const auto f = static_cast<uint8_t>((pos >> 10) & 0x3f);
            const int lane = k / 4;
            const int reg = (k % 4) / 2;
            const int at = lane * 16 + (k % 2) * 8;
            for (int c = 0; c < 4; ++c) {
                block.index[reg][at + 2 * c] = static_cast<uint8_t>(offset * 4 + c);
                block.index[reg][at + 2 * c + 1] = static_cast<uint8_t>(offset * 4 + 4 + c);
                block.weights[reg][at + 2 * c] = static_cast<uint8_t>(64 - f);
                block.weights[reg][at + 2 * c + 1] = f;
            }
        }
    }
}

// The sixteen columns of one block from its window (`lo`: its first 64 bytes, `hi`: the
// 4 bytes after them), with the top bit of every byte flipped. (sum + 32) >> 6 is one
// rounding multiply by 512: (sum × 512 + 2^14) >> 15.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i filterWindowAvx512(__m512i lo, __m512i hi,
                                                                                         __m512i index0, __m512i index1,
                                                                                         __m512i weights0,
                                                                                         __m512i weights1)
{
    const __m512i round = _mm512_set1_epi16(512);
    const __m512i first = _mm512_mulhrs_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(lo, index0, hi), weights0),
                                              round);
    const __m512i second = _mm512_mulhrs_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(lo, index1, hi), weights1),
                                               round);
    // Stored as value − 128 (top bit flipped), the form the row blend below works on.
    return _mm512_xor_si512(_mm512_packus_epi16(first, second), _mm512_set1_epi8(static_cast<char>(0x80)));
}

// A block near the row's end: only the window's bytes inside the row are read.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i filterBlockAvx512(const uint8_t* window,
                                                                                        const WideBlock& block)
{
    return filterWindowAvx512(_mm512_maskz_loadu_epi8(block.loadMask[0], window),
                              _mm512_maskz_loadu_epi8(block.loadMask[1], window + 64),
                              _mm512_load_si512(block.index[0]), _mm512_load_si512(block.index[1]),
                              _mm512_load_si512(block.weights[0]), _mm512_load_si512(block.weights[1]));
}

// The 4 bytes after a 64-byte window inside the row, in the low bytes of a register.
__attribute__((target("avx512f"))) inline __m512i windowTail(const uint8_t* window)
{
    int32_t tail = 0;
    std::memcpy(&tail, window + 64, 4);
    return _mm512_zextsi128_si512(_mm_cvtsi32_si128(tail));
}

// Filters source row `src` into `dst` and, when `dst2` is given, the row `stride` bytes
// further into `dst2`, reading the table once for both. `prefetch`: how far from `src` the
// rows filtered next lie, fetched meanwhile.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void filterColsAvx512(uint8_t* dst, uint8_t* dst2,
                                                                             const uint8_t* src, std::ptrdiff_t stride,
                                                                             const WideTable& wide,
                                                                             std::ptrdiff_t prefetch)
{
    const WideBlock* blocks = wide.blocks.data();
    const int n = wide.count;
    const int inside = wide.inside;
    int b = 0;
    if (!dst2) {
        for (; b < inside; ++b) {
            const WideBlock& block = blocks[b];
            const uint8_t* window = src + static_cast<std::ptrdiff_t>(block.base) * 4;
            _mm_prefetch(reinterpret_cast<const char*>(window + prefetch), _MM_HINT_T0);
            _mm512_storeu_si512(dst + b * 64,
                                filterWindowAvx512(_mm512_loadu_si512(window), windowTail(window),
                                                   _mm512_load_si512(block.index[0]), _mm512_load_si512(block.index[1]),
                                                   _mm512_load_si512(block.weights[0]),
                                                   _mm512_load_si512(block.weights[1])));
        }
        for (; b < n; ++b) {
            const WideBlock& block = blocks[b];
            const uint8_t* window = src + static_cast<std::ptrdiff_t>(block.base) * 4;
            _mm512_mask_storeu_epi8(dst + b * 64, block.storeMask, filterBlockAvx512(window, block));
        }
        return;
    }
    for (; b < inside; ++b) {
        const WideBlock& block = blocks[b];
        const uint8_t* window = src + static_cast<std::ptrdiff_t>(block.base) * 4;
        _mm_prefetch(reinterpret_cast<const char*>(window + prefetch), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(window + prefetch + stride), _MM_HINT_T0);
        // The table is read once for both rows.
        const __m512i index0 = _mm512_load_si512(block.index[0]);
        const __m512i index1 = _mm512_load_si512(block.index[1]);
        const __m512i weights0 = _mm512_load_si512(block.weights[0]);
        const __m512i weights1 = _mm512_load_si512(block.weights[1]);
        const __m512i upper = filterWindowAvx512(_mm512_loadu_si512(window), windowTail(window), index0, index1,
                                                 weights0, weights1);
        const __m512i lower = filterWindowAvx512(_mm512_loadu_si512(window + stride), windowTail(window + stride),
                                                 index0, index1, weights0, weights1);
        _mm512_storeu_si512(dst + b * 64, upper);
        _mm512_storeu_si512(dst2 + b * 64, lower);
    }
    for (; b < n; ++b) {
        const WideBlock& block = blocks[b];
        const uint8_t* window = src + static_cast<std::ptrdiff_t>(block.base) * 4;
        _mm512_mask_storeu_epi8(dst + b * 64, block.storeMask, filterBlockAvx512(window, block));
        _mm512_mask_storeu_epi8(dst2 + b * 64, block.storeMask, filterBlockAvx512(window + stride, block));
    }
}

// `prefetch`: how far from `src` the row filtered next lies, to be fetched meanwhile.
void filterCols(uint8_t* dst, const uint8_t* src, int count, const ColumnTable& table, const EnlargeTable& enlarge,
                const WideTable& wide, std::ptrdiff_t prefetch, bool ssse3)
{
    if (wide.count > 0)
        filterColsAvx512(dst, nullptr, src, 0, wide, prefetch);
    else if (enlarge.count > 0)
        filterColsAvx2(dst, src, count, table, enlarge, prefetch);
    else if (ssse3)
        filterColsSsse3(dst, src, count, table);
    else
        filterColsScalar(dst, src, 0, count, table);
}

// out = (upper × (256 − fraction) + lower × fraction + 128) / 256 per byte, fraction 1...255:
// the same rounding as libyuv's ARGBInterpolate.
__attribute__((target("avx2"))) void blendRowsAvx2(uint8_t* out, const uint8_t* upper, const uint8_t* lower, int bytes,
                                                   int fraction, bool mayStream)
{
    const __m256i weights = _mm256_set1_epi16(static_cast<short>((fraction << 8) | (256 - fraction)));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8080));
    const bool stream = mayStream && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0;
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i));
        // Signed pixels (value − 128) against unsigned weights: the sum stays in 16 bits.
        const __m256i lo = _mm256_xor_si256(_mm256_unpacklo_epi8(a, b), flip);
        const __m256i hi = _mm256_xor_si256(_mm256_unpackhi_epi8(a, b), flip);
        const __m256i rlo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, lo), bias), 8);
        const __m256i rhi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, hi), bias), 8);
        const __m256i result = _mm256_packus_epi16(rlo, rhi);
        if (stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), result);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
    }
    for (; i < bytes; ++i)
        out[i] = static_cast<uint8_t>((upper[i] * (256 - fraction) + lower[i] * fraction + 128) >> 8);
}

// The same blend, 64 bytes at a time.
__attribute__((target("avx512f,avx512bw"))) void blendRowsAvx512(uint8_t* out, const uint8_t* upper,
                                                                 const uint8_t* lower, int bytes, int fraction,
                                                                 bool mayStream)
{
    const __m512i weights = _mm512_set1_epi16(static_cast<short>((fraction << 8) | (256 - fraction)));
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i bias = _mm512_set1_epi16(static_cast<short>(0x8080));
    const bool stream = mayStream && (reinterpret_cast<std::uintptr_t>(out) & 63) == 0;
    int i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m512i a = _mm512_loadu_si512(upper + i);
        const __m512i b = _mm512_loadu_si512(lower + i);
        const __m512i lo = _mm512_xor_si512(_mm512_unpacklo_epi8(a, b), flip);
        const __m512i hi = _mm512_xor_si512(_mm512_unpackhi_epi8(a, b), flip);
        const __m512i rlo = _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, lo), bias), 8);
        const __m512i rhi = _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, hi), bias), 8);
        const __m512i result = _mm512_packus_epi16(rlo, rhi);
        if (stream)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), result);
        else
            _mm512_storeu_si512(out + i, result);
    }
    if (i < bytes)
        blendRowsAvx2(out + i, upper + i, lower + i, bytes - i, fraction, mayStream);
}

// Rows whose bytes hold value − 128 (top bit flipped), as the AVX-512 column filter writes
// them, blended with the same rounding in fewer steps: the signed bytes go straight into the
// multiply-add, and (sum + 128) / 256 is one rounding multiply by 128.
__attribute__((target("avx512f,avx512bw"))) inline __m512i blendFlipped64(__m512i a, __m512i b, __m512i weights)
{
    const __m512i round = _mm512_set1_epi16(128);
    const __m512i lo = _mm512_mulhrs_epi16(_mm512_maddubs_epi16(weights, _mm512_unpacklo_epi8(a, b)), round);
    const __m512i hi = _mm512_mulhrs_epi16(_mm512_maddubs_epi16(weights, _mm512_unpackhi_epi8(a, b)), round);
    return _mm512_xor_si512(_mm512_packs_epi16(lo, hi), _mm512_set1_epi8(static_cast<char>(0x80)));
}

__attribute__((target("avx512f,avx512bw"))) void blendFlippedRowsAvx512(uint8_t* out, const uint8_t* upper,
                                                                        const uint8_t* lower, int bytes, int fraction,
                                                                        bool mayStream)
{
    const __m512i weights = _mm512_set1_epi16(static_cast<short>((fraction << 8) | (256 - fraction)));
    const bool stream = mayStream && (reinterpret_cast<std::uintptr_t>(out) & 63) == 0;
    int i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m512i result = blendFlipped64(_mm512_loadu_si512(upper + i), _mm512_loadu_si512(lower + i), weights);
        if (stream)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), result);
        else
            _mm512_storeu_si512(out + i, result);
    }
    if (i < bytes) {
        const __mmask64 rest = (__mmask64{1} << (bytes - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, rest,
                                blendFlipped64(_mm512_maskz_loadu_epi8(rest, upper + i),
                                               _mm512_maskz_loadu_epi8(rest, lower + i), weights));
    }
}

__attribute__((target("avx2"))) inline __m256i blendFlipped32(const uint8_t* upper, const uint8_t* lower,
                                                              __m256i weights)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i lo = _mm256_mulhrs_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(a, b)), round);
    const __m256i hi = _mm256_mulhrs_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(a, b)), round);
    return _mm256_xor_si256(_mm256_packs_epi16(lo, hi), _mm256_set1_epi8(static_cast<char>(0x80)));
}

// The same blend of flipped rows, 32 bytes at a time, as the AVX2 enlarging filter writes them.
__attribute__((target("avx2"))) void blendFlippedRowsAvx2(uint8_t* out, const uint8_t* upper, const uint8_t* lower,
                                                          int bytes, int fraction, bool mayStream)
{
    const __m256i weights = _mm256_set1_epi16(static_cast<short>((fraction << 8) | (256 - fraction)));
    int i = 0;
    if (mayStream && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0) {
        for (; i + 32 <= bytes; i += 32)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), blendFlipped32(upper + i, lower + i, weights));
    } else {
        for (; i + 32 <= bytes; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blendFlipped32(upper + i, lower + i, weights));
    }
    for (; i < bytes; ++i) {
        const int a = upper[i] ^ 0x80;
        const int b = lower[i] ^ 0x80;
        out[i] = static_cast<uint8_t>((a * (256 - fraction) + b * fraction + 128) >> 8);
    }
}

// A row with flipped bytes copied out as plain values.
__attribute__((target("avx2"))) void unflipRowAvx2(uint8_t* out, const uint8_t* row, int bytes)
{
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    int i = 0;
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)), flip));
    for (; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] ^ 0x80);
}

// A row with flipped bytes copied out as plain values.
__attribute__((target("avx512f,avx512bw"))) void unflipRowAvx512(uint8_t* out, const uint8_t* row, int bytes)
{
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    int i = 0;
    for (; i + 64 <= bytes; i += 64)
        _mm512_storeu_si512(out + i, _mm512_xor_si512(_mm512_loadu_si512(row + i), flip));
    if (i < bytes) {
        const __mmask64 rest = (__mmask64{1} << (bytes - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, rest, _mm512_xor_si512(_mm512_maskz_loadu_epi8(rest, row + i), flip));
    }
}

void fillPixel(uint8_t* dst, int count, const uint8_t* pixel, bool flipped)
{
    uint32_t value = 0;
    std::memcpy(&value, pixel, 4);
    if (flipped)
        value ^= 0x80808080u;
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

void scaleRow(const uint8_t* srcRow, int srcWidth, const Columns& c, const ColumnTable& table,
              const EnlargeTable& enlarge, const WideTable& wide, std::ptrdiff_t prefetch, bool ssse3, uint8_t* out)
{
    // The AVX-512 and AVX2 enlarging filters write flipped bytes; the edge columns follow suit.
    const bool flipped = wide.count > 0 || enlarge.count > 0;
    if (c.head > 0)
        fillPixel(out, c.head, srcRow, flipped);
    if (c.middle > 0)
        filterCols(out + c.head * 4, srcRow, c.middle, table, enlarge, wide, prefetch, ssse3);
    if (c.tail > 0)
        fillPixel(out + (c.head + c.middle) * 4, c.tail, srcRow + (srcWidth - 1) * 4, flipped);
}

// Two neighbouring source rows at once through the AVX-512 filter (flipped bytes).
void scaleTwoRows(const uint8_t* srcRow, std::ptrdiff_t stride, int srcWidth, const Columns& c, const WideTable& wide,
                  std::ptrdiff_t prefetch, uint8_t* out, uint8_t* out2)
{
    for (int r = 0; r < 2; ++r) {
        const uint8_t* row = srcRow + r * stride;
        uint8_t* o = r == 0 ? out : out2;
        if (c.head > 0)
            fillPixel(o, c.head, row, true);
        if (c.tail > 0)
            fillPixel(o + (c.head + c.middle) * 4, c.tail, row + (srcWidth - 1) * 4, true);
    }
    if (c.middle > 0)
        filterColsAvx512(out + c.head * 4, out2 + c.head * 4, srcRow, stride, wide, prefetch);
}

// The box filter used for reducing: output pixel i covers source pixels [i × s, (i + 1) × s),
// s = source size ÷ output size, each source pixel weighing the part of it covered, in
// 256ths. The weights of one output pixel add up to exactly 256 (they are differences of a
// rounded running total), so a flat picture stays exactly flat at every ratio.
struct BoxTable {
    std::vector<int> first; // first source pixel of each output pixel
    std::vector<int> count; // source pixels it covers
    int srcSize = 0;        // the sizes the table was made for
    int dstSize = 0;
    int maxCount = 0;
    std::vector<uint16_t> weights; // maxCount per output pixel, the unused ones 0
    // The same weights two by two for the column filter: pairs per output pixel, each the
    // weights of two neighbouring source pixels in the low and high 16 bits.
    int pairs = 0;
    std::vector<uint32_t> pairWeights;

    uint16_t weight(int i, int k) const
    {
        return weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(maxCount) + static_cast<std::size_t>(k)];
    }
};

void fillBoxTable(BoxTable& table, int srcSize, int dstSize)
{
    if (table.srcSize == srcSize && table.dstSize == dstSize)
        return; // made for these sizes already
    table.srcSize = srcSize;
    table.dstSize = dstSize;
    // Positions in units of 1 / dstSize source pixels: output i spans [i × srcSize,
    // (i + 1) × srcSize), source j spans [j × dstSize, (j + 1) × dstSize).
    const long long s = srcSize;
    const long long d = dstSize;
    table.maxCount = static_cast<int>((s + d - 1) / d) + 1;
    table.first.assign(static_cast<std::size_t>(dstSize), 0);
    table.count.assign(static_cast<std::size_t>(dstSize), 0);
    table.weights.assign(static_cast<std::size_t>(dstSize) * static_cast<std::size_t>(table.maxCount), 0);
    for (int i = 0; i < dstSize; ++i) {
        const long long start = i * s;
        const long long end = start + s;
        // The running total of weight from the output pixel's start to p, rounded half up.
        const auto total = [&](long long p) { return ((p - start) * 512 + s) / (2 * s); };
        const long long firstPixel = start / d;
        const long long lastPixel = (end - 1) / d;
        table.first[static_cast<std::size_t>(i)] = static_cast<int>(firstPixel);
        table.count[static_cast<std::size_t>(i)] = static_cast<int>(lastPixel - firstPixel + 1);
        for (long long j = firstPixel; j <= lastPixel; ++j) {
            const long long from = std::max(j * d, start);
            const long long to = std::min((j + 1) * d, end);
            table.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(table.maxCount)
                          + static_cast<std::size_t>(j - firstPixel)] = static_cast<uint16_t>(total(to) - total(from));
        }
    }
    table.pairs = (table.maxCount + 1) / 2;
    table.pairWeights.assign(static_cast<std::size_t>(dstSize) * static_cast<std::size_t>(table.pairs), 0);
    for (int i = 0; i < dstSize; ++i)
        for (int k = 0; k < table.count[static_cast<std::size_t>(i)]; ++k)
            table.pairWeights[static_cast<std::size_t>(i * table.pairs + k / 2)] |= uint32_t{table.weight(i, k)}
                                                                                    << (16 * (k % 2));
}

// sums[k] (+)= row[k] × weight for the `bytes` bytes of a row; `first` starts the sums anew.
// The weights of an output row add up to 256, so a sum stays within 255 × 256.
void addWeightedRowScalar(uint16_t* sums, const uint8_t* row, int from, int bytes, uint16_t weight, bool first)
{
    for (int k = from; k < bytes; ++k)
        sums[k] = static_cast<uint16_t>((first ? 0 : sums[k]) + row[k] * weight);
}

void addWeightedRowSse2(uint16_t* sums, const uint8_t* row, int bytes, uint16_t weight, bool first)
{
    const __m128i w = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i zero = _mm_setzero_si128();
    int k = 0;
    for (; k + 16 <= bytes; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w);
        auto* out = reinterpret_cast<__m128i*>(sums + k);
        if (!first) {
            lo = _mm_add_epi16(lo, _mm_loadu_si128(out));
            hi = _mm_add_epi16(hi, _mm_loadu_si128(out + 1));
        }
        _mm_storeu_si128(out, lo);
        _mm_storeu_si128(out + 1, hi);
    }
    addWeightedRowScalar(sums, row, k, bytes, weight, first);
}

// `next`: the row added after this one, fetched meanwhile (null: none).
__attribute__((target("avx2"))) void addWeightedRowAvx2(uint16_t* sums, const uint8_t* row, int bytes, uint16_t weight,
                                                        bool first, const uint8_t* next)
{
    const __m256i w = _mm256_set1_epi16(static_cast<short>(weight));
    int k = 0;
    for (; k + 16 <= bytes; k += 16) {
        if (next && (k & 63) == 0)
            _mm_prefetch(reinterpret_cast<const char*>(next + k), _MM_HINT_T0);
        __m256i v = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k))),
                                       w);
        auto* out = reinterpret_cast<__m256i*>(sums + k);
        if (!first)
            v = _mm256_add_epi16(v, _mm256_loadu_si256(out));
        _mm256_storeu_si256(out, v);
    }
    addWeightedRowScalar(sums, row, k, bytes, weight, first);
}

// sums[k] = the sum of rows[r][k] × weights[r] over the `count` rows, for the `bytes` bytes
// of a row: all the rows of one output row at once, each sum kept in a register until it is
// done. Gives addWeightedRowScalar's sums exactly. `nextCount` rows from `next` on, `stride`
// bytes apart, are fetched meanwhile.
__attribute__((target("avx512f,avx512bw"))) void sumRowsAvx512(uint16_t* sums, const uint8_t* const* rows,
                                                               const uint16_t* weights, int count, int bytes,
                                                               const uint8_t* next, int nextCount,
                                                               std::ptrdiff_t stride)
{
    int k = 0;
    for (; k + 32 <= bytes; k += 32) {
        if ((k & 63) == 0)
            for (int r = 0; r < nextCount; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(next + r * stride + k), _MM_HINT_T0);
        __m512i total = _mm512_setzero_si512();
        for (int r = 0; r < count; ++r) {
            const __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + k)));
            total = _mm512_add_epi16(total, _mm512_mullo_epi16(v, _mm512_set1_epi16(static_cast<short>(weights[r]))));
        }
        _mm512_storeu_si512(sums + k, total);
    }
    for (int r = 0; r < count; ++r)
        addWeightedRowScalar(sums, rows[r], k, bytes, weights[r], r == 0);
}

// One output row of the box filter from a row of column sums: each output pixel adds its
// source pixels two at a time (a multiply-add of the pair's interleaved channels), the sums
// taken as signed values less 32768 and the bias added back at the end. The total is
// value × 65536 for a flat picture, so the rounding shift returns it exactly. `Pairs`: the
// pairs of every output pixel when known at compile time (0: read from the table).
template <int Pairs>
void boxFilterRowOf(uint8_t* out, const uint16_t* sums, int width, const int* first, const uint32_t* pairWeights,
                    int tablePairs)
{
    const int pairs = Pairs > 0 ? Pairs : tablePairs;
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i back = _mm_set1_epi32(32768 * 256 + 32768);
    for (int i = 0; i < width; ++i, pairWeights += pairs) {
        const uint16_t* from = sums + static_cast<std::ptrdiff_t>(first[i]) * 4;
        __m128i total = back;
        for (int p = 0; p < pairs; ++p) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + p * 8)), bias);
            const __m128i interleaved = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
            total = _mm_add_epi32(total, _mm_madd_epi16(interleaved, _mm_set1_epi32(static_cast<int>(pairWeights[p]))));
        }
        const __m128i words = _mm_packs_epi32(_mm_srli_epi32(total, 16), _mm_setzero_si128());
        const int pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + static_cast<std::ptrdiff_t>(i) * 4, &pixel, 4);
    }
}

// The same, two output pixels at a time, one in each 128-bit lane.
template <int Pairs>
__attribute__((target("avx2"))) void boxFilterRowAvx2Of(uint8_t* out, const uint16_t* sums, int width, const int* first,
                                                        const uint32_t* pairWeights, int tablePairs)
{
    const int pairs = Pairs > 0 ? Pairs : tablePairs;
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i back = _mm256_set1_epi32(32768 * 256 + 32768);
    const __m256i gather = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    int i = 0;
    for (; i + 2 <= width; i += 2) {
        const uint16_t* left = sums + static_cast<std::ptrdiff_t>(first[i]) * 4;
        const uint16_t* right = sums + static_cast<std::ptrdiff_t>(first[i + 1]) * 4;
        const uint32_t* leftWeights = pairWeights + static_cast<std::ptrdiff_t>(i) * pairs;
        const uint32_t* rightWeights = leftWeights + pairs;
        __m256i total = back;
        for (int p = 0; p < pairs; ++p) {
            __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + p * 8))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + p * 8)), 1);
            v = _mm256_xor_si256(v, bias);
            const __m256i interleaved = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
            const __m256i weights = _mm256_inserti128_si256(_mm256_set1_epi32(static_cast<int>(leftWeights[p])),
                                                            _mm_set1_epi32(static_cast<int>(rightWeights[p])), 1);
            total = _mm256_add_epi32(total, _mm256_madd_epi16(interleaved, weights));
        }
        const __m256i words = _mm256_packs_epi32(_mm256_srli_epi32(total, 16), total);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(i) * 4),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, gather)));
    }
    if (i < width)
        boxFilterRowOf<Pairs>(out + static_cast<std::ptrdiff_t>(i) * 4, sums, width - i, first + i,
                              pairWeights + static_cast<std::ptrdiff_t>(i) * pairs, tablePairs);
}

void boxFilterRow(uint8_t* out, const uint16_t* sums, int width, const BoxTable& columns, bool avx2)
{
    const int* first = columns.first.data();
    const uint32_t* weights = columns.pairWeights.data();
    if (avx2) {
        switch (columns.pairs) {
        case 2:
            boxFilterRowAvx2Of<2>(out, sums, width, first, weights, 2);
            return;
        case 3:
            boxFilterRowAvx2Of<3>(out, sums, width, first, weights, 3);
            return;
        default:
            boxFilterRowAvx2Of<0>(out, sums, width, first, weights, columns.pairs);
            return;
        }
    }
    switch (columns.pairs) {
    case 1:
        boxFilterRowOf<1>(out, sums, width, first, weights, 1);
        break;
    case 2:
        boxFilterRowOf<2>(out, sums, width, first, weights, 2);
        break;
    case 3:
        boxFilterRowOf<3>(out, sums, width, first, weights, 3);
        break;
    default:
        boxFilterRowOf<0>(out, sums, width, first, weights, columns.pairs);
        break;
    }
}

// A finished row copied to its place in the frame, past the cache where the row is aligned.
__attribute__((target("avx2"))) void streamRowAvx2(uint8_t* out, const uint8_t* row, int bytes)
{
    int i = 0;
    for (; i + 32 <= bytes; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
    std::memcpy(out + i, row + i, static_cast<std::size_t>(bytes - i));
}

void copyRowOut(uint8_t* out, const uint8_t* row, int bytes, bool avx2)
{
    if (avx2 && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0)
        streamRowAvx2(out, row, bytes);
    else
        std::memcpy(out, row, static_cast<std::size_t>(bytes));
}

// The rectangle cropScaleBilinear works with, whatever it was given: one that is not a number
// or has no area is the whole source; one far past the source is moved and cut back to where
// the 16.16 column arithmetic holds (beyond the edge every column repeats the edge pixel, so
// nothing that could be seen is lost). Up to 16383 pixels wide a source keeps its own width
// of room on each side; a wider one is kept to the source itself.
SourceRect boundedRect(const ConstView& src, SourceRect rect)
{
    const SourceRect whole{0.0, 0.0, static_cast<double>(src.width), static_cast<double>(src.height)};
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)
        || !(rect.width > 0.0) || !(rect.height > 0.0))
        return whole;
    const auto bound = [](double& start, double& size, double extent, double room) {
        size = std::min(size, extent + 2.0 * room);
        start = std::clamp(start, -room, extent + room - size);
    };
    bound(rect.x, rect.width, whole.width, src.width <= 16383 ? whole.width : 0.0);
    bound(rect.y, rect.height, whole.height, whole.height);
    return rect;
}

bool isWholeCopy(const ConstView& src, const SourceRect& rect, const View& dst)
{
    return rect.x == 0.0 && rect.y == 0.0 && rect.width == src.width && rect.height == src.height
           && dst.width == src.width && dst.height == src.height;
}

} // namespace

bool isSupported(SimdPath path)
{
    switch (path) {
    case SimdPath::plain:
        return true;
    case SimdPath::ssse3:
        return cpuFeatures().ssse3;
    case SimdPath::avx2:
        return cpuFeatures().avx2;
    case SimdPath::avx512:
        return cpuFeatures().avx512Vbmi;
    }
    return false;
}

SimdPath bestSupportedPath()
{
    for (SimdPath path : {SimdPath::avx512, SimdPath::avx2, SimdPath::ssse3})
        if (isSupported(path))
            return path;
    return SimdPath::plain;
}

void cropScaleBilinear(ConstView src, SourceRect rect, View dst)
{
    cropScaleBilinear(src, rect, dst, SimdPath::avx512, nullptr);
}

void cropScaleBilinear(ConstView src, SourceRect rect, View dst, const RowFinish& finish)
{
    cropScaleBilinear(src, rect, dst, SimdPath::avx512, &finish);
}

void cropScaleBilinear(ConstView src, SourceRect rect, View dst, SimdPath path, const RowFinish* finish)
{
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    // Wider than an X screen can be: past what the column arithmetic can address.
    if (src.width > 32767) {
        for (int y = 0; y < dst.height; ++y)
            std::memset(dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride, 0,
                        static_cast<std::size_t>(dst.width) * 4);
        return;
    }
    rect = boundedRect(src, rect);
    if (isWholeCopy(src, rect, dst)) {
        const auto rowBytes = static_cast<std::size_t>(dst.width) * 4;
        for (int y = 0; y < dst.height; ++y) {
            uint8_t* out = dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride;
            std::memcpy(out, src.data + static_cast<std::ptrdiff_t>(y) * src.stride, rowBytes);
            if (finish && finish->covers(y))
                finish->apply(y, out);
        }
        return;
    }

    // Output pixel centre i + 0.5 maps to rect.x + (i + 0.5) × step in source space, whose
    // pixel centres sit at j + 0.5.
    const double stepX = rect.width / dst.width;
    const double stepY = rect.height / dst.height;
    const Columns columns = planColumns(rect.x + 0.5 * stepX - 0.5, stepX, src.width, dst.width);
    thread_local ColumnTable table;
    fillColumnTable(table, columns.x16 + columns.head * columns.dx16, columns.dx16, columns.middle);
    const Allowed allowed = allowedFor(path);
    const bool avx2 = allowed.avx2;
    thread_local EnlargeTable enlarge;
    enlarge.count = 0;
    thread_local WideTable wide;
    wide.count = 0;
    const bool avx512 = allowed.avx512;
    if (avx512 && columns.dx16 <= 65536)
        fillWideTable(wide, columns.x16 + columns.head * columns.dx16, columns.dx16, columns.middle, src.width);
    const bool wideFilter = wide.count > 0;
    if (!wideFilter && avx2 && columns.dx16 <= 65536)
        fillEnlargeTable(enlarge, columns.x16 + columns.head * columns.dx16, columns.dx16, columns.middle, src.width);
    // Rows in the slots hold flipped bytes when the AVX-512 or AVX2 enlarging filter made them.
    const bool flipped = wideFilter || enlarge.count > 0;

    // The horizontally scaled source rows are kept in slots, since consecutive output rows
    // mostly blend the same two source rows. Output rows go down the source, so the slot
    // with the topmost row (other than the one still needed) is the one to reuse. With the
    // AVX-512 filter a needed row is made together with the one below it, which the next
    // output rows need as well (the step is at most one row when enlarging).
    const auto rowBytes = static_cast<std::size_t>(dst.width) * 4;
    constexpr int slotCount = 4;
    // Each slot starts on a cache line, so that whole vectors of a row never straddle two.
    const std::size_t slotBytes = (rowBytes + 63) & ~std::size_t{63};
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < (slotCount + 1) * slotBytes + 63)
        scratch.resize((slotCount + 1) * slotBytes + 63);
    uint8_t* const slotBase = scratch.data() + (-reinterpret_cast<std::uintptr_t>(scratch.data()) & 63);
    uint8_t* rowSlots[slotCount];
    int slotRow[slotCount];
    for (int s = 0; s < slotCount; ++s) {
        rowSlots[s] = slotBase + s * slotBytes;
        slotRow[s] = -1;
    }
    auto freeSlot = [&](int keep, int also) {
        int best = -1;
        for (int s = 0; s < slotCount; ++s)
            if (slotRow[s] != keep && s != also && (best < 0 || slotRow[s] < slotRow[best]))
                best = s;
        return best;
    };
    auto rowFor = [&](int sourceRow, int keep) -> const uint8_t* {
        for (int s = 0; s < slotCount; ++s)
            if (slotRow[s] == sourceRow)
                return rowSlots[s];
        const int s = freeSlot(keep, -1);
        const std::ptrdiff_t sourceOffset = static_cast<std::ptrdiff_t>(sourceRow) * src.stride;
        const bool pair = wideFilter && sourceRow + 1 < src.height
                          && std::find(slotRow, slotRow + slotCount, sourceRow + 1) == slotRow + slotCount;
        if (pair) {
            const int s2 = freeSlot(keep, s);
            const std::ptrdiff_t next = sourceRow + 3 < src.height ? 2 * src.stride : 0;
            scaleTwoRows(src.data + sourceOffset, src.stride, src.width, columns, wide, next, rowSlots[s],
                         rowSlots[s2]);
            slotRow[s2] = sourceRow + 1;
        } else {
            const std::ptrdiff_t next = sourceRow + 1 < src.height ? src.stride : 0;
            scaleRow(src.data + sourceOffset, src.width, columns, table, enlarge, wide, next, allowed.ssse3,
                     rowSlots[s]);
        }
        slotRow[s] = sourceRow;
        return rowSlots[s];
    };

    // Rows that are finished by the caller are made in a scratch row first, which stays in
    // cache, and written out when they are done.
    uint8_t* finishRow = slotBase + slotCount * slotBytes;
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
        const bool finishing = finish && finish->covers(y);
        uint8_t* target = finishing ? finishRow : out;
        const uint8_t* upper = rowFor(top, top + 1);
        if (fraction == 0) {
            if (wideFilter)
                unflipRowAvx512(target, upper, static_cast<int>(rowBytes));
            else if (flipped)
                unflipRowAvx2(target, upper, static_cast<int>(rowBytes));
            else
                std::memcpy(target, upper, rowBytes);
        } else {
            const uint8_t* lower = rowFor(top + 1, top);
            const int bytes = static_cast<int>(rowBytes);
            if (wideFilter)
                blendFlippedRowsAvx512(target, upper, lower, bytes, fraction, !finishing);
            else if (flipped)
                blendFlippedRowsAvx2(target, upper, lower, bytes, fraction, !finishing);
            else if (avx512)
                blendRowsAvx512(target, upper, lower, bytes, fraction, !finishing);
            else if (avx2)
                blendRowsAvx2(target, upper, lower, bytes, fraction, !finishing);
            else
                libyuv::ARGBInterpolate(upper, 0, lower, 0, target, 0, dst.width, 1, fraction);
        }
        if (finishing) {
            finish->apply(y, target);
            copyRowOut(out, target, static_cast<int>(rowBytes), avx2);
        }
    }
    // The output rows were written past the cache; order those writes before the frame is
    // handed on.
    _mm_sfence();
}

void scale(ConstView src, View dst)
{
    scale(src, dst, SimdPath::avx512);
}

void scale(ConstView src, View dst, SimdPath path)
{
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    if (dst.width > src.width || dst.height > src.height) {
        cropScaleBilinear(src, {0.0, 0.0, static_cast<double>(src.width), static_cast<double>(src.height)}, dst, path);
        return;
    }

    thread_local BoxTable columns;
    thread_local BoxTable rows;
    fillBoxTable(columns, src.width, dst.width);
    fillBoxTable(rows, src.height, dst.height);
    // One source-width row of column sums, with room for the pixels the pairs of the column
    // filter read past a span's end (their weights are 0).
    thread_local std::vector<uint16_t> sums;
    sums.assign(static_cast<std::size_t>(src.width + 2 * columns.pairs) * 4, 0);
    const int bytes = src.width * 4;
    const Allowed allowed = allowedFor(path);
    const bool avx2 = allowed.avx2;
    const bool avx512 = allowed.avx512;
    constexpr int maxRows = 16; // rows one output row may cover, for the sums in registers
    for (int y = 0; y < dst.height; ++y) {
        const int first = rows.first[static_cast<std::size_t>(y)];
        const int count = rows.count[static_cast<std::size_t>(y)];
        if (avx512 && count <= maxRows) {
            const uint8_t* rowsOf[maxRows];
            uint16_t weights[maxRows];
            for (int k = 0; k < count; ++k) {
                rowsOf[k] = src.data + static_cast<std::ptrdiff_t>(first + k) * src.stride;
                weights[k] = rows.weight(y, k);
            }
            // The rows of the next output row that are not read for this one are fetched meanwhile.
            const int nextEnd = y + 1 < dst.height ? rows.first[static_cast<std::size_t>(y + 1)]
                                                         + rows.count[static_cast<std::size_t>(y + 1)]
                                                   : first + count;
            sumRowsAvx512(sums.data(), rowsOf, weights, count, bytes, rowsOf[count - 1] + src.stride,
                          std::min(nextEnd - (first + count), maxRows), src.stride);
        } else {
            for (int k = 0; k < count; ++k) {
                const uint8_t* row = src.data + static_cast<std::ptrdiff_t>(first + k) * src.stride;
                if (avx2)
                    addWeightedRowAvx2(sums.data(), row, bytes, rows.weight(y, k), k == 0,
                                       first + k + 1 < src.height ? row + src.stride : nullptr);
                else
                    addWeightedRowSse2(sums.data(), row, bytes, rows.weight(y, k), k == 0);
            }
        }
        boxFilterRow(dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride, sums.data(), dst.width, columns, avx2);
    }
}

bool rotateQuarterTurns(ConstView src, View dst, int quarterTurns)
{
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const bool swapped = turns % 2 == 1;
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || dst.width != (swapped ? src.height : src.width)
        || dst.height != (swapped ? src.width : src.height))
        return false;
    static constexpr libyuv::RotationMode modes[] = {libyuv::kRotate0, libyuv::kRotate90, libyuv::kRotate180,
                                                     libyuv::kRotate270};
    return libyuv::ARGBRotate(src.data, src.stride, dst.data, dst.stride, src.width, src.height, modes[turns]) == 0;
}

} // namespace vantrel::ImageScaling
