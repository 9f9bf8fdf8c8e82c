#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;

namespace vantrel {

// Small monochrome line icons drawn with QPainter, named as the symbol names the views use
// ("display", "rectangle.dashed", "gearshape", ...). An unknown name draws a neutral
// rounded square, so a view never shows an empty slot.

// An icon of `sfName` in `color`, `size` logical pixels square by default; it draws
// sharply at any size and device pixel ratio. The disabled mode draws at 40 % opacity.
QIcon symbolIcon(const QString& sfName, QColor color, qreal size);

// Draws the symbol centred in the largest square that fits in `box`.
void paintSymbol(QPainter& painter, const QString& sfName, const QRectF& box, QColor color);

// The side of the square grid every symbol is drawn on.
inline constexpr qreal kSymbolGrid = 24.0;

// Runs `draw` with `painter` antialiased and mapped so that the symbol grid fills the largest
// square centred in `box`, as paintSymbol() draws; nothing for an empty box. For views that
// draw a few symbols of their own in the same weight.
void paintOnSymbolGrid(QPainter& painter, const QRectF& box, const std::function<void(QPainter&)>& draw);

// Whether `sfName` has a drawing of its own (otherwise the fallback shape is drawn).
bool isKnownSymbol(const QString& sfName);

// Every name with a drawing of its own, sorted.
QStringList symbolNames();

} // namespace vantrel
