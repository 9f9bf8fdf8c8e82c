#pragma once

#include <QPointF>
#include <QRectF>

namespace vantrel {

class CaptureOverlayView;

// What a pane of the capture overlay reports to its controller. Points and rectangles are
// in the pane view's own coordinates (origin at its screen's top-left corner, y down).
class CaptureOverlayViewDelegate {
public:
    virtual ~CaptureOverlayViewDelegate() = default;

    // The pointer moved over the pane.
    virtual void overlayDidMoveTo(CaptureOverlayView* view, QPointF point) = 0;
    // A region drag ended with a selection larger than 8 points in both directions.
    virtual void overlayDidCommitRegion(CaptureOverlayView* view, QRectF selection) = 0;
    // A mouse press in window mode.
    virtual void overlayDidClickWindowAt(CaptureOverlayView* view, QPointF point) = 0;
    // Space reached the pane.
    virtual void overlayDidToggleMode() = 0;
    // Return or keypad Enter reached the pane.
    virtual void overlayDidRequestFullscreen() = 0;
    // Escape reached the pane.
    virtual void overlayDidCancel() = 0;
};

} // namespace vantrel
