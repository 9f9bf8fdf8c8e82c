#pragma once

#include "platform/Clock.h"

#include <QAbstractButton>

#include <functional>
#include <memory>

namespace vantrel {

// The small square icon button of the annotation tools' item bars that steps a value once
// per click and keeps stepping, faster and faster, while it is held down.
//
// Every burst of steps is reported as begin, one or more step, end, so the owner can group
// the steps of one press into one change. A pointer press steps at once; after 0.4 s the
// button steps again, then 7 more times 67 ms apart, 8 more times 56 ms apart and then
// every 50 ms, each interval measured from the end of the previous step, until the pointer
// is released, leaves the button (the button is no longer pressed), step returns false, or
// the button is hidden or destroyed. The click that ends a pointer press does not step a
// second time. Activation without the pointer (keyboard, accessibility, click()) is one
// burst of a single step.
//
// The label is the symbol in white at 85 %, drawn at full opacity, at 55 % while pressed
// and at 30 % while disabled. The tooltip is `help`, verbatim. Timing comes from the
// injected clock. Main thread only.
class RepeatingIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 22;
    static constexpr qreal kSymbolSize = 11;
    static constexpr double kInitialDelaySec = 0.4;
    static constexpr double kFastIntervalSec = 0.067;    // repeats 1 to 7
    static constexpr double kFasterIntervalSec = 0.056;  // repeats 8 to 15
    static constexpr double kFastestIntervalSec = 0.050; // from repeat 16 on

    RepeatingIconButton(const QString& systemImage, const QString& help, std::function<bool()> step,
                        std::function<void()> begin, std::function<void()> end, QWidget* parent = nullptr,
                        Clock& clock = Clock::system());
    ~RepeatingIconButton() override;

    QString systemImage() const;
    bool isHolding() const;
    // The label's opacity as drawn now: 1, 0.55 while pressed, 0.3 while disabled.
    qreal labelOpacity() const;

    QSize sizeHint() const override;

    // The wait before the (n + 1)-th repeat, n ≥ 1 being the repeats made so far.
    static double repeatInterval(int repeatsSoFar);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onPressChange(bool pressed);
    void startHold();
    void endHold();
    void scheduleRepeat(double delaySec);
    void repeat();
    void activate();

    QString systemImage_;
    std::function<bool()> step_;
    std::function<void()> begin_;
    std::function<void()> end_;
    Clock& clock_;

    bool holding_ = false;
    int generation_ = 0;
    int repeats_ = 0;
    // From a pointer press until its release: the click that ends the press has already
    // stepped at the press and must not step again. Cleared at the release (not when the
    // burst ends), so a burst cut short by a refused step or by the pointer leaving is
    // not followed by a second one when the button is released.
    bool pointerActivationPending_ = false;
    bool pointerPress_ = false; // the press under way comes from the pointer
    std::unique_ptr<TimerHandle> repeatTimer_;
};

} // namespace vantrel
