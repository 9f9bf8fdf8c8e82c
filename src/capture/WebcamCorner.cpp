#include "capture/WebcamCorner.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct Row {
    WebcamCorner value;
    const char* raw;
    const char* label;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    //: Webcam corner
    {WebcamCorner::bottomTrailing, "bottomTrailing", QT_TRANSLATE_NOOP("WebcamCorner", "Bottom right")},
    //: Webcam corner
    {WebcamCorner::bottomLeading, "bottomLeading", QT_TRANSLATE_NOOP("WebcamCorner", "Bottom left")},
    //: Webcam corner
    {WebcamCorner::topTrailing, "topTrailing", QT_TRANSLATE_NOOP("WebcamCorner", "Top right")},
    //: Webcam corner
    {WebcamCorner::topLeading, "topLeading", QT_TRANSLATE_NOOP("WebcamCorner", "Top left")},
};
static_assert(std::size(rows) == allWebcamCorners.size());
static_assert(rows[0].value == WebcamCorner::bottomTrailing && rows[1].value == WebcamCorner::bottomLeading && rows[2].value == WebcamCorner::topTrailing && rows[3].value == WebcamCorner::topLeading);

const Row& row(WebcamCorner value)
{
    return rows[static_cast<int>(value)];
}

template <class J> void encode(J& j, WebcamCorner value)
{
    j = row(value).raw;
}

template <class J> void decode(const J& j, WebcamCorner& value)
{
    value = jsoncoding::enumValue<WebcamCorner>(j, "cameraCorner");
}

} // namespace

QString rawValue(WebcamCorner value)
{
    return QString::fromLatin1(row(value).raw);
}

template <> std::optional<WebcamCorner> fromRawValue<WebcamCorner>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.value;
    }
    return std::nullopt;
}

QString label(WebcamCorner value)
{
    return QCoreApplication::translate("WebcamCorner", row(value).label);
}

void to_json(nlohmann::ordered_json& j, WebcamCorner value) { encode(j, value); }
void from_json(const nlohmann::ordered_json& j, WebcamCorner& value) { decode(j, value); }

} // namespace vantrel
