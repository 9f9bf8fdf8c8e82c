/*
 * Stateless calculations shared by the canvas and its content: limiting a zoom, fitting, the
 * readout and reading the zoom property. Unusable input yields a fallback number, so NaN does not
 * reach the layout.
 */
#include "ui/canvas/CanvasZoom.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vantrel::CanvasZoom {

qreal clamped(qreal zoom)
{
    if (!std::isfinite(zoom))
        return 1.0;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

qreal fit(QSizeF content, QSizeF viewport)
{
    // Written so that a NaN size takes the "not above 0" answers.
    if (!(content.width() > 0) || !(content.height() > 0))
        return 1.0;
    const qreal availableWidth = viewport.width() - 2 * kMargin;
    if (!(availableWidth > 0))
        return kMinZoom;
    const qreal availableHeight = viewport.height() - 2 * kMargin;
    if (!(availableHeight > 0))
        return kMinZoom;
    // The tighter axis decides: content 1000 × 400 in a viewport of 848 × 448 has 800 × 400 free,
    // so min(1.0, 0.8) gives 0.8.
    const qreal zoom = std::min(availableHeight / content.height(), availableWidth / content.width());
    return clamped(zoom);
}

int percent(qreal zoom, qreal contentWidth, std::optional<qreal> pixelWidth)
{
    const qreal factor = pixelWidth && *pixelWidth > 0 ? contentWidth / *pixelWidth : 1.0;
    const double value = std::round(zoom * factor * 100.0);
    if (!std::isfinite(value))
        return 0;
    // Limited before the cast, since converting a double beyond int's range is undefined.
    return static_cast<int>(std::clamp(value, -1e9, 1e9));
}

qreal of(const QWidget* content)
{
    if (!content)
        return 1.0;
    const QVariant value = content->property(kProperty);
    bool ok = false;
    const qreal zoom = value.toDouble(&ok);
    return ok ? clamped(zoom) : 1.0;
}

} // namespace vantrel::CanvasZoom
