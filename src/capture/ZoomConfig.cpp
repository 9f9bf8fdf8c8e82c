/*
 * Converts the zoom tuning to and from JSON and swaps unusable values for defaults. Decoding
 * passes the numbers through sanitized(), but encoding writes the fields as they are. A config set
 * out of range in code is therefore stored that way and corrected when read back.
 */
#include "capture/ZoomConfig.h"

#include "core/JsonCoding.h"

namespace vantrel {
namespace {

template <class J> void encode(J& j, const ZoomConfig& c)
{
    // Drops whatever j held; ordered_json then keeps the keys in the order assigned here.
    j = J::object();
    j["zoomFactor"] = c.zoomFactor;
    j["inactivityTimeout"] = c.inactivityTimeout;
    j["moveThreshold"] = c.moveThreshold;
    j["centerDeadzone"] = c.centerDeadzone;
    j["zoomOmega"] = c.zoomOmega;
    j["panOmega"] = c.panOmega;
}

template <class J> void decode(const J& j, ZoomConfig& c)
{
    using namespace jsoncoding;
    requireObject(j, "zoom");
    // Filled apart from c, so an exception halfway leaves the caller's config unchanged.
    ZoomConfig out;
    const auto read = [&j](const char* key) { return number(requiredMember(j, key), key); };
    out.zoomFactor = read("zoomFactor");
    out.inactivityTimeout = read("inactivityTimeout");
    out.moveThreshold = read("moveThreshold");
    out.centerDeadzone = read("centerDeadzone");
    out.zoomOmega = read("zoomOmega");
    out.panOmega = read("panOmega");
    c = out.sanitized();
}

} // namespace

ZoomConfig ZoomConfig::sanitized() const
{
    using jsoncoding::inRangeOr;
    // Holds the member initialisers as fallbacks. Values are not clamped to the nearest limit: a
    // zoomOmega of 30 becomes 6.5, not 24.
    const ZoomConfig defaults;
    ZoomConfig out;
    out.zoomFactor = inRangeOr(zoomFactor, 1.0, maxZoomFactor, defaults.zoomFactor);
    out.inactivityTimeout = inRangeOr(inactivityTimeout, 0.0, maxInactivityTimeout, defaults.inactivityTimeout);
    out.moveThreshold = inRangeOr(moveThreshold, 0.0, 1.0, defaults.moveThreshold);
    out.centerDeadzone = inRangeOr(centerDeadzone, 0.0, 1.0, defaults.centerDeadzone);
    out.zoomOmega = inRangeOr(zoomOmega, minOmega, maxOmega, defaults.zoomOmega);
    out.panOmega = inRangeOr(panOmega, minOmega, maxOmega, defaults.panOmega);
    return out;
}

void to_json(nlohmann::ordered_json& j, const ZoomConfig& config)
{
    encode(j, config);
}
void from_json(const nlohmann::ordered_json& j, ZoomConfig& config)
{
    decode(j, config);
}

} // namespace vantrel
