#pragma once

#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vantrel {

// The plan for capturing a user-chosen region of one display: the part of the display to
// take, the even pixel size of the picture, and the region exactly as it will be captured.
// Recordings and screenshots both size their regions through it.
//
// Rectangles are in points of the global display space: origin at the top-left corner of
// the primary display, y growing downwards. Kept header-only so that the capture library,
// which resolves regions, can use it without linking the recording library.
struct RegionGeometry {
    QRectF sourceRect; // relative to the display's top-left corner, on whole display pixels
    QSizeF pixelSize;  // both sides even whole numbers of at least 2
    QRectF bounds;     // sourceRect moved back into global coordinates

    friend bool operator==(const RegionGeometry&, const RegionGeometry&) = default;

    // The largest even whole number not above `value` and not below 0 (0 for infinities
    // and NaN).
    static double even(double value)
    {
        if (!std::isfinite(value))
            return 0.0;
        const double whole = std::floor(value);
        if (whole <= 0.0)
            return 0.0;
        // From 2^53 on every double is an even whole number already.
        if (whole >= 9007199254740992.0)
            return whole;
        return static_cast<double>(static_cast<std::int64_t>(whole) & ~std::int64_t{1});
    }

    // Clips `rect` to the display whose global bounds are `displayBounds` and whose scale is
    // `scale` pixels per point, snaps it to whole pixels and rounds its pixel size down to
    // even numbers. None when the region cannot be captured there: no positive scale or
    // display size, no overlap, an overlap of 8 points or less in either direction, or a
    // picture smaller than 2 pixels. Inputs that are not finite numbers give none as well.
    static std::optional<RegionGeometry> plan(const QRectF& rect, const QRectF& displayBounds, double scale)
    {
        if (!(scale > 0.0) || !std::isfinite(scale))
            return std::nullopt;
        const QRectF region = rect.normalized();
        const QRectF display = displayBounds.normalized();
        for (double v : {region.x(), region.y(), region.width(), region.height(), display.x(), display.y(),
                         display.width(), display.height()}) {
            if (!std::isfinite(v))
                return std::nullopt;
        }
        if (!(display.width() > 0.0) || !(display.height() > 0.0))
            return std::nullopt;

        const double left = std::max(region.left(), display.left());
        const double top = std::max(region.top(), display.top());
        const double right = std::min(region.left() + region.width(), display.left() + display.width());
        const double bottom = std::min(region.top() + region.height(), display.top() + display.height());
        if (right < left || bottom < top)
            return std::nullopt; // no intersection
        const double clipWidth = right - left;
        const double clipHeight = bottom - top;
        if (!(clipWidth > 8.0) || !(clipHeight > 8.0))
            return std::nullopt;

        const double px = std::floor((left - display.left()) * scale);
        const double py = std::floor((top - display.top()) * scale);
        const double displayPixelWidth = std::round(display.width() * scale);
        const double displayPixelHeight = std::round(display.height() * scale);
        const double w = even(std::min(displayPixelWidth - px, std::round(clipWidth * scale)));
        const double h = even(std::min(displayPixelHeight - py, std::round(clipHeight * scale)));
        if (w < 2.0 || h < 2.0)
            return std::nullopt;

        RegionGeometry plan;
        plan.sourceRect = QRectF(px / scale, py / scale, w / scale, h / scale);
        plan.pixelSize = QSizeF(w, h);
        plan.bounds = plan.sourceRect.translated(display.left(), display.top());
        return plan;
    }
};

} // namespace vantrel
