#pragma once

#include "export/BackgroundStyle.h"
#include "tray/engine/StitchStyle.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <expected>

class QPainter;

namespace vantrel {

// Why no stitched image was made.
enum class StitchComposeError {
    // No shots, or not one frame per shot.
    noShots,
    // The canvas rounds to no pixel either way, or its size is not a usable number.
    emptyCanvas,
    // The canvas is over the pixel cap: the tray shows it as too large to stitch.
    tooLarge,
    // The bitmap could not be allocated.
    bitmapFailed,
};

// Draws the tray's shots into one bitmap at full resolution.
namespace StitchComposer {

// The largest canvas composed, in pixels.
inline constexpr std::int64_t maxCanvasPixels = 250'000'000;

// The stitched image: the content size plus the outer padding on every side, rounded to whole
// pixels (halves away from zero), in ARGB32 premultiplied sRGB. On it the background when
// enabled, then for every shot in order (later ones over earlier ones) its shadow when
// enabled, a sharp opaque black fill of its rounded outline, and the image scaled into its
// frame and clipped to that outline. The corner radius is limited to half a frame's smaller
// side. `contentFrames` holds one frame per image, in content pixels.
std::expected<QImage, StitchComposeError> compose(const QList<QImage>& images, const QList<QRectF>& contentFrames,
                                                  QSizeF contentSize, const StitchStyle& style);

// How many pixels the canvas of compose() holds for `contentSize` and `style` (the content
// size plus the outer padding on every side), before it is rounded to whole pixels: what a
// compose costs grows with it.
double canvasPixels(QSizeF contentSize, const StitchStyle& style);

// Fills the rectangle 0, 0, `size` with the background: a solid colour, or a linear gradient
// along its direction extended past both ends so that it covers everything.
void drawBackground(const BackgroundStyle& background, QPainter& painter, QSizeF size);

} // namespace StitchComposer
} // namespace vantrel
