#pragma once

#include <nlohmann/json.hpp>

namespace vantrel {

// The tuning of the automatic zoom: the "zoom" member of the recorder's stored settings.
struct ZoomConfig {
    double zoomFactor = 1.5;        // zoom a click aims at
    double inactivityTimeout = 1.0; // seconds of rest after which the zoom returns to 1
    double moveThreshold = 0.015;   // normalised step between two samples that counts as activity
    double centerDeadzone = 0.02;   // normalised distance before the zoom target follows the pointer
    double zoomOmega = 6.5;         // natural angular frequency of the zoom spring, per second
    double panOmega = 8.0;          // natural angular frequency of the pan spring, per second

    // What the engine can work with. The springs are stepped at most 1/30 s at a time, and a
    // step of ω × dt beyond about 0.83 makes them swing ever wider until the centre is not
    // a number; 24 per second keeps them settling.
    static constexpr double maxZoomFactor = 8.0;
    static constexpr double maxInactivityTimeout = 3600.0;
    static constexpr double minOmega = 0.1;
    static constexpr double maxOmega = 24.0;

    // Each field outside its range (or not finite) back at its default: zoomFactor 1 to 8,
    // inactivityTimeout 0 to 3600 s, moveThreshold and centerDeadzone 0 to 1, zoomOmega and
    // panOmega 0.1 to 24 per second.
    ZoomConfig sanitized() const;

    friend bool operator==(const ZoomConfig&, const ZoomConfig&) = default;
};

// Coded as an object with the six field names as keys. Decoding is strict: every key is
// required and must hold a number; anything else fails the whole record. A number outside
// its field's range reads as that field's default (sanitized()).
void to_json(nlohmann::ordered_json& j, const ZoomConfig& config);
void from_json(const nlohmann::ordered_json& j, ZoomConfig& config);

} // namespace vantrel
