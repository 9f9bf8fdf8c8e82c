/*
 * Looks up a format's stored name, JSON form, file extension and use of quality in one
 * compile-time table, so a format's row is the single place to change them.
 */
#include "screenshots/ImageFormat.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

struct Encoding {
    // Held without the dot, and separate from the stored name: jpeg's row pairs "jpeg" with "jpg".
    const char* extension;
    bool quality;
};

// No labels: views that list formats name them themselves.
constexpr EnumTable<ImageFormat, 3, Encoding> imageFormatTable{
    "ImageFormat",
    "format",
    {{
        {ImageFormat::png, "png", nullptr, nullptr, {"png", false}},
        {ImageFormat::jpeg, "jpeg", nullptr, nullptr, {"jpg", true}},
        {ImageFormat::heic, "heic", nullptr, nullptr, {"heic", true}},
    }}};
// Stops the build when the rows and the header's list differ in content or order; a new enumerator
// belongs in both.
static_assert(imageFormatTable.values() == allImageFormats);

} // namespace

QString rawValue(ImageFormat format)
{
    return imageFormatTable.rawValue(format);
}
template <> std::optional<ImageFormat> fromRawValue<ImageFormat>(QStringView raw)
{
    return imageFormatTable.fromRawValue(raw);
}
QString fileExtension(ImageFormat format)
{
    return QString::fromLatin1(imageFormatTable.extra(format).extension);
}
bool usesQuality(ImageFormat format)
{
    return imageFormatTable.extra(format).quality;
}

void to_json(nlohmann::ordered_json& j, ImageFormat format)
{
    imageFormatTable.toJson(j, format);
}
void from_json(const nlohmann::ordered_json& j, ImageFormat& format)
{
    format = imageFormatTable.fromJson(j);
}

} // namespace vantrel
