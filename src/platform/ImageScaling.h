#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vantrel {

// Scaling of 32-bit BGRA pictures (4 bytes per pixel, rows from the top) on libyuv's SIMD
// row functions. The callers see plain pointers; libyuv stays inside this pair of files.
namespace ImageScaling {

struct ConstView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
};

struct View {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
};

// A rectangle of the source given with fractional position and size, in source pixels.
struct SourceRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// Fills all of `dst` with the part `rect` of `src`, bilinear, keeping the fractional
// position of the rectangle: moving it by a tenth of a pixel moves the picture by a tenth of
// a pixel, instead of in whole-pixel steps. Pixel centres map onto pixel centres; samples
// beyond the source's edge repeat the edge pixel. When `rect` is the whole source and `dst`
// has the source's size, the pixels are copied unchanged.
//
// Whatever `rect` holds, only the source's own rows and columns are read: a rectangle that is
// not a number or has no area shows the whole source, and one far past the source is moved
// back towards it (where every column would repeat the edge pixel anyway). A source wider
// than an X screen can be (32767 pixels) is past the column arithmetic: `dst` is made black.
//
// The SSSE3, AVX2 and AVX-512 paths (the best the processor has, picked at run time) give
// the same bytes as the plain one. Rows of `dst` aligned to 32 bytes are written past the
// cache, as a frame this size is not read again soon. Uses a small scratch area of the
// calling thread (four rows of `dst`), kept between calls.
void cropScaleBilinear(ConstView src, SourceRect rect, View dst);

// Work done on output rows of cropScaleBilinear while each is still in cache, before it is
// written out: apply(y, row) is called, in order, for each row y of `rows` (ranges [first,
// end) of rows, in any order, may overlap) with that row's 4 × width bytes, and what it
// leaves there is what the row holds.
struct RowFinish {
    std::vector<std::pair<int, int>> rows;
    std::function<void(int y, uint8_t* row)> apply;

    bool covers(int y) const
    {
        if (!apply)
            return false;
        for (const auto& [first, end] : rows)
            if (y >= first && y < end)
                return true;
        return false;
    }
};

// cropScaleBilinear, with `finish` applied to its rows.
void cropScaleBilinear(ConstView src, SourceRect rect, View dst, const RowFinish& finish);

// The instruction sets cropScaleBilinear can use, each including the ones before it.
enum class SimdPath { plain, ssse3, avx2, avx512 };

// Whether this processor can run `path` (plain always; avx512 needs F, BW and VBMI).
bool isSupported(SimdPath path);
// The path cropScaleBilinear picks: the best one this processor supports.
SimdPath bestSupportedPath();
// cropScaleBilinear using no instruction set beyond `path` (nor beyond what the processor
// has), so that tests can hold every path against the plain one.
void cropScaleBilinear(ConstView src, SourceRect rect, View dst, SimdPath path, const RowFinish* finish = nullptr);

// Scales the whole of `src` to the size of `dst`: a box filter (each output pixel the
// average of the source area it covers) when neither side grows, cropScaleBilinear
// otherwise. Both keep a flat picture exactly flat, whatever the ratio: white stays 255.
void scale(ConstView src, View dst);

// scale() using no instruction set beyond `path` (nor beyond what the processor has).
void scale(ConstView src, View dst, SimdPath path);

// Turns all of `src` clockwise by `quarterTurns` quarter turns (0 to 3) into `dst`, which
// must have the turned size (the sides swapped for an odd count). The pixels are moved, not
// filtered. False when the sizes do not fit.
bool rotateQuarterTurns(ConstView src, View dst, int quarterTurns);

} // namespace ImageScaling
} // namespace vantrel
