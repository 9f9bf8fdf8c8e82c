#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <functional>

class QPainter;

namespace vantrel {

// Painting for windows that are shaped to what they draw, used when no compositing manager
// runs: such a window has no alpha channel, so every pixel it shows is either fully drawn or
// not part of the window at all.
//
// Content is drawn without antialiasing into a layer, then flattened: each pixel drawn at all
// becomes opaque in its own colour, or, for content meant to be see-through (a highlighter, a
// halo), opaque or clear by an ordered dither of its opacity, so the screen below shows
// through a stipple. The window's shape is then the region of non-clear pixels.
namespace ShapedPainting {

enum class Fill {
    opaque,  // every drawn pixel fully opaque
    stipple, // a 4 × 4 ordered dither of each pixel's opacity
};

// Flattens `layer` (any 32-bit ARGB format; converted to premultiplied ARGB) in place.
// `origin` is the layer's position in the window, so the dither of several layers lines up.
void flatten(QImage& layer, Fill fill, QPoint origin = {});

// Runs `draw` on a painter over a clear layer covering `rect` (window coordinates, the
// painter translated so that `draw` paints in window coordinates, antialiasing off), flattens
// the layer with `fill` and paints it onto `painter` at `rect`.
void paintFlattened(QPainter& painter, const QRect& rect, Fill fill, const std::function<void(QPainter&)>& draw);

// The pixels of `image` that are not fully transparent, offset by `origin`.
QRegion drawnRegion(const QImage& image, QPoint origin = {});

// The pixels of a rounded rectangle of `size` at the origin drawn without antialiasing: the
// shape of a window whose round corners cannot be see-through.
QRegion roundedRectRegion(QSize size, qreal radius);

// Whether the ordered dither keeps a pixel at window position (x, y) of opacity `alpha`
// (0-255): 0 keeps none, 255 keeps all, 128 every other pixel.
bool stippleKeeps(int x, int y, int alpha);

} // namespace ShapedPainting
} // namespace vantrel
