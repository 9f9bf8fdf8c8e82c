#include "platform/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vantrel::GaussianBlur {
namespace {

template <class T> T stored(float sum)
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return T(std::clamp(int(sum + 0.5f), 0, 255));
    else
        return sum;
}

// Blurs one line. `padded` holds the line with `radius` values of the edge on each side;
// `changes[i]` counts the places before i where the padded line changes value, so a window
// without a change is copied instead of summed.
template <class T> class LineBlur {
public:
    LineBlur(const std::vector<float>& weights, Edge edge)
        : weights_(weights), radius_(std::size_t(weights.size()) - 1), edge_(edge)
    {
    }

    void run(T* line, int length)
    {
        const auto count = std::size_t(length);
        const std::size_t total = count + 2 * radius_;
        const T before = edge_ == Edge::zero ? T(0) : line[0];
        const T after = edge_ == Edge::zero ? T(0) : line[count - 1];
        padded_.assign(total, before);
        std::fill(padded_.begin() + std::ptrdiff_t(radius_ + count), padded_.end(), after);
        std::copy(line, line + count, padded_.begin() + std::ptrdiff_t(radius_));
        changes_.assign(total, 0);
        for (std::size_t i = 1; i < total; ++i)
            changes_[i] = changes_[i - 1] + (padded_[i] != padded_[i - 1] ? 1 : 0);
        const std::size_t span = 2 * radius_;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t centre = i + radius_;
            if (changes_[i + span] == changes_[i]) {
                line[i] = padded_[centre];
                continue;
            }
            float sum = weights_[0] * float(padded_[centre]);
            for (std::size_t k = 1; k <= radius_; ++k)
                sum += weights_[k] * (float(padded_[centre - k]) + float(padded_[centre + k]));
            line[i] = stored<T>(sum);
        }
    }

private:
    const std::vector<float>& weights_;
    std::size_t radius_;
    Edge edge_;
    std::vector<T> padded_;
    std::vector<int> changes_;
};

template <class T> void blurPlane(T* plane, std::ptrdiff_t stride, int width, int height, double sigma, Edge edge)
{
    const std::vector<float> weights = halfKernel(sigma);
    const std::size_t radius = weights.size() - 1;
    if (!plane || width <= 0 || height <= 0 || radius == 0)
        return;
    const auto rowLength = std::size_t(width);
    const auto row = [plane, stride](std::size_t y) { return plane + std::ptrdiff_t(y) * stride; };
    const auto rows = std::size_t(height);

    // Across: a row equal to the one above blurs to the same result, so only rows that differ
    // from their neighbour above (the ends and corners of a shape) are computed.
    LineBlur<T> line(weights, edge);
    std::vector<T> previousSource(rowLength);
    for (std::size_t y = 0; y < rows; ++y) {
        T* current = row(y);
        if (y > 0 && std::equal(current, current + rowLength, previousSource.begin())) {
            std::copy(row(y - 1), row(y - 1) + rowLength, current);
            continue;
        }
        std::copy(current, current + rowLength, previousSource.begin());
        line.run(current, width);
    }

    // Down, a whole row at a time, from a copy of the rows across: padded row i is row
    // i − radius, the edge (or nothing) past the ends. changes[i] counts the places before
    // padded row i where a row differs from the one above; a row whose window holds no change
    // keeps its value.
    std::vector<T> source(rowLength * rows);
    for (std::size_t y = 0; y < rows; ++y)
        std::copy(row(y), row(y) + rowLength, source.begin() + std::ptrdiff_t(y * rowLength));
    const std::vector<T> clear(rowLength, T(0));
    const std::size_t paddedRows = rows + 2 * radius;
    const auto paddedRow = [&](std::size_t i) -> const T* {
        if (i < radius)
            return edge == Edge::zero ? clear.data() : source.data();
        if (i - radius >= rows)
            return edge == Edge::zero ? clear.data() : source.data() + (rows - 1) * rowLength;
        return source.data() + (i - radius) * rowLength;
    };
    std::vector<int> changes(paddedRows, 0);
    for (std::size_t i = 1; i < paddedRows; ++i) {
        const T* a = paddedRow(i);
        changes[i] = changes[i - 1] + (std::equal(a, a + rowLength, paddedRow(i - 1)) ? 0 : 1);
    }
    // Columns equal to their left neighbour all the way down blur alike too: only the first
    // of each run is summed (for a rounded rectangle, the columns of its corners).
    std::vector<std::uint8_t> differsFromLeft(rowLength, 0);
    differsFromLeft[0] = 1;
    for (std::size_t y = 0; y < rows; ++y) {
        const T* values = source.data() + y * rowLength;
        for (std::size_t x = 1; x < rowLength; ++x)
            differsFromLeft[x] |= std::uint8_t(values[x] != values[x - 1]);
    }
    std::vector<std::size_t> summed;
    for (std::size_t x = 0; x < rowLength; ++x)
        if (differsFromLeft[x])
            summed.push_back(x);

    std::vector<float> sum(summed.size());
    const std::size_t span = 2 * radius;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t centre = y + radius;
        T* out = row(y);
        if (changes[y + span] == changes[y]) {
            std::copy(paddedRow(centre), paddedRow(centre) + rowLength, out);
            continue;
        }
        const T* middle = paddedRow(centre);
        for (std::size_t j = 0; j < summed.size(); ++j)
            sum[j] = weights[0] * float(middle[summed[j]]);
        for (std::size_t k = 1; k <= radius; ++k) {
            const T* above = paddedRow(centre - k);
            const T* below = paddedRow(centre + k);
            const float w = weights[k];
            for (std::size_t j = 0; j < summed.size(); ++j)
                sum[j] += w * (float(above[summed[j]]) + float(below[summed[j]]));
        }
        std::size_t j = 0;
        for (std::size_t x = 0; x < rowLength; ++x)
            out[x] = differsFromLeft[x] ? stored<T>(sum[j++]) : out[x - 1];
    }
}

} // namespace

std::vector<float> halfKernel(double sigma)
{
    if (!std::isfinite(sigma) || sigma < 0.1 || sigma > 1e6)
        return {1.0f};
    const auto radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> weights(std::size_t(radius) + 1);
    double total = 0;
    for (int k = 0; k <= radius; ++k) {
        const double w = std::exp(-double(k) * double(k) / (2 * sigma * sigma));
        weights[std::size_t(k)] = float(w);
        total += k == 0 ? w : 2 * w;
    }
    for (float& w : weights)
        w = float(double(w) / total);
    return weights;
}

void blur(std::uint8_t* plane, std::ptrdiff_t stride, int width, int height, double sigma, Edge edge)
{
    blurPlane(plane, stride, width, height, sigma, edge);
}

void blur(float* plane, std::ptrdiff_t stride, int width, int height, double sigma, Edge edge)
{
    blurPlane(plane, stride, width, height, sigma, edge);
}

} // namespace vantrel::GaussianBlur
