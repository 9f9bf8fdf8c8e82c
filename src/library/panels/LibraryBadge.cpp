/*
 * Paints the badge by hand and drives one number, opacity_, that serves as both its fade and its
 * scale. present() aims the animation at 1 or 0, each step stores the value and asks for a
 * repaint, and the finish handler hides the widget when a hide is still wanted. Content changes go
 * their own way: they resize the badge through sizeHint() and leave its position alone.
 */
#include "library/panels/LibraryBadge.h"

#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace vantrel {
namespace {

constexpr int kPadX = 5;
constexpr int kPadY = 2;
constexpr int kSymbolGap = 2;

} // namespace

LibraryBadge::LibraryBadge(QWidget* parent) : QWidget(parent), fade_(new QVariantAnimation(this))
{
    QFont small = font();
    small.setPointSizeF(8);
    small.setWeight(QFont::DemiBold);
    setFont(small);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const Motion& motion = EditorTheme::fadeMotion();
    fade_->setDuration(motion.durationMs());
    fade_->setEasingCurve(motion.easingCurve());
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        // A fade-out has to keep the widget visible until its end, so hiding waits for this
        // signal; a fade-in ends here too and must stay shown.
        if (!presented_)
            hide();
    });
    hide();
}

void LibraryBadge::setContent(const QString& symbol, const QString& text, const QColor& fill)
{
    if (symbol_ == symbol && text_ == text && fill_ == fill)
        return;
    symbol_ = symbol;
    text_ = text;
    fill_ = fill;
    setAccessibleName(text);
    // The badge sizes itself to its content, so a longer text is not cut off even where no layout
    // manages it.
    resize(sizeHint());
    updateGeometry();
    update();
}

void LibraryBadge::present(bool shown, bool animate)
{
    if (shown == presented_)
        return;
    presented_ = shown;
    fade_->stop();
    if (!animate) {
        opacity_ = 1.0;
        setVisible(shown);
        return;
    }
    if (shown && isHidden()) {
        // Only a hidden badge starts from 0. One caught halfway through its fade-out, say at 0.4,
        // turns round from 0.4 without a jump.
        opacity_ = 0.0;
        show();
    }
    fade_->setStartValue(opacity_);
    fade_->setEndValue(shown ? 1.0 : 0.0);
    fade_->start();
}

QSize LibraryBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbolSide = symbol_.isEmpty() ? 0 : metrics.height() - 2;
    // With a font height of 12 and a text 30 wide, a symbol takes 10 and its gap 2, giving 10 + 30
    // + 12 = 52; without a symbol the width is 40.
    const int width = kPadX * 2 + metrics.horizontalAdvance(text_) + (symbolSide > 0 ? symbolSide + kSymbolGap : 0);
    return {width, metrics.height() + kPadY * 2};
}

void LibraryBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // It grows from its centre as it fades in and shrinks as it fades out.
    // Drawn with its own opacity: a graphics effect inside the cell's (while it is dimmed)
    // would paint one device with two painters.
    painter.setOpacity(std::clamp(opacity_, 0.0, 1.0));
    // A scale of 0 would make the painter's transform singular, so the fade's first frame uses a
    // tiny one instead.
    const qreal scale = std::max(0.00001, opacity_);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    QColor fill = fill_;
    fill.setAlphaF(0.92f);
    const QRectF capsule = rect();
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, fill);
    qreal x = kPadX;
    const QFontMetrics metrics(font());
    if (!symbol_.isEmpty()) {
        const qreal side = metrics.height() - 2;
        paintSymbol(painter, symbol_, QRectF(x, (height() - side) / 2, side, side), Qt::white);
        x += side + kSymbolGap;
    }
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace vantrel

#include "moc_LibraryBadge.cpp"
