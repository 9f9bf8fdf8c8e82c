#include "capture/WebcamCorner.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

constexpr EnumTable<WebcamCorner, 4> table{
    "WebcamCorner",
    "cameraCorner",
    {{
        //: Webcam corner
        {WebcamCorner::bottomTrailing, "bottomTrailing", QT_TRANSLATE_NOOP("WebcamCorner", "Bottom right")},
        //: Webcam corner
        {WebcamCorner::bottomLeading, "bottomLeading", QT_TRANSLATE_NOOP("WebcamCorner", "Bottom left")},
        //: Webcam corner
        {WebcamCorner::topTrailing, "topTrailing", QT_TRANSLATE_NOOP("WebcamCorner", "Top right")},
        //: Webcam corner
        {WebcamCorner::topLeading, "topLeading", QT_TRANSLATE_NOOP("WebcamCorner", "Top left")},
    }}};
static_assert(table.values() == allWebcamCorners);

} // namespace

QString rawValue(WebcamCorner value)
{
    return table.rawValue(value);
}
template <> std::optional<WebcamCorner> fromRawValue<WebcamCorner>(QStringView raw)
{
    return table.fromRawValue(raw);
}
QString label(WebcamCorner value)
{
    return table.label(value);
}

void to_json(nlohmann::ordered_json& j, WebcamCorner value)
{
    table.toJson(j, value);
}
void from_json(const nlohmann::ordered_json& j, WebcamCorner& value)
{
    value = table.fromJson(j);
}

} // namespace vantrel
