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

    friend bool operator==(const ZoomConfig&, const ZoomConfig&) = default;
};

// Coded as an object with the six field names as keys. Decoding is strict: every key is
// required and must hold a number; anything else fails the whole record.
void to_json(nlohmann::ordered_json& j, const ZoomConfig& config);
void from_json(const nlohmann::ordered_json& j, ZoomConfig& config);

} // namespace vantrel
