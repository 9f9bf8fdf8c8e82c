#pragma once

#include "annotation/model/AnnotationItem.h"
#include "annotation/model/RedactionRect.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace vantrel {

class AnnotationDocument;

// The pixel rectangle of a canvas rectangle.
namespace MarkupGeometry {

// `canvasRect` scaled by `scale`, grown to whole pixels (origin down, far edges up) and clipped
// to an image of `imageSize` pixels; none when the scale is not above 0, the rectangle has no
// width or height, or less than a pixel of it lies on the image.
std::optional<QRect> pixelRect(const QRectF& canvasRect, qreal scale, QSize imageSize);

} // namespace MarkupGeometry

// Block pixelation. Every block is the average of its pixels, per premultiplied channel and
// truncated; blocks start at each rectangle's top left, and those of the last column and row
// are narrower when the block size does not divide the rectangle. The block images are
// stretched back over their rectangles without interpolation, so a rectangle's cells become
// bands of equal width; a later rectangle's blocks cover an earlier one's where they overlap.
// Pure; any thread.
namespace ImagePixelator {

// `image` with every rectangle (in pixels; clipped to the image) pixelated in blocks of
// `blockSize` pixels, computed from `image` itself. The image itself when no rectangle lies on
// it, the block size is not above 0, or no working bitmap can be had. ARGB32 premultiplied
// otherwise.
QImage pixelate(const QImage& image, const QList<QRect>& rects, int blockSize);

} // namespace ImagePixelator

// The flattening of an image with its annotations into a new image, and the live blur preview.
namespace AnnotationBaker {

// The block size of the live preview, in canvas units.
inline constexpr int previewBlockSize = 10;

// The largest bitmap flattening makes, as the stitch tray takes images: more than this on a
// side, or more pixels in all, is not rendered.
inline constexpr int capSide = 20'000;
inline constexpr qint64 capPixels = 200'000'000;
bool exceedsCap(QSize size);

// The block size of flattening at `scale` pixels per canvas unit: max(4, round(10 × scale)).
int blockSize(qreal scale);

// `image` with the blur rectangles (canvas form) pixelated at `scale`; the image itself when
// there are none.
QImage redact(const QImage& image, const QList<RedactionRect>& redactions, qreal scale);

// A copy of `image` at `canvasSize` rounded to whole pixels (at least 1 × 1), pixelated in
// blocks of 10; none when the bitmap cannot be had. Blur rectangles show it clipped to
// themselves (AnnotationStaticLayer::pixelatedPreview).
std::optional<QImage> pixelatedPreview(const QImage& image, QSizeF canvasSize);

// `image` flattened with its annotations: the blur rectangles pixelated into the image's pixels,
// the items rendered over it at the image's resolution (scale = image width / canvas width; the
// output is the canvas size times the scale in whole pixels), then the crop (canvas form)
// applied in pixels. The very image it was given when there is nothing to do. None when the
// canvas width is not above 0, or when the render yields nothing (an output past the cap or one
// that cannot be allocated, or blur rectangles that could not be pixelated); the render's
// failure is logged to the screenshot log.
std::optional<QImage> bake(const QImage& image, const QList<AnnotationItem>& items,
                           const QList<RedactionRect>& redactions, const std::optional<QRectF>& cropRect,
                           QSizeF canvasSize);

// The same for a document: its published items and blur rectangles (canvas form) and its crop.
std::optional<QImage> bake(const QImage& image, const AnnotationDocument& document, QSizeF canvasSize);

} // namespace AnnotationBaker

} // namespace vantrel
