#include "screenshots/ImageFormat.h"

#include "core/JsonCoding.h"

namespace vantrel {
namespace {

struct Row {
    ImageFormat format;
    const char* raw;
    const char* extension;
    bool quality;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    {ImageFormat::png, "png", "png", false},
    {ImageFormat::jpeg, "jpeg", "jpg", true},
    {ImageFormat::heic, "heic", "heic", true},
};
static_assert(std::size(rows) == allImageFormats.size());
static_assert(rows[0].format == ImageFormat::png && rows[1].format == ImageFormat::jpeg
              && rows[2].format == ImageFormat::heic);

const Row& row(ImageFormat format)
{
    return rows[static_cast<int>(format)];
}

} // namespace

QString rawValue(ImageFormat format)
{
    return QString::fromLatin1(row(format).raw);
}

template <> std::optional<ImageFormat> fromRawValue<ImageFormat>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.format;
    }
    return std::nullopt;
}

QString fileExtension(ImageFormat format)
{
    return QString::fromLatin1(row(format).extension);
}

bool usesQuality(ImageFormat format)
{
    return row(format).quality;
}

void to_json(nlohmann::ordered_json& j, ImageFormat format)
{
    j = row(format).raw;
}

void from_json(const nlohmann::ordered_json& j, ImageFormat& format)
{
    format = jsoncoding::enumValue<ImageFormat>(j, "format");
}

} // namespace vantrel
