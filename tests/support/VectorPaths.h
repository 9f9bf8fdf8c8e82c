#pragma once

// Inputs for holding a hand-vectorised path to the plain one: rows whose pixels come in runs of
// every kind a vector path treats apart, at widths around the vector's length.

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vantrel::test {

// Row widths around 8 and 4 pixels at a time: less than one vector, one vector plus one pixel,
// a vector short of a pixel, odd widths, and a display row.
inline const std::vector<int>& vectorRowWidths()
{
    static const std::vector<int> widths{1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 65, 255, 1921};
    return widths;
}

// A pseudo-random generator the same on every run.
struct RowNoise {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// `count` values in runs of 1 to 12 of one kind each: none (0), full (1) or partial (2);
// `value(kind, noise)` makes one value of a kind.
template <class T, class Value> std::vector<T> rowInRuns(int count, uint32_t seed, Value value)
{
    RowNoise noise{seed};
    std::vector<T> row;
    row.reserve(static_cast<size_t>(count));
    while (static_cast<int>(row.size()) < count) {
        const uint32_t kind = noise.below(3);
        const uint32_t run = 1 + noise.below(12);
        for (uint32_t i = 0; i < run && static_cast<int>(row.size()) < count; ++i)
            row.push_back(value(kind, noise));
    }
    return row;
}

// `count` premultiplied ARGB32 pixels in runs of 1 to 12 pixels: fully transparent (all
// zero), opaque (alpha 255) or of a partial alpha, the colour at most the alpha. Whole vectors
// of one kind, vectors mixing them and each kind at the row's end all occur over a few seeds.
inline std::vector<uint32_t> premultipliedRow(int count, uint32_t seed)
{
    return rowInRuns<uint32_t>(count, seed, [](uint32_t kind, RowNoise& noise) {
        const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : 1 + noise.below(254);
        uint32_t pixel = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= (alpha == 0 ? 0 : noise.below(alpha + 1)) << shift;
        return pixel;
    });
}

// `count` bytes in runs of 1 to 12 of 0, of 255 and of values between: a shape's coverage.
inline std::vector<uint8_t> coverageRow(int count, uint32_t seed)
{
    return rowInRuns<uint8_t>(count, seed, [](uint32_t kind, RowNoise& noise) {
        return static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : 1 + noise.below(254));
    });
}

// The first element where `a` and `b` differ, -1 when they are the same.
template <class Container> long firstDifference(const Container& a, const Container& b)
{
    const auto common = std::min(a.size(), b.size());
    for (decltype(a.size()) i = 0; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

// Runs `work` on the plain path: no vector instruction set is used while it runs.
template <class Work> void onThePlainPath(Work work)
{
    const NarrowedCpuFeatures plain({});
    work();
}

} // namespace vantrel::test
