#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>

namespace vantrel {

// The soft shadows of the stitch tray (the composer and the freeform canvas share them).
namespace GaussianShadow {

// The standard deviation of the Gaussian for a shadow blur radius: half of it.
double sigmaForBlur(double blur);

// Blurs an 8-bit alpha mask in place with a separable Gaussian of standard deviation `sigma`
// (the kernel reaches 3σ each way; outside the image counts as transparent). Only pixels
// within the kernel's reach of a change in the mask are computed; the rest keep their value,
// so a large solid mask costs about its outline. A σ below 0.1 or not finite leaves the
// mask as it is; a mask of another format is converted to Format_Alpha8 first.
void blurAlpha(QImage& mask, double sigma);

// The shadow of `path` blurred with `sigma`: a Format_Alpha8 mask with room for the blur on
// every side, and the position of its top-left corner in the path's coordinates. A null image
// when the path is empty or its bounds are not finite. With `visible` given, the mask only
// reaches as far past it as the blur can carry, however far the path runs.
struct Mask {
    QImage alpha;
    QPoint origin;
};
Mask blurredMask(const QPainterPath& path, double sigma, const QRectF& visible = QRectF());

// Lays the mask over `canvas` (Format_ARGB32_Premultiplied) as black at `opacity` (0 to 1),
// source over, the mask's top-left corner at its origin; what falls outside the canvas is
// left out. Pixels inside `hidden` are skipped too: the caller covers them with something
// opaque next. Any other canvas format is left untouched.
void drawMask(QImage& canvas, const Mask& mask, double opacity, const QRect& hidden = QRect());

} // namespace GaussianShadow
} // namespace vantrel
