#pragma once

#include <QImage>
#include <QPointF>

class QPainter;

namespace vantrel {

// The built-in cursor pictures of the composed frames: the arrow drawn when the system gives
// no cursor picture, and the ring of the click ripple. Both are made once, at creation, and
// reused for every frame.
class CursorRenderer {
public:
    static constexpr double rippleDuration = 0.45; // seconds a ripple grows and fades

    CursorRenderer();

    // 26 × 40 pixels (a 13 × 20 arrow at scale 2): black with a thin white outline, its tip
    // at the top-left corner. Null when it could not be made.
    const QImage& arrowImage() const { return arrow_; }
    // 128 × 128 pixels: a white ring of line width 8 on the ellipse in (10, 10, 108, 108).
    const QImage& ringImage() const { return ring_; }

    // Draws one ripple ring centred on `center` (output pixels): its radius grows from 6 to
    // 50 pixels times `drawScale` as `progress` goes from 0 to 1, and its opacity falls
    // from 0.6 to 0.
    void compositeRipple(QPainter& painter, QPointF center, double progress, double drawScale) const;

    // The ripple's drawn diameter and opacity at `progress` for `drawScale`.
    static double rippleDiameter(double progress, double drawScale);
    static double rippleOpacity(double progress);

private:
    QImage arrow_;
    QImage ring_;
};

} // namespace vantrel
