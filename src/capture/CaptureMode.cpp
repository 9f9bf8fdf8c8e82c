/*
 * Serves a capture mode's stored string, caption, symbol name and JSON form from one constexpr
 * table. The functions only forward to it, so changing a raw value in a row changes what is
 * written and what can be read back together.
 */
#include "capture/CaptureMode.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// QT_TRANSLATE_NOOP only marks a caption for extraction and leaves the English literal in place,
// which lets the table be constexpr.
constexpr EnumTable<CaptureMode, 3> captureModeTable{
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
// The build stops when the rows and allCaptureModes differ in content or order.
static_assert(captureModeTable.values() == allCaptureModes);

} // namespace

QString rawValue(CaptureMode mode)
{
    return captureModeTable.rawValue(mode);
}
template <> std::optional<CaptureMode> fromRawValue<CaptureMode>(QStringView raw)
{
    return captureModeTable.fromRawValue(raw);
}
QString label(CaptureMode mode)
{
    return captureModeTable.label(mode);
}
QString systemImage(CaptureMode mode)
{
    return captureModeTable.symbol(mode);
}

void to_json(nlohmann::ordered_json& j, CaptureMode mode)
{
    captureModeTable.toJson(j, mode);
}
void from_json(const nlohmann::ordered_json& j, CaptureMode& mode)
{
    mode = captureModeTable.fromJson(j);
}

} // namespace vantrel
