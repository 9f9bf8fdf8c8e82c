/*
 * Keeps the stored name and the translatable label of the webcam corners in one compile-time
 * table, to which the text and JSON conversions all delegate.
 */
#include "capture/WebcamCorner.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// QT_TRANSLATE_NOOP only marks a text for extraction and leaves it untranslated here, since a
// constexpr table is built before any translator is loaded.
constexpr EnumTable<WebcamCorner, 4> webcamCornerTable{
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
// Compares element by element, so a row that is missing, repeated or out of order against
// allWebcamCorners stops the build.
static_assert(webcamCornerTable.values() == allWebcamCorners);

} // namespace

QString rawValue(WebcamCorner value)
{
    return webcamCornerTable.rawValue(value);
}
template <> std::optional<WebcamCorner> fromRawValue<WebcamCorner>(QStringView raw)
{
    return webcamCornerTable.fromRawValue(raw);
}
QString label(WebcamCorner value)
{
    return webcamCornerTable.label(value);
}

void to_json(nlohmann::ordered_json& j, WebcamCorner value)
{
    webcamCornerTable.toJson(j, value);
}
void from_json(const nlohmann::ordered_json& j, WebcamCorner& value)
{
    value = webcamCornerTable.fromJson(j);
}

} // namespace vantrel
