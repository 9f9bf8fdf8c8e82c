/*
 * Paints a caption pill that fades in and out beside a point given by the caller. setShown()
 * starts a fade from the present opacity, each step of it lands in opacity_, and paintEvent()
 * applies that to the whole pill. placeBy() works apart from showing: it turns the fixed pixel
 * size into document units, chooses the spot there and maps it back to the view.
 */
#include "annotation/markup/BendHandleLabel.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {

BendHandleLabel::BendHandleLabel(QWidget* parent) : QWidget(parent)
{
    //: Arrow bend handle label
    text_ = QCoreApplication::translate("AnnotationEditCanvas", "Drag to bend");
    setObjectName(QStringLiteral("bendHandleLabel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    font_.setPixelSize(11);
    font_.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font_);
    // 8 pixels at each side and 4 above and below; rounding up keeps a fractional text width from
    // being cut, so 66.3 + 16 becomes 83.
    resize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 16)),
           static_cast<int>(std::ceil(metrics.height() + 8)));
    fade_.setEasingCurve(EditorTheme::fadeMotion().easingCurve());
    fade_.setDuration(static_cast<int>(EditorTheme::fadeMotion().duration * 1000));
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });
    QObject::connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (!shown_)
            hide();
    });
    hide();
}

void BendHandleLabel::setShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    fade_.stop();
    // Fading in needs a visible widget from the start, while fading out hides it only in the
    // finished handler.
    if (shown)
        show();
    if (ReducedMotion::isOn()) {
        opacity_ = shown ? 1 : 0;
        setVisible(shown);
        update();
        return;
    }
    // opacity_ still holds the last step of the stopped fade, so a reversal does not jump.
    fade_.setStartValue(opacity_);
    fade_.setEndValue(shown ? 1.0 : 0.0);
    fade_.start();
}

void BendHandleLabel::placeBy(QPointF handle, qreal halfDiagonal, const CanvasMapping& mapping, const QRectF& visible)
{
    const qreal z = mapping.z();
    // At z = 2 a label 80 pixels wide covers 40 document units, and the 6-pixel margin covers 3.
    const QSizeF label = QSizeF(size()) / z;
    const qreal margin = 6 / z;
    const qreal gap = 6 / z;
    const qreal low = visible.left() + margin + label.width() / 2;
    const qreal high = visible.right() - margin - label.width() / 2;
    // std::clamp needs low <= high, which fails when the visible part is narrower than label and
    // margins. At z = 1, with 0 to 100 visible and a label of 80, the centre stays within 46 to
    // 54.
    const qreal centreX = low <= high ? std::clamp(handle.x(), low, high) : visible.center().x();
    qreal top = handle.y() - halfDiagonal - gap - label.height();
    if (top < visible.top() + margin)
        top = handle.y() + halfDiagonal + gap;
    move(mapping.toView(QPointF(centreX - label.width() / 2, top)).toPoint());
    raise();
}

void BendHandleLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF box = QRectF(rect());
    const qreal radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelStyle::withAlpha(Qt::black, 0.82));
    painter.drawRoundedRect(box, radius, radius);
    const QRectF rim = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PanelStyle::withAlpha(Qt::white, 0.16), 1));
    painter.drawRoundedRect(rim, rim.height() / 2, rim.height() / 2);
    painter.setFont(font_);
    painter.setPen(PanelStyle::withAlpha(Qt::white, 0.92));
    painter.drawText(box, Qt::AlignCenter, text_);
}

} // namespace vantrel
