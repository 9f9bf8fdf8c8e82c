/*
 * Maps each screenshot mode to its stored name, caption and symbol through one constant table. The
 * free functions and the JSON hooks all delegate to that table, so a new mode needs a row here as
 * well as its entries in the header.
 */
#include "screenshots/ScreenshotMode.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// QT_TRANSLATE_NOOP only marks a caption for the translators; the table itself holds the English
// source text.
constexpr EnumTable<ScreenshotMode, 3> screenshotModeTable{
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
// Stops the build when the rows and allScreenshotModes differ in content or order.
static_assert(screenshotModeTable.values() == allScreenshotModes);

} // namespace

QString rawValue(ScreenshotMode mode)
{
    return screenshotModeTable.rawValue(mode);
}
template <> std::optional<ScreenshotMode> fromRawValue<ScreenshotMode>(QStringView raw)
{
    return screenshotModeTable.fromRawValue(raw);
}
QString label(ScreenshotMode mode)
{
    return screenshotModeTable.label(mode);
}
QString systemImage(ScreenshotMode mode)
{
    return screenshotModeTable.symbol(mode);
}

void to_json(nlohmann::ordered_json& j, ScreenshotMode mode)
{
    screenshotModeTable.toJson(j, mode);
}
void from_json(const nlohmann::ordered_json& j, ScreenshotMode& mode)
{
    mode = screenshotModeTable.fromJson(j);
}

} // namespace vantrel
