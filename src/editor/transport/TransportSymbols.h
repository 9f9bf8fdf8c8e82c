#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace vantrel {

// Draws a transport bar symbol centred in the largest square that fits in `box`: the
// playback and edit glyphs only the bar uses ("play.fill", "pause.fill", "backward.end.fill",
// "forward.end.fill", "backward.frame.fill", "forward.frame.fill", "scissors",
// "plus.square.on.square"), and every other name as the shared symbol set draws it.
void paintTransportSymbol(QPainter& painter, const QString& name, const QRectF& box, QColor color);

// Whether `name` has a drawing of its own here or in the shared set.
bool isTransportSymbol(const QString& name);

} // namespace vantrel
