/*
 * Paints one selectable tile, a symbol over a caption, and turns presses inside its rounded
 * outline into clicks. The owner pushes in the content with setItem and the selection with
 * setSelected; a click changes neither and is just reported by the button's clicked signal.
 * paintEvent places the symbol relative to the caption's rectangle from labelRect, so the two move
 * together when the tile is resized.
 */
#include "app/widgets/ModeTile.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

namespace vantrel {
namespace {

constexpr qreal kLabelInset = 4;
constexpr qreal kHoverOpacity = 0.10;
constexpr qreal kIdleOpacity = 0.055;
constexpr qreal kGradientBottomOpacity = 0.82;

QPainterPath tileShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, ModeTile::kCornerRadius, ModeTile::kCornerRadius);
    return path;
}

} // namespace

ModeTile::ModeTile(QWidget* parent) : QAbstractButton(parent)
{
    // The check state mirrors the selection (for accessibility); a click never toggles it.
    setCheckable(true);
    // The width hint is ignored, so the layout alone decides the width and a long caption cannot
    // widen its tile; the height stays at the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
}

void ModeTile::setItem(const ModeTileItem& item)
{
    item_ = item;
    setAccessibleName(item.label);
    updateToolTip();
    updateGeometry();
    update();
}

const ModeTileItem& ModeTile::item() const
{
    return item_;
}

bool ModeTile::isSelected() const
{
    return selected_;
}

void ModeTile::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    setChecked(selected);
    update();
}

bool ModeTile::isHovering() const
{
    return hovering_;
}

QColor ModeTile::backgroundColor() const
{
    if (selected_)
        return PanelStyle::accent();
    return PanelStyle::withAlpha(PanelStyle::primary(), hovering_ ? kHoverOpacity : kIdleOpacity);
}

// Both texts go in through one arg call, so a "%2" inside the mode's name is not taken for the
// second placeholder.
void ModeTile::updateToolTip()
{
    //: Tooltip of a mode tile in the control panel: the mode's name, two spaces, its hot key
    setToolTip(tr("%1  %2").arg(item_.label, item_.hotKeyText));
}

// Symbol, gap and caption are centred as one block. The line height is that of the full 15 px
// font, so the layout stays put when labelFont shrinks the text. With a line height of 18 in a
// tile 62 high, the block is 42 and the caption starts at 10 + 19 + 5 = 34.
QRectF ModeTile::labelRect() const
{
    const QFontMetricsF fm(PanelStyle::font(kLabelSize, QFont::Medium));
    const qreal contentHeight = kSymbolSize + kContentSpacing + fm.height();
    const qreal top = (height() - contentHeight) / 2 + kSymbolSize + kContentSpacing;
    return QRectF(kLabelInset, top, width() - 2 * kLabelInset, fm.height());
}

QFont ModeTile::labelFont() const
{
    const qreal available = width() - 2 * kLabelInset;
    const int largest = qRound(kLabelSize);
    const int smallest = qRound(kLabelSize * kMinimumLabelScale);
    // Tries 15, 14, 13 and 12 px and takes the first that fits. If 12 px is still too wide it is
    // used anyway, and displayedLabel shortens the text.
    for (int px = largest; px >= smallest; --px) {
        QFont f = PanelStyle::font(px, QFont::Medium);
        if (QFontMetricsF(f).horizontalAdvance(item_.label) <= available)
            return f;
    }
    return PanelStyle::font(smallest, QFont::Medium);
}

QString ModeTile::displayedLabel() const
{
    const QFont f = labelFont();
    const qreal available = width() - 2 * kLabelInset;
    return QFontMetricsF(f).elidedText(item_.label, Qt::ElideRight, std::max<qreal>(0, available));
}

QSize ModeTile::sizeHint() const
{
    const QFontMetricsF fm(PanelStyle::font(kLabelSize, QFont::Medium));
    const qreal h = kVerticalPadding * 2 + kSymbolSize + kContentSpacing + fm.height();
    const qreal w = fm.horizontalAdvance(item_.label) + 2 * kLabelInset;
    return QSize(qCeil(w), qCeil(h));
}

QSize ModeTile::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void ModeTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = rect();
    const QPainterPath shape = tileShape(r);

    if (selected_) {
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, PanelStyle::accent());
        gradient.setColorAt(1, PanelStyle::withAlpha(PanelStyle::accent(), kGradientBottomOpacity));
        p.fillPath(shape, gradient);
    } else {
        p.fillPath(shape, backgroundColor());
    }

    QColor fg = selected_ ? PanelStyle::primary() : PanelStyle::secondary();
    // withAlpha multiplies, so the secondary colour's own 0.6 becomes 0.24 on a disabled tile.
    if (!isEnabled())
        fg = PanelStyle::withAlpha(fg, 0.4);

    const QRectF label = labelRect();
    const QRectF symbolBox((width() - kSymbolSize) / 2, label.top() - kContentSpacing - kSymbolSize, kSymbolSize,
                           kSymbolSize);
    paintSymbol(p, item_.symbolName, symbolBox, fg);

    p.setFont(labelFont());
    p.setPen(fg);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, displayedLabel());
}

bool ModeTile::hitButton(const QPoint& pos) const
{
    // Adding half a pixel tests the pixel's centre against the rounded shape, so a press on the
    // corner pixel (0, 0) misses.
    return tileShape(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ModeTile::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ModeTile::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ModeTile::nextCheckState() {}

} // namespace vantrel

#include "moc_ModeTile.cpp"
