#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// What a recording captures. Persists as its raw value ("display", "region", "window").
enum class CaptureMode {
    display,
    region,
    window,
};

inline constexpr std::array<CaptureMode, 3> allCaptureModes{
    CaptureMode::display,
    CaptureMode::region,
    CaptureMode::window,
};

QString rawValue(CaptureMode mode);
// Exactly one of the three raw values (case-sensitive); none otherwise.
template <> std::optional<CaptureMode> fromRawValue<CaptureMode>(QStringView raw);
// The localised caption of the mode's tile ("Full screen", "Selection", "Window").
QString label(CaptureMode mode);
// The symbol name of the mode's tile ("display", "rectangle.dashed", "macwindow").
QString systemImage(CaptureMode mode);

// Coded as the raw value; any other string fails to decode.
void to_json(nlohmann::ordered_json& j, CaptureMode mode);
void from_json(const nlohmann::ordered_json& j, CaptureMode& mode);

} // namespace vantrel
