/*
 * Paints a two-grey checkerboard by filling the whole rectangle light and laying dark squares over
 * it; the widget runs the same static routine over its own rect.
 */
#include "editor/inspectors/TransparencyCheckerboard.h"

#include <QPainter>

#include <cmath>

namespace vantrel {

TransparencyCheckerboard::TransparencyCheckerboard(double square, QWidget* parent) : QWidget(parent), square_(square) {}

QColor TransparencyCheckerboard::lightGrey()
{
    return QColor::fromRgbF(0.24f, 0.24f, 0.24f);
}

QColor TransparencyCheckerboard::darkGrey()
{
    return QColor::fromRgbF(0.17f, 0.17f, 0.17f);
}

void TransparencyCheckerboard::paint(QPainter& painter, const QRectF& rect, double square)
{
    painter.fillRect(rect, lightGrey());
    // The negated comparisons refuse NaN as well; a side of zero would keep y at 0 and the row
    // loop would never end.
    if (!(rect.height() > 0.0) || !(square > 0.0) || !std::isfinite(square))
        return;
    const QColor dark = darkGrey();
    for (int row = 0;; ++row) {
        const double y = row * square;
        if (!(y < rect.height()))
            break;
        // Odd rows start one square in: with a side of 8, row 0 paints x = 0, 16, 32 and row 1
        // paints 8, 24, 40.
        for (double x = (row % 2 == 1) ? square : 0.0; x < rect.width(); x += 2.0 * square)
            painter.fillRect(QRectF(rect.left() + x, rect.top() + y, square, square), dark);
    }
}

void TransparencyCheckerboard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), square_);
}

} // namespace vantrel

#include "moc_TransparencyCheckerboard.cpp"
