#include "tray/engine/GaussianShadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vantrel::GaussianShadow {
namespace {

// Weights of the kernel from its centre outwards, summing to 1 over both sides.
std::vector<float> kernel(double sigma)
{
    const auto radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> weights(std::size_t(radius) + 1);
    double sum = 0;
    for (int k = 0; k <= radius; ++k) {
        const double w = std::exp(-double(k) * double(k) / (2 * sigma * sigma));
        weights[std::size_t(k)] = float(w);
        sum += k == 0 ? w : 2 * w;
    }
    for (float& w : weights)
        w = float(double(w) / sum);
    return weights;
}

// Blurs one line. `padded` holds the line with `radius` zeros on each side; `changes[i]`
// counts the places before i where the padded line changes value, so a window without a
// change is copied instead of summed.
class LineBlur {
public:
    explicit LineBlur(double sigma) : weights_(kernel(sigma)), radius_(int(weights_.size()) - 1) {}

    template <class Read, class Write> void run(int length, Read read, Write write)
    {
        const std::size_t total = std::size_t(length) + 2 * std::size_t(radius_);
        padded_.assign(total, 0);
        changes_.assign(total, 0);
        for (int i = 0; i < length; ++i)
            padded_[std::size_t(i + radius_)] = read(i);
        for (std::size_t i = 1; i < total; ++i)
            changes_[i] = changes_[i - 1] + (padded_[i] != padded_[i - 1] ? 1 : 0);
        const auto span = std::size_t(2 * radius_);
        for (int i = 0; i < length; ++i) {
            const auto first = std::size_t(i);
            const std::size_t centre = first + std::size_t(radius_);
            if (changes_[first + span] == changes_[first]) {
                write(i, padded_[centre]);
                continue;
            }
            float sum = weights_[0] * float(padded_[centre]);
            for (std::size_t k = 1; k < weights_.size(); ++k)
                sum += weights_[k] * float(int(padded_[centre - k]) + int(padded_[centre + k]));
            write(i, uchar(std::clamp(std::lround(sum), 0L, 255L)));
        }
    }

private:
    std::vector<float> weights_;
    int radius_;
    std::vector<uchar> padded_;
    std::vector<int> changes_;
};

} // namespace

double sigmaForBlur(double blur)
{
    return blur / 2;
}

void blurAlpha(QImage& mask, double sigma)
{
    if (mask.isNull() || !std::isfinite(sigma) || sigma < 0.1)
        return;
    if (mask.format() != QImage::Format_Alpha8)
        mask = mask.convertToFormat(QImage::Format_Alpha8);
    const int width = mask.width();
    const int height = mask.height();
    const auto rowBytes = std::size_t(width);

    // Across: a row equal to the one above blurs to the same result, so only rows that
    // differ from their neighbour above (the ends and corners of a shape) are computed.
    LineBlur line(sigma);
    std::vector<uchar> previousSource(rowBytes);
    for (int y = 0; y < height; ++y) {
        uchar* row = mask.scanLine(y);
        if (y > 0 && std::memcmp(row, previousSource.data(), rowBytes) == 0) {
            std::memcpy(row, mask.constScanLine(y - 1), rowBytes);
            continue;
        }
        std::memcpy(previousSource.data(), row, rowBytes);
        line.run(
            width, [row](int x) { return row[x]; }, [row](int x, uchar v) { row[x] = v; });
    }

    // Down, a whole row at a time: a row whose window of rows holds no change keeps its value.
    const std::vector<float> weights = kernel(sigma);
    const int radius = int(weights.size()) - 1;
    // changes[i] counts the places before padded row i (rows shifted by `radius`, with
    // transparent rows outside the image) where a row differs from the one above.
    const auto paddedRows = std::size_t(height) + 2 * std::size_t(radius);
    std::vector<int> changes(paddedRows, 0);
    const std::vector<uchar> clear(rowBytes, 0);
    const auto paddedRow = [&](std::size_t i) -> const uchar* {
        const auto y = qsizetype(i) - radius;
        return y < 0 || y >= height ? clear.data() : mask.constScanLine(int(y));
    };
    for (std::size_t i = 1; i < paddedRows; ++i)
        changes[i] = changes[i - 1] + (std::memcmp(paddedRow(i), paddedRow(i - 1), rowBytes) != 0 ? 1 : 0);
    QImage result(width, height, QImage::Format_Alpha8);
    if (result.isNull())
        return;
    // Columns equal to their left neighbour all the way down blur alike too: only the first
    // of each run is summed (for a rounded rectangle, the columns of its corners).
    std::vector<uchar> differsFromLeft(rowBytes, 0);
    if (!differsFromLeft.empty())
        differsFromLeft[0] = 1;
    for (int y = 0; y < height; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (std::size_t x = 1; x < rowBytes; ++x)
            differsFromLeft[x] |= uchar(row[x] != row[x - 1]);
    }
    std::vector<std::size_t> summed;
    for (std::size_t x = 0; x < rowBytes; ++x)
        if (differsFromLeft[x])
            summed.push_back(x);

    std::vector<float> sum(summed.size());
    const auto span = std::size_t(2 * radius);
    for (int y = 0; y < height; ++y) {
        const auto first = std::size_t(y);
        const std::size_t centre = first + std::size_t(radius);
        uchar* out = result.scanLine(y);
        if (changes[first + span] == changes[first]) {
            std::memcpy(out, paddedRow(centre), rowBytes);
            continue;
        }
        const uchar* middle = paddedRow(centre);
        for (std::size_t j = 0; j < summed.size(); ++j)
            sum[j] = weights[0] * float(middle[summed[j]]);
        for (std::size_t k = 1; k < weights.size(); ++k) {
            const uchar* above = paddedRow(centre - k);
            const uchar* below = paddedRow(centre + k);
            const float w = weights[k];
            for (std::size_t j = 0; j < summed.size(); ++j)
                sum[j] += w * float(int(above[summed[j]]) + int(below[summed[j]]));
        }
        std::size_t j = 0;
        for (std::size_t x = 0; x < rowBytes; ++x)
            out[x] = differsFromLeft[x] ? uchar(std::clamp(int(sum[j++] + 0.5f), 0, 255)) : out[x - 1];
    }
    mask = result;
}

Mask blurredMask(const QPainterPath& path, double sigma, const QRectF& visible)
{
    const int margin = (std::isfinite(sigma) && sigma > 0 ? int(std::ceil(3 * sigma)) : 0) + 1;
    QRectF bounds = path.boundingRect();
    if (!visible.isEmpty())
        bounds = bounds.intersected(visible.adjusted(-2 * margin, -2 * margin, 2 * margin, 2 * margin));
    if (path.isEmpty() || bounds.isEmpty() || !std::isfinite(bounds.left()) || !std::isfinite(bounds.top())
        || !std::isfinite(bounds.right()) || !std::isfinite(bounds.bottom()))
        return {};
    const QPoint origin(int(std::floor(bounds.left())) - margin, int(std::floor(bounds.top())) - margin);
    const int width = int(std::ceil(bounds.right())) + margin - origin.x();
    const int height = int(std::ceil(bounds.bottom())) + margin - origin.y();
    QImage alpha(width, height, QImage::Format_Alpha8);
    if (alpha.isNull())
        return {};
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-origin.x(), -origin.y());
        painter.fillPath(path, Qt::black);
    }
    blurAlpha(alpha, sigma);
    return {alpha, origin};
}

void drawMask(QImage& canvas, const Mask& mask, double opacity, const QRect& hidden)
{
    if (canvas.format() != QImage::Format_ARGB32_Premultiplied || mask.alpha.isNull() || !(opacity > 0))
        return;
    const auto scale = static_cast<unsigned>(std::lround(std::min(opacity, 1.0) * 256));
    const QRect area = QRect(mask.origin, mask.alpha.size()).intersected(canvas.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* source = mask.alpha.constScanLine(y - mask.origin.y()) - mask.origin.x();
        auto* target = reinterpret_cast<quint32*>(canvas.scanLine(y));
        const bool crossesHidden = y >= hidden.top() && y <= hidden.bottom() && !hidden.isEmpty();
        for (int x = area.left(); x <= area.right(); ++x) {
            if (crossesHidden && x == hidden.left()) {
                x = hidden.right();
                continue;
            }
            const unsigned shade = (unsigned(source[x]) * scale) >> 8;
            if (shade == 0)
                continue;
            // Black over the pixel: every premultiplied channel keeps (255 − shade) of itself,
            // and alpha gains the shade.
            const unsigned keep = 255 - shade;
            const quint32 pixel = target[x];
            const auto part = [keep](quint32 channel) { return (channel * keep + 127) / 255; };
            const quint32 alpha = shade + part(pixel >> 24);
            target[x] = (alpha << 24) | (part((pixel >> 16) & 0xff) << 16) | (part((pixel >> 8) & 0xff) << 8)
                        | part(pixel & 0xff);
        }
    }
}

} // namespace vantrel::GaussianShadow
