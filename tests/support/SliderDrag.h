#pragma once

#include <QCoreApplication>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace vantrel::test {

// The centre of `slider`'s handle, in the slider's coordinates.
inline QPoint sliderHandleCenter(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Presses `slider`'s handle inside the shown top-level `window`, drags it `dx` pixels in three
// moves and releases it; `during` runs before the release.
inline void dragSliderHandle(QWidget& window, QSlider* slider, int dx, const std::function<void()>& during = {})
{
    QWindow* top = window.windowHandle();
    const QPoint at = slider->mapTo(&window, sliderHandleCenter(slider));
    QTest::mousePress(top, Qt::LeftButton, {}, at);
    for (int i = 1; i <= 3; ++i)
        QTest::mouseMove(top, at + QPoint(dx * i / 3, 0));
    if (during)
        during();
    QTest::mouseRelease(top, Qt::LeftButton, {}, at + QPoint(dx, 0));
    QCoreApplication::processEvents();
}

} // namespace vantrel::test
