#include "capture/WebcamShape.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct Row {
    WebcamShape value;
    const char* raw;
    const char* label;
    double cornerRadiusFraction;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    //: Webcam shape
    {WebcamShape::circle, "circle", QT_TRANSLATE_NOOP("WebcamShape", "Circle"), 0.5},
    //: Webcam shape
    {WebcamShape::roundedRect, "roundedRect", QT_TRANSLATE_NOOP("WebcamShape", "Rounded rectangle"), 0.18},
    //: Webcam shape
    {WebcamShape::square, "square", QT_TRANSLATE_NOOP("WebcamShape", "Square"), 0.0},
};
static_assert(std::size(rows) == allWebcamShapes.size());
static_assert(rows[0].value == WebcamShape::circle && rows[1].value == WebcamShape::roundedRect && rows[2].value == WebcamShape::square);

const Row& row(WebcamShape value)
{
    return rows[static_cast<int>(value)];
}

template <class J> void encode(J& j, WebcamShape value)
{
    j = row(value).raw;
}

template <class J> void decode(const J& j, WebcamShape& value)
{
    value = jsoncoding::enumValue<WebcamShape>(j, "cameraShape");
}

} // namespace

QString rawValue(WebcamShape value)
{
    return QString::fromLatin1(row(value).raw);
}

template <> std::optional<WebcamShape> fromRawValue<WebcamShape>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.value;
    }
    return std::nullopt;
}

QString label(WebcamShape value)
{
    return QCoreApplication::translate("WebcamShape", row(value).label);
}

double cornerRadiusFraction(WebcamShape value)
{
    return row(value).cornerRadiusFraction;
}

void to_json(nlohmann::ordered_json& j, WebcamShape value) { encode(j, value); }
void from_json(const nlohmann::ordered_json& j, WebcamShape& value) { decode(j, value); }

} // namespace vantrel
