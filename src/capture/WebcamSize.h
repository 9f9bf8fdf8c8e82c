#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// The webcam bubble size. Persists as its case name.
enum class WebcamSize {
    small,
    medium,
    large,
};

// In declaration order, the order the settings window lists them.
inline constexpr std::array<WebcamSize, 3> allWebcamSizes{
    WebcamSize::small,
    WebcamSize::medium,
    WebcamSize::large,
};

QString rawValue(WebcamSize value);
template <> std::optional<WebcamSize> fromRawValue<WebcamSize>(QStringView raw);
// The localised display name.
QString label(WebcamSize value);
// The bubble's diameter as a fraction of the frame's short side.
double diameterFraction(WebcamSize value);

void to_json(nlohmann::ordered_json& j, WebcamSize value);
void from_json(const nlohmann::ordered_json& j, WebcamSize& value);

} // namespace vantrel
