/*
 * A single constexpr table holds one row per tool with its raw value, translatable name, symbol
 * name and shortcut letter, and most functions here are plain lookups into it. The tooltip is put
 * together from those lookups and the hint, so an edited row shows up in the tooltip, the button
 * symbol and the key handling alike. The two tool lists are made by removing tools from the full
 * list, the stitch list starting from the markup one, so a tool added to the enum appears in both
 * unless it is removed here.
 */
#include "annotation/markup/AnnotationEditTool.h"

#include "core/EnumTable.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

using T = AnnotationEditTool;

// The extra of each row: the shortcut letter.
//: Annotation tool
constexpr EnumTable<AnnotationEditTool, 11, char> tools{
    "AnnotationEditTool",
    "tool",
    {{
        {T::select, "select", QT_TRANSLATE_NOOP("AnnotationEditTool", "Select, move, delete"), "cursorarrow", 'v'},
        {T::arrow, "arrow", QT_TRANSLATE_NOOP("AnnotationEditTool", "Arrow"), "arrow.up.right", 'a'},
        {T::text, "text", QT_TRANSLATE_NOOP("AnnotationEditTool", "Text"), "textformat", 't'},
        {T::rectangle, "rectangle", QT_TRANSLATE_NOOP("AnnotationEditTool", "Rectangle"), "rectangle", 'r'},
        {T::ellipse, "ellipse", QT_TRANSLATE_NOOP("AnnotationEditTool", "Ellipse"), "circle", 'o'},
        {T::pen, "pen", QT_TRANSLATE_NOOP("AnnotationEditTool", "Pen"), "pencil.tip", 'p'},
        {T::highlighter, "highlighter", QT_TRANSLATE_NOOP("AnnotationEditTool", "Highlighter"), "highlighter", 'h'},
        {T::badge, "badge", QT_TRANSLATE_NOOP("AnnotationEditTool", "Numbered badge"), "number.circle", 'n'},
        {T::emoji, "emoji", QT_TRANSLATE_NOOP("AnnotationEditTool", "Emoji sticker"), "face.smiling", 'e'},
        {T::blur, "blur", QT_TRANSLATE_NOOP("AnnotationEditTool", "Blur (pixelate)"), "mosaic", 'b'},
        {T::crop, "crop", QT_TRANSLATE_NOOP("AnnotationEditTool", "Crop"), "crop", 'c'},
    }}};
// Fails the build when a row is missing, doubled or out of order against the header's list, so the
// enum, that list, the row count 11 and the rows must change together.
static_assert(tools.values() == allAnnotationEditTools);

} // namespace

QString rawValue(AnnotationEditTool tool)
{
    return tools.rawValue(tool);
}

template <> std::optional<AnnotationEditTool> fromRawValue<AnnotationEditTool>(QStringView raw)
{
    return tools.fromRawValue(raw);
}

namespace AnnotationEditTools {

QChar shortcutKey(AnnotationEditTool tool)
{
    return QChar::fromLatin1(tools.extra(tool));
}

QString help(AnnotationEditTool tool)
{
    return tools.label(tool);
}

QString systemImage(AnnotationEditTool tool)
{
    return tools.symbol(tool);
}

std::optional<QString> hint(AnnotationEditTool tool)
{
    if (tool != T::arrow)
        return std::nullopt;
    return QCoreApplication::translate("AnnotationEditTool", "hold Alt while dragging to bow it",
                                       "Annotation arrow tool hint");
}

QString helpText(AnnotationEditTool tool, bool isActive)
{
    const QString letter = QString(shortcutKey(tool).toUpper());
    // An active arrow tool reads "Arrow (A) — click again to turn it off · hold Alt while dragging
    // to bow it"; select keeps the short form even while active.
    QString text = isActive && tool != T::select
                       ? QCoreApplication::translate("AnnotationEditTool", "%1 (%2) — click again to turn it off",
                                                     "Annotation tool tooltip while the tool is active")
                       : QCoreApplication::translate("AnnotationEditTool", "%1 (%2)", "Annotation tool tooltip");
    // The two-argument arg() fills both places in one pass, so a percent sign with a digit in a
    // translated name is not taken for a placeholder.
    text = text.arg(help(tool), letter);
    if (const std::optional<QString> extra = hint(tool))
        text += QStringLiteral(" \u00B7 ") + *extra;
    return text;
}

std::optional<AnnotationKind> drawnKind(AnnotationEditTool tool)
{
    switch (tool) {
    case T::arrow:
        return AnnotationKind::arrow;
    case T::rectangle:
        return AnnotationKind::rectangle;
    case T::ellipse:
        return AnnotationKind::ellipse;
    case T::pen:
        return AnnotationKind::pen;
    case T::highlighter:
        return AnnotationKind::highlighter;
    // A newly added drawing tool lands here without a compiler warning, so it needs its own case
    // above.
    default:
        return std::nullopt;
    }
}

const QList<AnnotationEditTool>& markupTools()
{
    // Built on the first call and kept, so the returned reference stays valid; eleven tools less
    // emoji make ten, and the stitch list then has nine.
    static const QList<AnnotationEditTool> list = [] {
        QList<AnnotationEditTool> all(allAnnotationEditTools.begin(), allAnnotationEditTools.end());
        all.removeAll(T::emoji);
        return all;
    }();
    return list;
}

const QList<AnnotationEditTool>& stitchTools()
{
    static const QList<AnnotationEditTool> list = [] {
        QList<AnnotationEditTool> tools = markupTools();
        tools.removeAll(T::crop);
        return tools;
    }();
    return list;
}

} // namespace AnnotationEditTools
} // namespace vantrel
