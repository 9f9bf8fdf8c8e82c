/*
 * Answers questions about an annotation tool (its raw string, symbol, help text and the kind of
 * item it draws) from one table built at compile time. Each function looks up the tool's row, so a
 * tool's data is changed in that row alone. The mapping to kinds does not reverse: badge and
 * sticker both draw K::sticker.
 */
#include "annotation/screen/AnnotationTool.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

using T = AnnotationTool;
using K = AnnotationKind;

// The extra of each row: the kind the tool draws, and the help of a tool whose help is not
// translated (its label is then nullptr).
struct ToolExtra {
    // Empty for passThrough and select, which draw no item.
    std::optional<AnnotationKind> kind;
    // A row whose label is nullptr needs this set, since help() otherwise falls back to the label.
    const char* plainHelp = nullptr;

    // The default comparison matches plainHelp by address, not by its characters.
    friend constexpr bool operator==(const ToolExtra&, const ToolExtra&) = default;
};

//: Screen annotation tool
constexpr EnumTable<AnnotationTool, 10, ToolExtra> tools{
    "AnnotationTool",
    "tool",
    {{
        {T::passThrough,
         "passThrough",
         QT_TRANSLATE_NOOP("AnnotationTool", "Let clicks pass through to the app underneath"),
         "hand.point.up.left",
         {std::nullopt}},
        {T::select,
         "select",
         QT_TRANSLATE_NOOP("AnnotationTool", "Select, move, delete a stroke"),
         "cursorarrow",
         {std::nullopt}},
        {T::arrow, "arrow", QT_TRANSLATE_NOOP("AnnotationTool", "Arrow"), "arrow.up.right", {K::arrow}},
        {T::pen, "pen", QT_TRANSLATE_NOOP("AnnotationTool", "Freehand pen"), "pencil.tip", {K::pen}},
        {T::rectangle, "rectangle", QT_TRANSLATE_NOOP("AnnotationTool", "Rectangle"), "rectangle", {K::rectangle}},
        {T::ellipse, "ellipse", nullptr, "circle", {K::ellipse, "Elip"}},
        {T::highlighter,
         "highlighter",
         QT_TRANSLATE_NOOP("AnnotationTool", "Highlighter"),
         "highlighter",
         {K::highlighter}},
        {T::text, "text", QT_TRANSLATE_NOOP("AnnotationTool", "Text"), "textformat", {K::text}},
        {T::badge, "badge", QT_TRANSLATE_NOOP("AnnotationTool", "Numbered badge"), "number.circle", {K::sticker}},
        {T::sticker, "sticker", nullptr, "face.smiling", {K::sticker, "Sticker emoji"}},
    }}};
// A tool listed on one side only stops the build here.
static_assert(tools.values() == allAnnotationTools);

} // namespace

QString rawValue(AnnotationTool tool)
{
    return tools.rawValue(tool);
}
template <> std::optional<AnnotationTool> fromRawValue<AnnotationTool>(QStringView raw)
{
    return tools.fromRawValue(raw);
}
std::optional<AnnotationKind> kind(AnnotationTool tool)
{
    return tools.extra(tool).kind;
}

namespace AnnotationTools {

QString systemImage(AnnotationTool tool)
{
    return tools.symbol(tool);
}

QString help(AnnotationTool tool)
{
    // Asked first because these rows have no label: ellipse gives "Elip" from here, while arrow
    // has no plain help and goes on to its label.
    if (const char* plain = tools.extra(tool).plainHelp)
        return QString::fromUtf8(plain);
    return tools.label(tool);
}

} // namespace AnnotationTools

} // namespace vantrel
