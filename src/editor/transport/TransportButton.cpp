#include "editor/transport/TransportButton.h"

#include "ui/theme/EditorTheme.h"
#include "editor/transport/TransportSymbols.h"

#include <QPainter>

namespace vantrel {
namespace {

// A symbol at a type size stands about a fifth taller than the size itself.
constexpr qreal kSymbolScale = 1.2;

} // namespace

TransportButton::TransportButton(const QString& symbol, qreal pointSize, QSize frame, const QString& help,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), pointSize_(pointSize), frame_(frame)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(frame);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::ArrowCursor);
}

void TransportButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

QColor TransportButton::foreground() const
{
    if (isEnabled())
        return EditorTheme::textPrimary();
    QColor dimmed = EditorTheme::textSecondary();
    dimmed.setAlphaF(0.4f);
    return dimmed;
}

void TransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal side = pointSize_ * kSymbolScale;
    const QRectF box(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    QColor color = foreground();
    // A press shows as a lighter touch of the same colour.
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.6f);
    paintTransportSymbol(painter, symbol_, box, color);
}

} // namespace vantrel

#include "moc_TransportButton.cpp"
