#include "tray/engine/GaussianShadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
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
    LineBlur line(sigma);
    for (int y = 0; y < height; ++y) {
        uchar* row = mask.scanLine(y);
        line.run(
            width, [row](int x) { return row[x]; }, [row](int x, uchar v) { row[x] = v; });
    }
    const qsizetype stride = mask.bytesPerLine();
    uchar* bits = mask.bits();
    for (int x = 0; x < width; ++x) {
        uchar* column = bits + x;
        line.run(
            height, [column, stride](int y) { return column[y * stride]; },
            [column, stride](int y, uchar v) { column[y * stride] = v; });
    }
}

Mask blurredMask(const QPainterPath& path, double sigma)
{
    const QRectF bounds = path.boundingRect();
    if (path.isEmpty() || !std::isfinite(bounds.left()) || !std::isfinite(bounds.top())
        || !std::isfinite(bounds.right()) || !std::isfinite(bounds.bottom()))
        return {};
    const int margin = (std::isfinite(sigma) && sigma > 0 ? int(std::ceil(3 * sigma)) : 0) + 1;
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

} // namespace vantrel::GaussianShadow
