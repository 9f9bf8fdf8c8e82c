#include "capture/WebcamSize.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct Row {
    WebcamSize value;
    const char* raw;
    const char* label;
    double diameterFraction;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    //: Webcam size
    {WebcamSize::small, "small", QT_TRANSLATE_NOOP("WebcamSize", "Small"), 0.15},
    //: Webcam size
    {WebcamSize::medium, "medium", QT_TRANSLATE_NOOP("WebcamSize", "Medium"), 0.20},
    //: Webcam size
    {WebcamSize::large, "large", QT_TRANSLATE_NOOP("WebcamSize", "Large"), 0.28},
};
static_assert(std::size(rows) == allWebcamSizes.size());
static_assert(rows[0].value == WebcamSize::small && rows[1].value == WebcamSize::medium && rows[2].value == WebcamSize::large);

const Row& row(WebcamSize value)
{
    return rows[static_cast<int>(value)];
}

template <class J> void encode(J& j, WebcamSize value)
{
    j = row(value).raw;
}

template <class J> void decode(const J& j, WebcamSize& value)
{
    value = jsoncoding::enumValue<WebcamSize>(j, "cameraSize");
}

} // namespace

QString rawValue(WebcamSize value)
{
    return QString::fromLatin1(row(value).raw);
}

template <> std::optional<WebcamSize> fromRawValue<WebcamSize>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.value;
    }
    return std::nullopt;
}

QString label(WebcamSize value)
{
    return QCoreApplication::translate("WebcamSize", row(value).label);
}

double diameterFraction(WebcamSize value)
{
    return row(value).diameterFraction;
}

void to_json(nlohmann::ordered_json& j, WebcamSize value) { encode(j, value); }
void from_json(const nlohmann::ordered_json& j, WebcamSize& value) { decode(j, value); }

} // namespace vantrel
