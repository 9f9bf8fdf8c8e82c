/*
 * Converts the screenshot settings to and from their JSON record. Writing copies the fields as
 * they are; reading checks each member by itself and starts from the defaults, so a record that
 * lacks some keys still loads.
 */
#include "screenshots/ScreenshotSettings.h"

#include "core/EnumTable.h"
#include "core/JsonCoding.h"

#include <algorithm>

namespace vantrel {

void to_json(nlohmann::ordered_json& j, const ScreenshotSettings& s)
{
    // Drops whatever j held before. ordered_json keeps insertion order, so the assignments below
    // set the order of the keys.
    j = nlohmann::ordered_json::object();
    j["mode"] = s.mode;
    j["format"] = s.format;
    j["copyToClipboard"] = s.copyToClipboard;
    j["showsCursor"] = s.showsCursor;
    j["quality"] = s.quality;
}

void from_json(const nlohmann::ordered_json& j, ScreenshotSettings& s)
{
    using namespace jsoncoding;
    using Json = nlohmann::ordered_json;
    requireObject(j, "screenshot settings");
    // Filled apart from s and assigned only at the end: when a member is rejected by an exception,
    // the caller's settings stay as they were.
    ScreenshotSettings out;
    if (const Json* v = optionalMember(j, "mode"))
        out.mode = enumValue<ScreenshotMode>(*v, "mode");
    if (const Json* v = optionalMember(j, "format"))
        out.format = enumValue<ImageFormat>(*v, "format");
    if (const Json* v = optionalMember(j, "copyToClipboard"))
        out.copyToClipboard = boolean(*v, "copyToClipboard");
    if (const Json* v = optionalMember(j, "showsCursor"))
        out.showsCursor = boolean(*v, "showsCursor");
    // Clamped into the encoders' range; a number that is not finite is no quality at all.
    if (const Json* v = optionalMember(j, "quality"))
        out.quality = clampedNumber(*v, "quality", ScreenshotSettings::minQuality, ScreenshotSettings::maxQuality,
                                    ScreenshotSettings{}.quality);
    s = out;
}

} // namespace vantrel
