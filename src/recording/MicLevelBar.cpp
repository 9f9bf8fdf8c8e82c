/*
 * Paints a microphone symbol beside a capsule meter whose fill glides to each new level.
 * setLevel() stores the level at once and restarts the one animation, whose ticks move shown_ and
 * ask for a repaint. paintEvent() takes the fill's width from shown_ but its colour from level_,
 * so the colour jumps while the width follows.
 */
#include "recording/MicLevelBar.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace vantrel {

MicLevelBar::MicLevelBar(QWidget* parent) : MicLevelBar(0, false, parent) {}

MicLevelBar::MicLevelBar(double level, bool active, QWidget* parent)
    : QWidget(parent), level_(level), active_(active), shown_(fillFraction(level))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    refreshToolTip();
}

double MicLevelBar::fillFraction(double level)
{
    // NaN needs its own test: it compares false with everything, so it would pass through
    // std::min() and become the fill's width. A level of 1.7 gives 1.
    if (std::isnan(level) || level <= 0)
        return 0;
    return std::min(level, 1.0);
}

QColor MicLevelBar::fillColor(double level)
{
    // Both bounds are exclusive: exactly 0.85 is yellow and exactly 0.6 green. NaN fails both
    // tests and gives green, seen while the fill shrinks to 0.
    if (level > 0.85)
        return PanelStyle::systemRed();
    if (level > 0.6)
        return QColor(255, 214, 10);
    return QColor(48, 209, 88);
}

void MicLevelBar::setLevel(double level)
{
    // NaN never equals itself, so without the second test a repeated NaN would restart the glide
    // on every call.
    if (level == level_ || (std::isnan(level) && std::isnan(level_)))
        return;
    level_ = level;
    animation_->stop();
    // Starts from the width on screen, not the old target: a level arriving when a glide from 0 to
    // 0.8 has reached 0.3 continues from 0.3 without a jump.
    animation_->setStartValue(shown_);
    animation_->setEndValue(fillFraction(level));
    animation_->start();
    update();
}

void MicLevelBar::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    refreshToolTip();
    update();
}

void MicLevelBar::refreshToolTip()
{
    //: Microphone level bar: help text while the meter is live
    setToolTip(active_ ? tr("Microphone level")
                       //: Microphone level bar: help text while no recording runs
                       : tr("Microphone level (shown while recording)"));
}

QRectF MicLevelBar::meterRect() const
{
    const double left = kSymbolSize + kSpacing;
    // At the hinted width of 160 the track starts at 16 and is 144 wide; a widget narrower than 16
    // gets an empty track, not a negative one.
    return QRectF(left, (height() - kMeterHeight) / 2.0, std::max(0.0, width() - left), kMeterHeight);
}

QSize MicLevelBar::sizeHint() const
{
    return QSize(160, std::max(kSymbolSize + 4, kMeterHeight));
}
QSize MicLevelBar::minimumSizeHint() const
{
    return QSize(kSymbolSize + kSpacing + 20, kSymbolSize + 4);
}

void MicLevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacityFor(active_));
    paintSymbol(p, QStringLiteral("mic.fill"), QRectF(0, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize),
                PanelStyle::secondary());

    const QRectF track = meterRect();
    const double radius = kMeterHeight / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(PanelStyle::withAlpha(PanelStyle::primary(), 0.18));
    p.drawRoundedRect(track, radius, radius);
    const double fillWidth = track.width() * shown_;
    if (fillWidth > 0) {
        p.setBrush(fillColor(level_));
        p.drawRoundedRect(QRectF(track.left(), track.top(), fillWidth, track.height()), radius, radius);
    }
}

} // namespace vantrel

#include "moc_MicLevelBar.cpp"
