/*
 * Reads and writes the recorder's drawing settings as JSON and keeps their numbers within usable
 * limits. Decoding starts from the defaults, overlays the keys that are present and passes the
 * result through sanitized(), so a decoded record has its numbers in range. Encoding writes the
 * fields as they stand, without that pass. backdrop() derives the editor's starting backdrop from
 * the background switch and preset alone.
 */
#include "capture/CompositorConfig.h"

#include "core/EnumTable.h"
#include "core/JsonCoding.h"

namespace vantrel {
namespace {

template <class J> void encode(J& j, const CompositorConfig& c)
{
    // Drops whatever j held before. As ordered_json keeps insertion order, the assignments below
    // also fix the order of the keys in the output.
    j = J::object();
    j["backgroundEnabled"] = c.backgroundEnabled;
    j["backgroundPreset"] = c.backgroundPreset;
    j["paddingFraction"] = c.paddingFraction;
    j["cornerRadiusFraction"] = c.cornerRadiusFraction;
    j["shadowOpacity"] = c.shadowOpacity;
    j["shadowBlurFraction"] = c.shadowBlurFraction;
    j["shadowDropFraction"] = c.shadowDropFraction;
    j["cursorEnabled"] = c.cursorEnabled;
    j["cursorMagnify"] = c.cursorMagnify;
    j["rippleEnabled"] = c.rippleEnabled;
    j["cameraEnabled"] = c.cameraEnabled;
    j["cameraSize"] = c.cameraSize;
    j["cameraMarginFraction"] = c.cameraMarginFraction;
    j["cameraCorner"] = c.cameraCorner;
    j["cameraShape"] = c.cameraShape;
    j["cameraMirrored"] = c.cameraMirrored;
    j["keystrokesEnabled"] = c.keystrokesEnabled;
}

template <class J> void decode(const J& j, CompositorConfig& c)
{
    using namespace jsoncoding;
    requireObject(j, "compositor");
    // Gathered apart from c, which is assigned only at the end: a decode that throws midway leaves
    // c untouched, and an absent key takes the default, not c's earlier value.
    CompositorConfig out;
    const auto readBool = [&j](const char* key, bool& field) {
        if (const J* v = optionalMember(j, key))
            field = boolean(*v, key);
    };
    const auto readNumber = [&j](const char* key, double& field) {
        if (const J* v = optionalMember(j, key))
            field = number(*v, key);
    };
    // The field's type selects the enum to decode. Unlike the preset below, a webcam name that
    // matches no case fails the decode.
    const auto readEnum = [&j]<class E>(const char* key, E& field) {
        if (const J* v = optionalMember(j, key))
            field = enumValue<E>(*v, key);
    };

    readBool("backgroundEnabled", out.backgroundEnabled);
    if (const J* v = optionalMember(j, "backgroundPreset")) {
        // An unknown name is not an error here: the backdrop falls back to the default.
        const auto preset = fromRawValue<BackgroundPreset>(string(*v, "backgroundPreset"));
        // An unknown name gives an empty optional and "none" a filled one that fails the second
        // test; both end as midnight. The empty case is tested first, so it is never dereferenced.
        out.backgroundPreset = preset && *preset != BackgroundPreset::none ? *preset : BackgroundPreset::midnight;
    }
    readNumber("paddingFraction", out.paddingFraction);
    readNumber("cornerRadiusFraction", out.cornerRadiusFraction);
    readNumber("shadowOpacity", out.shadowOpacity);
    readNumber("shadowBlurFraction", out.shadowBlurFraction);
    readNumber("shadowDropFraction", out.shadowDropFraction);
    readBool("cursorEnabled", out.cursorEnabled);
    readNumber("cursorMagnify", out.cursorMagnify);
    readBool("rippleEnabled", out.rippleEnabled);
    readBool("cameraEnabled", out.cameraEnabled);
    readEnum("cameraSize", out.cameraSize);
    readNumber("cameraMarginFraction", out.cameraMarginFraction);
    readEnum("cameraCorner", out.cameraCorner);
    readEnum("cameraShape", out.cameraShape);
    readBool("cameraMirrored", out.cameraMirrored);
    readBool("keystrokesEnabled", out.keystrokesEnabled);
    c = out.sanitized();
}

} // namespace

BackdropStyle CompositorConfig::backdrop() const
{
    BackdropStyle style;
    style.enabled = backgroundEnabled;
    // sanitized() does not touch backgroundPreset, so a config built in code can still hold none
    // here.
    style.preset = backgroundPreset == BackgroundPreset::none ? BackgroundPreset::midnight : backgroundPreset;
    return style.sanitized();
}

// Out-of-range numbers are replaced, not clamped: a cursorMagnify of 7 becomes the default 1.4,
// not the limit 5. Switches, the preset and the webcam enums are copied unchanged.
CompositorConfig CompositorConfig::sanitized() const
{
    using jsoncoding::inRangeOr;
    const CompositorConfig defaults;
    CompositorConfig out = *this;
    out.paddingFraction = inRangeOr(paddingFraction, 0.0, 0.25, defaults.paddingFraction);
    out.cornerRadiusFraction = inRangeOr(cornerRadiusFraction, 0.0, 0.08, defaults.cornerRadiusFraction);
    out.shadowOpacity = inRangeOr(shadowOpacity, 0.0, 1.0, defaults.shadowOpacity);
    out.shadowBlurFraction = inRangeOr(shadowBlurFraction, 0.0, 0.08, defaults.shadowBlurFraction);
    out.shadowDropFraction = inRangeOr(shadowDropFraction, 0.0, 1.0, defaults.shadowDropFraction);
    out.cursorMagnify = inRangeOr(cursorMagnify, 0.5, 5.0, defaults.cursorMagnify);
    out.cameraMarginFraction = inRangeOr(cameraMarginFraction, 0.0, 0.3, defaults.cameraMarginFraction);
    return out;
}

void to_json(nlohmann::ordered_json& j, const CompositorConfig& config)
{
    encode(j, config);
}
void from_json(const nlohmann::ordered_json& j, CompositorConfig& config)
{
    decode(j, config);
}

} // namespace vantrel
