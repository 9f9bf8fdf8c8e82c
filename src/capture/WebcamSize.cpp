#include "capture/WebcamSize.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// The extra of each row: the bubble's diameter as a fraction of the frame's short side.
constexpr EnumTable<WebcamSize, 3, double> webcamSizeTable{
    "WebcamSize",
    "cameraSize",
    {{
        //: Webcam size
        {WebcamSize::small, "small", QT_TRANSLATE_NOOP("WebcamSize", "Small"), nullptr, 0.15},
        //: Webcam size
        {WebcamSize::medium, "medium", QT_TRANSLATE_NOOP("WebcamSize", "Medium"), nullptr, 0.20},
        //: Webcam size
        {WebcamSize::large, "large", QT_TRANSLATE_NOOP("WebcamSize", "Large"), nullptr, 0.28},
    }}};
static_assert(webcamSizeTable.values() == allWebcamSizes);

} // namespace

QString rawValue(WebcamSize value)
{
    return webcamSizeTable.rawValue(value);
}
template <> std::optional<WebcamSize> fromRawValue<WebcamSize>(QStringView raw)
{
    return webcamSizeTable.fromRawValue(raw);
}
QString label(WebcamSize value)
{
    return webcamSizeTable.label(value);
}
double diameterFraction(WebcamSize value)
{
    return webcamSizeTable.extra(value);
}

void to_json(nlohmann::ordered_json& j, WebcamSize value)
{
    webcamSizeTable.toJson(j, value);
}
void from_json(const nlohmann::ordered_json& j, WebcamSize& value)
{
    value = webcamSizeTable.fromJson(j);
}

} // namespace vantrel
