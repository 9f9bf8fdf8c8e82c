#pragma once

#include <QSizeF>
#include <QtGlobal>

#include <optional>

class QWidget;

namespace vantrel {

// The arithmetic of the zoomable canvas, and how content reads the zoom it is shown at.
namespace CanvasZoom {

inline constexpr qreal kMinZoom = 0.05;
inline constexpr qreal kMaxZoom = 8.0;
// Space around the magnified content on each side; the fit leaves it free.
inline constexpr qreal kMargin = 24.0;
inline constexpr qreal kZoomInStep = 1.25;
inline constexpr qreal kZoomOutStep = 0.8;

// The dynamic property of the canvas's content that carries the zoom the content is shown
// at (a qreal). Content shown outside a zoomable canvas has no such property and reads 1.
inline constexpr char kProperty[] = "canvasZoom";

// `zoom` clamped to kMinZoom...kMaxZoom; 1 when it is not finite.
qreal clamped(qreal zoom);

// The zoom at which `content` fits `viewport` with the margins left free: the smaller of the
// two ratios, clamped; 1 for content without area, kMinZoom for a viewport no larger than
// the margins. Content smaller than the viewport is enlarged (up to kMaxZoom).
qreal fit(QSizeF content, QSizeF viewport);

// The readout's number: the displayed size against the image's pixels, zoom ×
// contentWidth / pixelWidth × 100 when a pixel width above 0 is given, else zoom × 100,
// rounded half away from zero.
int percent(qreal zoom, qreal contentWidth, std::optional<qreal> pixelWidth);

// The zoom `content` is shown at: its kProperty, clamped; 1 without one.
qreal of(const QWidget* content);

} // namespace CanvasZoom
} // namespace vantrel
