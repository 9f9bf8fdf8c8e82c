#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

// One screen's pane of the region selector: a still picture of the screen, dimmed except
// for the selection, with the selection's outline and its size, or a hint while nothing is
// selected. A drag selects; releasing a selection wider and taller than 8 points finishes
// it, anything smaller (a plain click) and Escape cancel.
//
// Coordinates are the view's own (origin at its top-left corner). Main thread only.
class RegionSelectView final : public QWidget {
    Q_OBJECT
public:
    // A selection must be larger than this in both directions, in points.
    static constexpr double minimumSide = 8.0;

    explicit RegionSelectView(QImage background = {}, QWidget* parent = nullptr);
    ~RegionSelectView() override;

    std::function<void(const QRectF&)> onFinish;
    std::function<void()> onCancel;
    // Called when the pointer enters the view (the selector moves the keyboard here).
    std::function<void()> onEntered;

    QRectF selection() const { return selection_; }
    std::optional<QPointF> startPoint() const { return startPoint_; }

    // The size label's text for a selection, "400 × 300" (whole points, cut toward zero).
    static QString sizeText(const QSizeF& size);
    // The hint drawn while nothing is selected.
    static QString hintText();
    // Where the size label's pill goes for a selection in a view of `bounds`, given the
    // size of its text: 6 points above the selection, never above the top of the view.
    static QRectF sizeLabelRect(const QRectF& selection, const QRectF& bounds, const QSizeF& textSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QImage background_;
    std::optional<QPointF> startPoint_;
    QRectF selection_;
};

} // namespace vantrel
