#pragma once

#include "annotation/markup/ToolbarPickers.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationItemDefaults.h"

#include <QKeySequence>

#include <functional>
#include <optional>

class QKeyEvent;
class QObject;
class QSlider;
class QWidget;

namespace vantrel {

// What the markup toolbar and the on-screen toolbar do alike: the keys they take, their stroke
// width slider, and what a style pick changes.

namespace ToolbarKeys {

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Backspace.
const QKeySequence& undo();
const QKeySequence& redo();
const QKeySequence& deleteSelection();
// The key pressed, the keypad flag left out (a keypad key means the same as the main one).
QKeySequence sequence(const QKeyEvent& event);

} // namespace ToolbarKeys

namespace ToolbarWidthSlider {

// A horizontal slider 80 wide over `minimum`…`maximum` that takes no focus. It works in
// hundredths of a unit, so that it has no visible steps; an arrow key moves it one unit, a page
// two.
QSlider* make(double minimum, double maximum, QWidget* parent);
// The width a slider position stands for.
double width(int value);
// Shows `width` without a change signal: what the owner's width already is.
void show(QSlider& slider, double width);
// Each change of the slider's value as a width: within a held edit (`held`) it goes to `apply`;
// any other change is an edit of its own, `begin`, `apply`, `end`.
void onWidth(QSlider& slider, QObject* context, std::function<bool()> held, std::function<void()> begin,
             std::function<void(double)> apply, std::function<void()> end);

} // namespace ToolbarWidthSlider

// A style picked in a toolbar becomes the style of new items, in the owner's `style` (the
// markup editing state, the on-screen controller), and restyles `selected` where its kind takes
// it, through `items` (one undo step, or nothing). The emoji and line-style pickers close on
// their pick; the typeface picker stays open.
namespace ToolbarStylePicks {

template <class Style, class Items>
void color(Style& style, Items& items, const std::optional<AnnotationItem>& selected, const AnnotationColor& color)
{
    style.setColor(color);
    AnnotationItemDefaults::restyleColor(items, selected, color);
}

template <class Style, class Items>
void font(Style& style, Items& items, const std::optional<AnnotationItem>& selected, AnnotationFontFamily family,
          AnnotationFontWeight weight)
{
    style.setFontFamily(family);
    style.setFontWeight(weight);
    AnnotationItemDefaults::restyleFont(items, selected, family, weight);
}

template <class Style, class Items>
void lineStyle(Style& style, Items& items, ToolbarPickers& pickers, const std::optional<AnnotationItem>& selected,
               AnnotationLineStyle lineStyle)
{
    style.setLineStyle(lineStyle);
    pickers.picked(AnnotationPicker::lineStyle);
    AnnotationItemDefaults::restyleLineStyle(items, selected, lineStyle);
}

} // namespace ToolbarStylePicks

} // namespace vantrel
