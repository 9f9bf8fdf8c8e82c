/*
 * Paints a turning arc from a timer that starts on the show event and stops on the hide event, so
 * a hidden spinner asks for no repaints.
 */
#include "library/panels/BusySpinner.h"

#include <QPainter>

namespace vantrel {

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make one turn in 600 ms; from 330 the modulo goes
        // back to 0.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

QSize BusySpinner::sizeHint() const
{
    return {diameter_, diameter_};
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, diameter_ / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.25);
    painter.setPen(QPen(color, pen));
    painter.drawEllipse(box);
    color.setAlphaF(0.9);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the arc clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent*)
{
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    timer_.stop();
}

} // namespace vantrel

#include "moc_BusySpinner.cpp"
