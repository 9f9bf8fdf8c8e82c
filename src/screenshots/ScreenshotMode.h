#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// The three ways of taking a screenshot. Persists as its raw value.
enum class ScreenshotMode {
    fullScreen,
    region,
    window,
};

// The order of every list of modes: the control panel's tiles and the per-mode hot keys.
inline constexpr std::array<ScreenshotMode, 3> allScreenshotModes{
    ScreenshotMode::fullScreen,
    ScreenshotMode::region,
    ScreenshotMode::window,
};

// "fullScreen", "region", "window".
QString rawValue(ScreenshotMode mode);
// Exactly one of the three raw values (case-sensitive); none otherwise.
template <> std::optional<ScreenshotMode> fromRawValue<ScreenshotMode>(QStringView raw);
// The localised caption of the mode's tile ("Full screen", "Region", "Window").
QString label(ScreenshotMode mode);
// The symbol name of the mode's tile ("display", "rectangle.dashed", "macwindow").
QString systemImage(ScreenshotMode mode);

void to_json(nlohmann::ordered_json& j, ScreenshotMode mode);
void from_json(const nlohmann::ordered_json& j, ScreenshotMode& mode);

} // namespace vantrel
