#pragma once

#include "annotation/markup/MovableOverlay.h"

#include <QFont>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace vantrel {

// The "Drag to bend" label of the markup canvas: a child sized in screen pixels (its scale is
// 1 / z by construction), fading in and out (at once with reduced motion), transparent to the
// pointer. The canvas shows it while the bend handle is hovered.
class BendHandleLabel final : public QWidget {
public:
    explicit BendHandleLabel(QWidget* parent);

    const QString& text() const { return text_; }
    bool isShown() const { return shown_; }
    void setShown(bool shown);
    // Places the label by the bend handle at `handle` (document units), `halfDiagonal` its
    // diamond's: above it, or below it when there is no room above, centred on it as far as
    // `visible` allows, 6 screen points from its sides; and raises it.
    void placeBy(QPointF handle, qreal halfDiagonal, const CanvasMapping& mapping, const QRectF& visible);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    bool shown_ = false;
    qreal opacity_ = 0;
    QVariantAnimation fade_;
};

} // namespace vantrel
