#pragma once

#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationVocabulary.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace vantrel {

// One annotation: an arrow, rectangle, ellipse, pen or highlighter stroke, text box or sticker
// (an emoji, or a numbered badge when `emoji` is empty). A plain value: an edit is a changed
// copy with the same id. Coordinates are canvas units, origin top left, y downwards.
// Every item carries every field; a field its kind does not use is kept unchanged.
struct AnnotationItem {
    QUuid id = QUuid::createUuid();
    AnnotationKind kind = AnnotationKind::arrow;
    // arrow: [start, end] or [start, end, control]; rectangle, ellipse: two opposite corners;
    // pen: the stroke in drawing order; highlighter: [start, end]; text, sticker: [position].
    QList<QPointF> points;
    // Stroke colour; a text's colour; a badge's fill.
    AnnotationColor color;
    qreal lineWidth = 0;
    AnnotationLineStyle lineStyle = AnnotationLineStyle::solid;
    // A text item's text; a badge's number in decimal.
    QString text;
    QString emoji;
    // A text's size; a sticker's or badge's size.
    qreal fontSize = 0;
    // A text box's width.
    qreal width = 0;
    TextAlignment textAlignment = TextAlignment::leading;
    AnnotationFontFamily fontFamily = AnnotationFontFamily::system;
    AnnotationFontWeight fontWeight = AnnotationFontWeight::semibold;
    // The stitch-tray shot the item belongs to; absent = canvas form.
    std::optional<QUuid> anchorID;

    // Whether a freshly drawn item is worth keeping: texts and stickers always, a pen stroke of
    // three points or more, anything else when its first two points are more than 6 apart.
    bool isMeaningful() const;
    // The bounds of every point grown by max(lineWidth, 12) on each side (12 for a NaN width);
    // the zero rectangle without points.
    QRectF boundingRect() const;

    // Every field compared exactly, points included (QPointF's own == is fuzzy).
    friend bool operator==(const AnnotationItem& a, const AnnotationItem& b);
};

// Whether items of `kind` are drawn into the canvas itself; texts and stickers are views of
// their own over it.
inline bool isDrawnKind(AnnotationKind kind)
{
    return kind != AnnotationKind::text && kind != AnnotationKind::sticker;
}

// The item a press at `point` picks on a canvas: the topmost of `items` (the last in their order)
// that is drawn, not a text or a sticker (those take their own clicks), and whose bounds hold
// `point`; nullptr when there is none. The pointer is into `items`.
const AnnotationItem* topmostDrawnItemAt(const QList<AnnotationItem>& items, QPointF point);

// The number a badge's text writes in decimal: an optional "+" or "-", then digits 0-9 only,
// within 64 bits; nothing for an empty text, a lone sign, any other character or an overflow.
std::optional<qint64> badgeNumber(const QString& text);
// The number of the next badge after the largest one: one more, staying at the largest
// 64-bit number (one past it cannot be written); 1 when there is none.
qint64 badgeNumberAfter(std::optional<qint64> largest);

// The three handles of an arrow, in the order they win ties.
enum class ArrowHandle {
    end,
    start,
    bend,
};

inline constexpr std::array<ArrowHandle, 3> allArrowHandles{ArrowHandle::end, ArrowHandle::start, ArrowHandle::bend};

// One drag of an arrow handle in progress: the handle's new position is `base` plus the
// drag's translation.
struct ArrowHandleDrag {
    QUuid id;
    ArrowHandle handle = ArrowHandle::end;
    QPointF base;

    friend bool operator==(const ArrowHandleDrag& a, const ArrowHandleDrag& b)
    {
        return a.id == b.id && a.handle == b.handle && a.base.x() == b.base.x() && a.base.y() == b.base.y();
    }
};

// The geometry of an arrow's curve and handles. The shaft is the quadratic Bézier curve
// B(t) = (1 − t)² p0 + 2 (1 − t) t c + t² p1 from start p0 to end p1 with control point c, or the
// straight segment without one. The bend handle sits at B(0.5) = 0.25 p0 + 0.5 c + 0.25 p1, so a
// bend handle dragged to m gives the control point 2m − (p0 + p1) / 2.
namespace AnnotationCurve {

// The handle within `slop` (inclusive) of `point`: the nearest, a tie going to end, then start,
// then bend. None with fewer than two points or when no handle is in reach.
std::optional<ArrowHandle> nearestHandle(QPointF point, const QList<QPointF>& points, qreal slop);
// The third point when there is one and both its coordinates are finite; none otherwise.
std::optional<QPointF> controlPoint(const QList<QPointF>& points);
// Where a handle is drawn; none with fewer than two points.
std::optional<QPointF> position(ArrowHandle handle, const QList<QPointF>& points);
// The control point that bows the straight arrow from `start` to `end` sideways (a quarter turn
// from the chord, so down the screen for a chord pointing right) by `ratio` times its length;
// none when the length is not finite or at most 0.0001.
std::optional<QPointF> bowedControlPoint(QPointF start, QPointF end, qreal ratio);
// The control point that puts the curve's middle at `bend`: 2 bend − (start + end) / 2.
QPointF controlPointForBend(QPointF start, QPointF end, QPointF bend);

} // namespace AnnotationCurve

} // namespace vantrel
