#include "capture/CaptureMode.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

constexpr EnumTable<CaptureMode, 3> table{
    "CaptureMode",
    "captureMode",
    {{
        //: Capture target
        {CaptureMode::display, "display", QT_TRANSLATE_NOOP("CaptureMode", "Full screen"), "display"},
        //: Capture target
        {CaptureMode::region, "region", QT_TRANSLATE_NOOP("CaptureMode", "Selection"), "rectangle.dashed"},
        //: Capture target
        {CaptureMode::window, "window", QT_TRANSLATE_NOOP("CaptureMode", "Window"), "macwindow"},
    }}};
static_assert(table.values() == allCaptureModes);

} // namespace

QString rawValue(CaptureMode mode)
{
    return table.rawValue(mode);
}
template <> std::optional<CaptureMode> fromRawValue<CaptureMode>(QStringView raw)
{
    return table.fromRawValue(raw);
}
QString label(CaptureMode mode)
{
    return table.label(mode);
}
QString systemImage(CaptureMode mode)
{
    return table.symbol(mode);
}

void to_json(nlohmann::ordered_json& j, CaptureMode mode)
{
    table.toJson(j, mode);
}
void from_json(const nlohmann::ordered_json& j, CaptureMode& mode)
{
    mode = table.fromJson(j);
}

} // namespace vantrel
