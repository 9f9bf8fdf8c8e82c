#pragma once

#include <QScrollArea>
#include <QSizeF>

#include <optional>

class QVariantAnimation;

namespace vantrel {

class ScrollWheelZoom;
class ZoomBar;

// The one zoomable surface: a scrollable viewport showing a piece of content of known
// natural size, magnified between 5 % and 800 % about its top-left corner, with a zoom bar
// floating over the viewport's bottom-right corner. The stitch tray shows its preview and
// freeform canvas in it, the markup window its annotation canvas.
//
// How the content sees the zoom: the content widget, any widget, is laid out at
// `contentSize` × zoom (rounded to whole pixels) with a 24-point margin on every side, and
// carries the zoom it is shown at in its dynamic property "canvasZoom" (CanvasZoom::kProperty,
// a qreal; read it with CanvasZoom::of()). The property is set before the content is
// resized, so the content's resizeEvent() and a QEvent::DynamicPropertyChange both see the
// new value; canvasZoomChanged() tells the same. Content keeps its own coordinates in
// content points: it maps its drawing and its children by × zoom and event positions back by
// / zoom, paints only the exposed part (the paint event's region) and sizes outlines,
// handles and hit slop n / zoom to keep their size on screen.
//
// The zoom is the user's chosen zoom or, while none is chosen (fit mode), the fit zoom,
// recomputed when the canvas is shown, resized or given another content size. Zoom steps
// (× 1.25 in, × 0.8 out) come from the bar's buttons and from Ctrl+- (out), Ctrl+= and
// Ctrl++ (in) anywhere in the canvas's window; Ctrl+0 and the bar's fit button go back to
// fit mode. A pinch (QNativeGestureEvent) anywhere over the canvas zooms from the zoom it
// began at; a vertical scroll with Ctrl alone held over the viewport zooms by its factor
// (ScrollWheelZoom). No zoom moves the scroll position (it is only kept in range): the
// magnification pivots on the content's top-left corner. Steps, the fit command and wheel
// notches animate with the editor theme's zoom motion unless reduced motion is on; pinches,
// precise scrolling and refits take effect at once.
//
// The percentage readout is the displayed size against the image's pixels: zoom ×
// contentSize.width / pixelWidth when a pixel width is given, else the zoom (CanvasZoom).
// Main thread only.
class ZoomableCanvas final : public QScrollArea {
    Q_OBJECT
    Q_PROPERTY(qreal zoom READ zoom NOTIFY zoomChanged)
public:
    static constexpr int kBarInset = 14;
    static constexpr qreal kPinchThreshold = 0.01;

    // Takes `content` over (it becomes a child of the canvas); null shows an empty content.
    ZoomableCanvas(QSizeF contentSize, std::optional<qreal> pixelWidth, QWidget* content, QWidget* parent = nullptr);
    ~ZoomableCanvas() override;

    QWidget* content() const { return content_; }

    QSizeF contentSize() const { return contentSize_; }
    // Refits, and lays the content out at the new size.
    void setContentSize(QSizeF size);
    std::optional<qreal> pixelWidth() const { return pixelWidth_; }
    void setPixelWidth(std::optional<qreal> pixelWidth);

    // The zoom in effect: the chosen one, else the fit zoom.
    qreal zoom() const { return manualZoom_ ? *manualZoom_ : fitZoom_; }
    std::optional<qreal> manualZoom() const { return manualZoom_; }
    qreal fitZoom() const { return fitZoom_; }
    // The zoom the content is laid out at now; it trails zoom() while a change animates.
    qreal canvasZoom() const { return shownZoom_; }
    bool isAnimating() const;
    // The readout, e.g. "50%".
    QString percentText() const;

    // Chooses `zoom` (clamped; 1 when not finite).
    void setZoom(qreal zoom, bool animated);
    void zoomIn();
    void zoomOut();
    // Back to fit mode.
    void zoomToFit();

signals:
    // zoom() changed: a step, a pinch, a refit in fit mode.
    void zoomChanged(qreal zoom);
    // The content is laid out at another zoom (every frame of an animation).
    void canvasZoomChanged(qreal zoom);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ContentBorder;

    void refit();
    void zoomStateChanged(qreal before);
    void showZoom(qreal target, bool animated);
    void layOut(qreal zoom);
    void placeOverlays();
    void updateReadout();
    bool handlePinch(QEvent* event);

    QSizeF contentSize_;
    std::optional<qreal> pixelWidth_;
    std::optional<qreal> manualZoom_;
    qreal fitZoom_ = 1.0;
    qreal shownZoom_ = 1.0;
    std::optional<qreal> pinchBase_;
    qreal pinchScale_ = 1.0;

    QWidget* document_ = nullptr;
    QWidget* content_ = nullptr;
    ContentBorder* border_ = nullptr;
    ScrollWheelZoom* wheelZoom_ = nullptr;
    ZoomBar* bar_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace vantrel
