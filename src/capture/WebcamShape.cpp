/*
 * Keeps the stored name, the translatable label and the corner radius of the webcam shapes in one
 * compile-time table, which answers the conversions and the radius lookup.
 */
#include "capture/WebcamShape.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// The extra of each row: the corner radius as a fraction of the bubble's side.
constexpr EnumTable<WebcamShape, 3, double> webcamShapeTable{
    "WebcamShape",
    "cameraShape",
    {{
        //: Webcam shape
        {WebcamShape::circle, "circle", QT_TRANSLATE_NOOP("WebcamShape", "Circle"), nullptr, 0.5},
        //: Webcam shape
        {WebcamShape::roundedRect, "roundedRect", QT_TRANSLATE_NOOP("WebcamShape", "Rounded rectangle"), nullptr, 0.18},
        //: Webcam shape
        {WebcamShape::square, "square", QT_TRANSLATE_NOOP("WebcamShape", "Square"), nullptr, 0.0},
    }}};
// Ties the row order to allWebcamShapes: reordering or extending one without the other fails to
// compile.
static_assert(webcamShapeTable.values() == allWebcamShapes);

} // namespace

QString rawValue(WebcamShape value)
{
    return webcamShapeTable.rawValue(value);
}
template <> std::optional<WebcamShape> fromRawValue<WebcamShape>(QStringView raw)
{
    return webcamShapeTable.fromRawValue(raw);
}
QString label(WebcamShape value)
{
    return webcamShapeTable.label(value);
}
// For a bubble with a side of 200, circle gives a radius of 100, which makes it fully round,
// roundedRect gives 36 and square 0.
double cornerRadiusFraction(WebcamShape value)
{
    return webcamShapeTable.extra(value);
}

void to_json(nlohmann::ordered_json& j, WebcamShape value)
{
    webcamShapeTable.toJson(j, value);
}
void from_json(const nlohmann::ordered_json& j, WebcamShape& value)
{
    value = webcamShapeTable.fromJson(j);
}

} // namespace vantrel
