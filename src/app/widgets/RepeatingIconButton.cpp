#include "app/widgets/RepeatingIconButton.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QMouseEvent>
#include <QPainter>

namespace vantrel {
namespace {

constexpr qreal kSymbolOpacity = 0.85;
constexpr qreal kPressedOpacity = 0.55;
constexpr qreal kDisabledOpacity = 0.30;
constexpr int kFastRepeats = 8;    // repeats 1 to 7 use the first interval
constexpr int kFasterRepeats = 16; // repeats 8 to 15 the second

} // namespace

RepeatingIconButton::RepeatingIconButton(const QString& systemImage, const QString& help, std::function<bool()> step,
                                         std::function<void()> begin, std::function<void()> end, QWidget* parent,
                                         Clock& clock)
    : QAbstractButton(parent),
      systemImage_(systemImage),
      step_(std::move(step)),
      begin_(std::move(begin)),
      end_(std::move(end)),
      clock_(clock)
{
    setFixedSize(kSide, kSide);
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::TabFocus);

    // The pressed state is reported only for pointer presses: QAbstractButton reports
    // "released" when the pointer leaves the pressed button and "pressed" when it comes
    // back, which ends and starts a burst. A key press is an activation, not a hold.
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (pointerPress_)
            onPressChange(true);
    });
    connect(this, &QAbstractButton::released, this, [this] {
        if (pointerPress_)
            onPressChange(false);
    });
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
}

RepeatingIconButton::~RepeatingIconButton()
{
    endHold();
}

QString RepeatingIconButton::systemImage() const
{
    return systemImage_;
}

bool RepeatingIconButton::isHolding() const
{
    return holding_;
}

qreal RepeatingIconButton::labelOpacity() const
{
    if (!isEnabled())
        return kDisabledOpacity;
    return isDown() ? kPressedOpacity : 1.0;
}

QSize RepeatingIconButton::sizeHint() const
{
    return QSize(kSide, kSide);
}

double RepeatingIconButton::repeatInterval(int repeatsSoFar)
{
    if (repeatsSoFar < kFastRepeats)
        return kFastIntervalSec;
    if (repeatsSoFar < kFasterRepeats)
        return kFasterIntervalSec;
    return kFastestIntervalSec;
}

void RepeatingIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor color = PanelStyle::withAlpha(Qt::white, kSymbolOpacity * labelOpacity());
    const QRectF box((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    paintSymbol(p, systemImage_, box, color);
}

void RepeatingIconButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pointerPress_ = true;
    QAbstractButton::mousePressEvent(event);
}

void RepeatingIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The click this release makes (if it is inside) runs within the base handler and
    // consumes the pending pointer activation; whatever happened, the press is over now.
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        pointerPress_ = false;
        pointerActivationPending_ = false;
    }
}

void RepeatingIconButton::hideEvent(QHideEvent* event)
{
    endHold();
    // A hidden button gets no release for a press under way.
    pointerPress_ = false;
    pointerActivationPending_ = false;
    QAbstractButton::hideEvent(event);
}

void RepeatingIconButton::onPressChange(bool pressed)
{
    if (pressed) {
        pointerActivationPending_ = true;
        startHold();
    } else {
        endHold();
    }
}

void RepeatingIconButton::startHold()
{
    if (holding_)
        return;
    holding_ = true;
    if (begin_)
        begin_();
    if (!step_ || !step_()) {
        endHold();
        return;
    }
    ++generation_;
    repeats_ = 0;
    scheduleRepeat(kInitialDelaySec);
}

void RepeatingIconButton::scheduleRepeat(double delaySec)
{
    const int generation = generation_;
    repeatTimer_ = clock_.schedule(delaySec, this, [this, generation] {
        if (generation == generation_)
            repeat();
    });
}

void RepeatingIconButton::repeat()
{
    if (!holding_)
        return;
    if (!step_ || !step_()) {
        endHold();
        return;
    }
    ++repeats_;
    scheduleRepeat(repeatInterval(repeats_));
}

void RepeatingIconButton::endHold()
{
    if (!holding_)
        return;
    holding_ = false;
    ++generation_;
    repeatTimer_.reset();
    if (end_)
        end_();
}

void RepeatingIconButton::activate()
{
    if (pointerActivationPending_) {
        pointerActivationPending_ = false;
        return;
    }
    if (begin_)
        begin_();
    if (step_)
        step_();
    if (end_)
        end_();
}

} // namespace vantrel

#include "moc_RepeatingIconButton.cpp"
