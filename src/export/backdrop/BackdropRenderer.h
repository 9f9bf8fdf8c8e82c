#pragma once

#include "export/BackdropStyle.h"
#include "platform/PixelBuffer.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

// One picture to draw: a frame as coded and where it goes, in pixels of the output with the
// origin at the top left.
struct BackdropPicture {
    PixelBufferRef frame;
    QTransform transform;
};

// Draws frames inside a backdrop: the pictures cropped to the style's content rectangle,
// their corners rounded, over the background (a preset's colour or gradient) and a soft
// drop shadow. The background, the shadow and the rounded mask are made once per style and
// size and kept; per frame only the pictures are placed and blended.
//
// The background, the shadow and every partial blend are worked out in linear light and
// stored as sRGB; a blur's radius is its standard deviation, with the shape's edge pixels
// extended past the frame. Pixels a picture covers wholly are its own, copied unchanged;
// where an edge of the content rectangle (or of the picture, or a rounded corner) crosses a
// pixel, the picture is blended over what is beneath by the share of the pixel it covers.
//
// Used by one thread at a time.
class BackdropRenderer {
public:
    explicit BackdropRenderer(const BackdropStyle& style);
    BackdropRenderer(const BackdropRenderer&) = delete;
    BackdropRenderer& operator=(const BackdropRenderer&) = delete;

    // Always sanitized.
    const BackdropStyle& style() const { return style_; }
    // A style that differs from the current one (after sanitizing) drops the caches.
    void update(const BackdropStyle& style);
    // Makes the content rectangle, the mask and the backplate for `size` unless they are
    // made for it already.
    void rebuildIfNeeded(QSize size);

    // The size the caches were made for ((0, 0) when there are none).
    QSize cachedSize() const { return cachedSize_; }
    QRectF cachedContentRect() const { return contentRect_; }
    // White inside the rounded content rectangle (Alpha8); null when the backdrop is off or
    // a side is empty.
    const QImage& mask() const { return mask_; }
    // The background with the shadow, opaque; null when the backdrop is off or a side is empty.
    const QImage& backplate() const { return backplate_; }
    // How many times the caches have been made.
    int rebuilds() const { return rebuilds_; }

    // Draws `pictures` in order, each over the ones before, cropped to the content rectangle
    // and masked, over the backplate, into `out` (of the cached size). False, with `out`
    // untouched, when there is no backplate to draw on.
    bool compose(const std::vector<BackdropPicture>& pictures, PixelBuffer& out);

    // The corner radius for a canvas: its shorter side × the corner fraction (0 to 0.08).
    static double cornerRadius(const BackdropStyle& style, QSize size);
    // A mask of `size` (sides rounded half away from zero; null below one pixel or when the
    // memory cannot be had), white inside `rect` with corners of min(radius, half the shorter
    // side of `rect`), antialiased.
    static QImage roundedMask(QSizeF size, const QRectF& rect, double radius);

private:
    // Where a picture lands, cut to the content rectangle, and how much of each pixel of
    // `bounds` it covers (mask included); `full` is each row's wholly covered run.
    struct Coverage {
        QRectF area;
        QRect bounds;
        std::vector<uint8_t> alpha;
        std::vector<std::pair<int, int>> full;
    };

    QImage makeBackplate(QSize size, const QRectF& rect, double radius) const;
    const Coverage& coverageFor(const QRectF& area);
    // Draws one picture over `under` (rows of the output's size) into `out`. When
    // `fillAround`, the rows and columns the picture does not reach are copied from `under`.
    void drawPicture(const BackdropPicture& picture, const QImage& under, PixelBuffer& out, bool fillAround);
    void drawTransformed(const BackdropPicture& picture, const QImage& under, PixelBuffer& out);

    BackdropStyle style_;
    QSize cachedSize_{0, 0};
    QRectF contentRect_;
    QImage mask_;
    QImage backplate_;
    int rebuilds_ = 0;
    std::optional<Coverage> coverage_;
    PixelBufferRef turned_; // a frame turned by quarter turns, reused while the size holds
    QImage snapshot_;       // the output so far, beneath a later picture
};

} // namespace vantrel
