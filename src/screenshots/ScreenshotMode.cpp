#include "screenshots/ScreenshotMode.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

constexpr EnumTable<ScreenshotMode, 3> table{
    "ScreenshotMode",
    "mode",
    {{
        //: Screenshot mode
        {ScreenshotMode::fullScreen, "fullScreen", QT_TRANSLATE_NOOP("ScreenshotMode", "Full screen"), "display"},
        //: Screenshot mode
        {ScreenshotMode::region, "region", QT_TRANSLATE_NOOP("ScreenshotMode", "Region"), "rectangle.dashed"},
        //: Screenshot mode
        {ScreenshotMode::window, "window", QT_TRANSLATE_NOOP("ScreenshotMode", "Window"), "macwindow"},
    }}};
static_assert(table.values() == allScreenshotModes);

} // namespace

QString rawValue(ScreenshotMode mode)
{
    return table.rawValue(mode);
}
template <> std::optional<ScreenshotMode> fromRawValue<ScreenshotMode>(QStringView raw)
{
    return table.fromRawValue(raw);
}
QString label(ScreenshotMode mode)
{
    return table.label(mode);
}
QString systemImage(ScreenshotMode mode)
{
    return table.symbol(mode);
}

void to_json(nlohmann::ordered_json& j, ScreenshotMode mode)
{
    table.toJson(j, mode);
}
void from_json(const nlohmann::ordered_json& j, ScreenshotMode& mode)
{
    mode = table.fromJson(j);
}

} // namespace vantrel
