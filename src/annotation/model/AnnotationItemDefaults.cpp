/*
 * Builds new annotation items from a toolbar style and works out draft points, badge numbers and
 * the target of a style change. The item makers all start from made, which copies the shared style
 * fields; badge and emoji go through sticker on the way. Each maker then sets the font size and
 * overrides what its kind treats differently.
 */
#include "annotation/model/AnnotationItemDefaults.h"

#include <algorithm>

namespace vantrel::AnnotationItemDefaults {
namespace {

constexpr qreal drawnFontSize = 44;
constexpr qreal textFontSize = 30;
constexpr qreal badgeFontSize = 40;
constexpr qreal emojiFontSize = 64;
constexpr qreal boxWidth = 260;

// Leaves the font size at 0 for the caller to set, and does not copy the typeface: text does that
// itself, while other items keep the defaults of AnnotationItem. The fresh id comes from the
// member initialiser.
AnnotationItem made(AnnotationKind kind, const QList<QPointF>& points, const AnnotationItemStyle& style)
{
    AnnotationItem item;
    item.kind = kind;
    item.points = points;
    item.color = style.color;
    item.lineWidth = style.lineWidth;
    item.lineStyle = style.lineStyle;
    item.width = boxWidth;
    item.textAlignment = TextAlignment::leading;
    return item;
}

AnnotationItem sticker(QPointF location, const AnnotationItemStyle& style, qreal fontSize)
{
    AnnotationItem item = made(AnnotationKind::sticker, {location}, style);
    // Undoes the toolbar's stroke width and line style that made has just copied.
    item.lineWidth = 0;
    item.lineStyle = AnnotationLineStyle::solid;
    item.fontSize = fontSize;
    return item;
}

} // namespace

AnnotationItem drawn(AnnotationKind kind, const QList<QPointF>& points, const AnnotationItemStyle& style)
{
    AnnotationItem item = made(kind, points, style);
    item.fontSize = drawnFontSize;
    return item;
}

AnnotationItem text(QPointF location, const AnnotationItemStyle& style)
{
    AnnotationItem item = made(AnnotationKind::text, {location}, style);
    item.lineStyle = AnnotationLineStyle::solid;
    item.fontSize = textFontSize;
    item.fontFamily = style.fontFamily;
    item.fontWeight = style.fontWeight;
    return item;
}

AnnotationItem badge(QPointF location, qint64 number, const AnnotationItemStyle& style)
{
    AnnotationItem item = sticker(location, style, badgeFontSize);
    item.text = QString::number(number);
    return item;
}

AnnotationItem emoji(QPointF location, const QString& emoji, const AnnotationItemStyle& style)
{
    AnnotationItem item = sticker(location, style, emojiFontSize);
    item.emoji = emoji;
    return item;
}

QList<QPointF> draftPoints(AnnotationKind kind, QPointF from, QPointF to, bool bowed)
{
    // A drag too short to bow yields no control point and falls through to the straight pair. The
    // control point must come third, where AnnotationCurve::controlPoint looks for it.
    if (kind == AnnotationKind::arrow && bowed)
        if (const std::optional<QPointF> control = AnnotationCurve::bowedControlPoint(from, to, bowRatio))
            return {from, to, *control};
    return {from, to};
}

qint64 nextBadgeNumber(const QList<AnnotationItem>& items, BadgeFilter filter)
{
    std::optional<qint64> largest;
    for (const AnnotationItem& item : items) {
        if (item.kind != AnnotationKind::sticker)
            continue;
        if (filter == BadgeFilter::badgesOnly && !item.emoji.isEmpty())
            continue;
        // Starting from the first number found, not from 0, keeps negative numbers right: a lone
        // "-5" leads to -4. Texts "3", "x" and "7" lead to 8, the unreadable one being passed
        // over.
        if (const std::optional<qint64> n = badgeNumber(item.text))
            largest = std::max(largest.value_or(*n), *n);
    }
    return badgeNumberAfter(largest);
}

std::optional<QUuid> styleTarget(const std::optional<AnnotationItem>& selected, AnnotationStyleField field)
{
    if (!selected)
        return std::nullopt;
    bool takes = true;
    switch (field) {
    case AnnotationStyleField::color:
        break;
    case AnnotationStyleField::lineWidth:
        takes = takesLineWidth(selected->kind);
        break;
    case AnnotationStyleField::lineStyle:
        takes = takesLineStyle(selected->kind);
        break;
    case AnnotationStyleField::font:
        takes = selected->kind == AnnotationKind::text;
        break;
    }
    // Just the id is returned; the restyle templates hand it to the item list's setters.
    return takes ? std::optional(selected->id) : std::nullopt;
}

} // namespace vantrel::AnnotationItemDefaults
