#pragma once

#include "screenshots/ImageFormat.h"
#include "screenshots/ScreenshotMode.h"

#include <nlohmann/json.hpp>

namespace vantrel {

// The user's screenshot choices, stored as one JSON record under "screenshot.settings".
struct ScreenshotSettings {
    static constexpr double minQuality = 0.5;
    static constexpr double maxQuality = 1.0;

    ScreenshotMode mode = ScreenshotMode::region; // used by the capture hot key and button
    ImageFormat format = ImageFormat::png;
    bool copyToClipboard = true;
    bool showsCursor = false;
    double quality = 0.9; // handed to JPEG and HEIC encoders; 0.5 to 1.0 once read

    friend bool operator==(const ScreenshotSettings&, const ScreenshotSettings&) = default;
};

// Writing emits all five keys in the order mode, format, copyToClipboard, showsCursor,
// quality, unclamped. Reading takes the default for an absent or null key, fails the whole
// record for a value of another JSON type or a name that is not exactly a raw value, ignores
// other keys, and clamps quality to 0.5...1.0 (one that is not finite reads as 0.9).
void to_json(nlohmann::ordered_json& j, const ScreenshotSettings& settings);
void from_json(const nlohmann::ordered_json& j, ScreenshotSettings& settings);

} // namespace vantrel
