/*
 * Holds the shortcuts and the width slider that toolbars share. Slider positions are whole
 * hundredths of a width, and make, width and show all convert with the same scale. An owner
 * reports its own width through show, which stays silent, so only other changes reach the
 * callbacks given to onWidth.
 */
#include "annotation/markup/ToolbarControls.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>
#include <utility>

namespace vantrel {

namespace {

constexpr int kSliderWidth = 80;
constexpr int kSliderScale = 100;

} // namespace

const QKeySequence& ToolbarKeys::undo()
{
    static const QKeySequence sequence(Qt::CTRL | Qt::Key_Z);
    return sequence;
}

const QKeySequence& ToolbarKeys::redo()
{
    static const QKeySequence sequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    return sequence;
}

const QKeySequence& ToolbarKeys::deleteSelection()
{
    static const QKeySequence sequence(Qt::CTRL | Qt::Key_Backspace);
    return sequence;
}

QKeySequence ToolbarKeys::sequence(const QKeyEvent& event)
{
    // With the keypad flag left in, the result would not compare equal to the sequences above.
    return QKeySequence(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
}

QSlider* ToolbarWidthSlider::make(double minimum, double maximum, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setFixedWidth(kSliderWidth);
    slider->setFocusPolicy(Qt::NoFocus);
    // Widths from 1 to 20 become positions 100 to 2000.
    slider->setRange(int(minimum * kSliderScale), int(maximum * kSliderScale));
    slider->setSingleStep(kSliderScale);
    slider->setPageStep(2 * kSliderScale);
    return slider;
}

double ToolbarWidthSlider::width(int value)
{
    return double(value) / kSliderScale;
}

void ToolbarWidthSlider::show(QSlider& slider, double width)
{
    const QSignalBlocker quiet(&slider);
    // Rounding matters because a product can land just below a whole number: 0.29 * 100 comes out
    // slightly under 29, and a plain cast would show 28.
    slider.setValue(int(std::lround(width * kSliderScale)));
}

// `held` is asked again at each change, so one connection serves both a drag and a single step.
// The connection ends when `slider` or `context` is destroyed.
void ToolbarWidthSlider::onWidth(QSlider& slider, QObject* context, std::function<bool()> held,
                                 std::function<void()> begin, std::function<void(double)> apply,
                                 std::function<void()> end)
{
    QObject::connect(
        &slider, &QSlider::valueChanged, context,
        [held = std::move(held), begin = std::move(begin), apply = std::move(apply), end = std::move(end)](int value) {
            const double width = ToolbarWidthSlider::width(value);
            if (held()) {
                apply(width);
                return;
            }
            begin();
            apply(width);
            end();
        });
}

} // namespace vantrel
