/*
 * Scores how alike two pictures are by turning both into luma arrays and comparing them window by
 * window. One pass per window gathers the sums from which means, variances and covariance follow,
 * and the window scores are averaged.
 */
#include "support/Ssim.h"

#include <vector>

namespace vantrel::test {

namespace {

std::vector<double> lumaOf(const QImage& image)
{
    // One known 32-bit layout lets the rows be read as QRgb whatever format the picture came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::vector<double> luma(static_cast<size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            luma[static_cast<size_t>(y) * rgb.width() + x] = 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x])
                                                             + 0.114 * qBlue(row[x]);
    }
    return luma;
}

} // namespace

double ssim(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1.0;
    const std::vector<double> x = lumaOf(a);
    const std::vector<double> y = lumaOf(b);
    const int width = a.width();
    const int height = a.height();
    constexpr int window = 8;
    // About 6.5 here and 58.5 below: they keep the divisor above zero where both windows are black
    // or flat.
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    int windows = 0;
    for (int top = 0; top < height; top += window) {
        for (int left = 0; left < width; left += window) {
            // Windows do not overlap and are cut at the edges: a width of 20 gives columns of 8, 8
            // and 4. n below counts the real pixels, yet a cut window weighs as much in the mean
            // as a full one.
            const int bottom = std::min(top + window, height);
            const int right = std::min(left + window, width);
            double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
            for (int row = top; row < bottom; ++row) {
                for (int column = left; column < right; ++column) {
                    const double p = x[static_cast<size_t>(row) * width + column];
                    const double q = y[static_cast<size_t>(row) * width + column];
                    sumX += p;
                    sumY += q;
                    sumXX += p * p;
                    sumYY += q * q;
                    sumXY += p * q;
                }
            }
            const double n = static_cast<double>((bottom - top) * (right - left));
            const double meanX = sumX / n;
            const double meanY = sumY / n;
            // The mean of the squares less the square of the mean: for 1 and 3 that is 5 - 4 = 1.
            const double varX = sumXX / n - meanX * meanX;
            const double varY = sumYY / n - meanY * meanY;
            const double covariance = sumXY / n - meanX * meanY;
            // Equal windows make both products the same, giving 1. Flat black against flat white
            // gives 6.5 / 65031.5, about 0.0001, and opposed structure can turn the score negative
            // through the covariance.
            total += ((2 * meanX * meanY + c1) * (2 * covariance + c2))
                     / ((meanX * meanX + meanY * meanY + c1) * (varX + varY + c2));
            ++windows;
        }
    }
    return windows ? total / windows : -1.0;
}

} // namespace vantrel::test
