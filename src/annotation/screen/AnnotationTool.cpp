#include "annotation/screen/AnnotationTool.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

using T = AnnotationTool;
using K = AnnotationKind;

// The extra of each row: the kind the tool draws.
constexpr EnumTable<AnnotationTool, 10, std::optional<AnnotationKind>> tools{
    "AnnotationTool",
    "tool",
    {{
        {T::passThrough, "passThrough", nullptr, nullptr, std::nullopt},
        {T::select, "select", nullptr, nullptr, std::nullopt},
        {T::arrow, "arrow", nullptr, nullptr, K::arrow},
        {T::pen, "pen", nullptr, nullptr, K::pen},
        {T::rectangle, "rectangle", nullptr, nullptr, K::rectangle},
        {T::ellipse, "ellipse", nullptr, nullptr, K::ellipse},
        {T::highlighter, "highlighter", nullptr, nullptr, K::highlighter},
        {T::text, "text", nullptr, nullptr, K::text},
        {T::badge, "badge", nullptr, nullptr, K::sticker},
        {T::sticker, "sticker", nullptr, nullptr, K::sticker},
    }}};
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
    return tools.extra(tool);
}

} // namespace vantrel
