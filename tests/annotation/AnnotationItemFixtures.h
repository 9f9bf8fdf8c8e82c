#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace vantrel::test {

// An item of `kind` in red, 4 wide, of font size 24 (a sticker's 40) and box width 260.
inline AnnotationItem sampleItem(AnnotationKind kind, QList<QPointF> points, QString text = {}, QString emoji = {})
{
    AnnotationItem item;
    item.kind = kind;
    item.points = std::move(points);
    item.color = AnnotationColor{1, 0, 0, 1};
    item.lineWidth = 4;
    item.fontSize = kind == AnnotationKind::sticker ? 40 : 24;
    item.width = 260;
    item.text = std::move(text);
    item.emoji = std::move(emoji);
    return item;
}

} // namespace vantrel::test
