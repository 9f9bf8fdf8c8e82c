#pragma once

#include "capture/ScreenGeometry.h"
#include "screenshots/CaptureOverlayMode.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace vantrel {

class CaptureOverlayViewDelegate;

// The content of one capture-overlay pane, covering one screen.
//
// It paints a still picture of its screen taken just before the overlay opened (a window
// cannot be see-through without a compositing manager), dimmed, with the dragged region or
// the hovered window left clear and outlined in the accent colour, a small label above it
// (the selection's size, or the window's application), and a centred hint while nothing is
// highlighted. Mouse and key events become calls on the delegate.
//
// Coordinates are the view's own: origin at its screen's top-left corner, y growing down.
// Main thread only.
class CaptureOverlayView : public QWidget {
    Q_OBJECT
public:
    // A selection must be larger than this, in points, in both directions to be committed.
    static constexpr qreal minimumSelection = 8.0;

    CaptureOverlayView(const QSizeF& size, const ScreenGeometry& geometry, QWidget* parent = nullptr);
    ~CaptureOverlayView() override;

    // The delegate is called only while `owner` lives; null clears it.
    void setDelegate(CaptureOverlayViewDelegate* delegate, QObject* owner);
    bool hasDelegate() const;

    const ScreenGeometry& geometry() const { return geometry_; }

    CaptureOverlayMode mode() const { return mode_; }
    // Repaints and switches the pointer shape: a crosshair for region, the arrow for window.
    void setMode(CaptureOverlayMode mode);

    // The hovered window's frame in this view's coordinates; may lie partly or wholly
    // outside the view. Setting it repaints.
    const std::optional<QRectF>& hoverRect() const { return hoverRect_; }
    void setHoverRect(const std::optional<QRectF>& rect);
    // The hovered window's application name (shown on the pane under the pointer only).
    // Setting it alone does not repaint.
    const std::optional<QString>& hoverLabel() const { return hoverLabel_; }
    void setHoverLabel(const std::optional<QString>& label);
    // A hint shown instead of the mode's own. Setting it repaints.
    const std::optional<QString>& hintOverride() const { return hintOverride_; }
    void setHintOverride(const std::optional<QString>& hint);

    // The still picture of the screen drawn under the dim; a null image paints black.
    void setBackdrop(const QImage& image);
    const QImage& backdrop() const { return backdrop_; }

    // The current drag's selection; empty when there is none.
    QRectF selection() const { return selection_; }
    // The hint drawn when nothing is highlighted: the override, else the mode's hint.
    QString currentHint() const;

    // The localised hints of the two modes and of a click that found no window.
    static QString modeHint(CaptureOverlayMode mode);
    static QString noWindowHint();
    // "320 × 200": both sides truncated toward zero.
    static QString sizeLabelText(const QRectF& rect);
    // Where a label box of `textSize` goes for the highlight `highlight` in a view of
    // `bounds`: 6 points above the highlight's top edge, pushed down so it never leaves
    // the top of the view, never moved sideways.
    static QRectF labelBox(const QRectF& highlight, const QSizeF& textSize, const QRectF& bounds);

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureOverlayViewDelegate* liveDelegate() const;
    void updateCursor();
    void drawLabel(QPainter& painter, const QString& text, const QRectF& at);
    void drawHint(QPainter& painter);

    CaptureOverlayViewDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateOwner_;
    ScreenGeometry geometry_;
    CaptureOverlayMode mode_ = CaptureOverlayMode::region;
    std::optional<QRectF> hoverRect_;
    std::optional<QString> hoverLabel_;
    std::optional<QString> hintOverride_;
    std::optional<QPointF> startPoint_;
    QRectF selection_;
    QImage backdrop_;
};

} // namespace vantrel
