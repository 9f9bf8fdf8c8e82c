#pragma once

#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationVocabulary.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The style a canvas gives the items it makes: the toolbar's current colour, stroke width, line
// style and typeface.
struct AnnotationItemStyle {
    AnnotationColor color;
    qreal lineWidth = 0;
    AnnotationLineStyle lineStyle = AnnotationLineStyle::solid;
    AnnotationFontFamily fontFamily = AnnotationFontFamily::system;
    AnnotationFontWeight fontWeight = AnnotationFontWeight::semibold;
};

// Which stickers count when the next badge number is worked out: the markup document counts
// every sticker whose text is a number, the live store only the badges (the stickers without an
// emoji).
enum class BadgeFilter {
    anySticker,
    badgesOnly,
};

// The styles a toolbar sets.
enum class AnnotationStyleField {
    color,
    lineWidth,
    lineStyle,
    font,
};

// The items the canvases make, each a new item with a fresh id, the same on every canvas. Every
// item is 260 wide, aligned to the leading edge; the fields a kind does not use keep their
// defaults.
namespace AnnotationItemDefaults {

// How far an arrow drawn with Alt bows, relative to its length.
inline constexpr qreal bowRatio = 0.22;

// A drawn item (arrow, rectangle, ellipse, pen or highlighter stroke) through `points` in
// `style`'s colour, width and line style, font size 44.
AnnotationItem drawn(AnnotationKind kind, const QList<QPointF>& points, const AnnotationItemStyle& style);
// A text at `location` in the style's colour, width and typeface, solid, font size 30, empty.
AnnotationItem text(QPointF location, const AnnotationItemStyle& style);
// A numbered badge at `location`: a sticker without emoji whose text is `number`, in the
// style's colour, no width, solid, size 40.
AnnotationItem badge(QPointF location, qint64 number, const AnnotationItemStyle& style);
// An emoji sticker at `location`, in the style's colour, no width, solid, size 64.
AnnotationItem emoji(QPointF location, const QString& emoji, const AnnotationItemStyle& style);

// The points of a draft of `kind` dragged from `from` to `to`: an arrow drawn with `bowed` gets
// a control point bowRatio of its length off its chord; anything else, and an arrow too short
// to bow, the two points.
QList<QPointF> draftPoints(AnnotationKind kind, QPointF from, QPointF to, bool bowed);

// The number of the next badge among `items`: one past the largest number a counted sticker's
// text writes (badgeNumberAfter), 1 when there is none.
qint64 nextBadgeNumber(const QList<AnnotationItem>& items, BadgeFilter filter);

// The item a toolbar's change of `field` restyles besides the style of new items: `selected`
// when its kind takes that style (every kind a colour, the kinds of takesLineWidth a width, those
// of takesLineStyle a line style, texts a typeface); none otherwise.
std::optional<QUuid> styleTarget(const std::optional<AnnotationItem>& selected, AnnotationStyleField field);

// A toolbar's pick applied to `selected` where its kind takes the style, through the item
// list's own operations (an AnnotationDocument or an AnnotationStore): one undo step, or nothing.
template <class Items>
void restyleColor(Items& items, const std::optional<AnnotationItem>& selected, const AnnotationColor& color)
{
    if (const std::optional<QUuid> target = styleTarget(selected, AnnotationStyleField::color))
        items.setColor(color, *target);
}
template <class Items>
void restyleLineStyle(Items& items, const std::optional<AnnotationItem>& selected, AnnotationLineStyle style)
{
    if (const std::optional<QUuid> target = styleTarget(selected, AnnotationStyleField::lineStyle))
        items.setLineStyle(style, *target);
}
template <class Items>
void restyleFont(Items& items, const std::optional<AnnotationItem>& selected, AnnotationFontFamily family,
                 AnnotationFontWeight weight)
{
    if (const std::optional<QUuid> target = styleTarget(selected, AnnotationStyleField::font))
        items.setFont(family, weight, *target);
}

} // namespace AnnotationItemDefaults

} // namespace vantrel
