#pragma once

#include <QImage>

namespace vantrel::test {

// The structural similarity of two pictures of one size, on their luma (BT.601 weights), as
// the mean over 8 × 8 windows: 1 for equal pictures, lower the more they differ in
// brightness, contrast and structure. -1 when the sizes differ or a picture is null.
double ssim(const QImage& a, const QImage& b);

} // namespace vantrel::test
