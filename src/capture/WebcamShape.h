#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// The webcam bubble shape. Persists as its case name.
enum class WebcamShape {
    circle,
    roundedRect,
    square,
};

// In declaration order, the order the settings window lists them.
inline constexpr std::array<WebcamShape, 3> allWebcamShapes{
    WebcamShape::circle,
    WebcamShape::roundedRect,
    WebcamShape::square,
};

QString rawValue(WebcamShape value);
template <> std::optional<WebcamShape> fromRawValue<WebcamShape>(QStringView raw);
// The localised display name.
QString label(WebcamShape value);
// The bubble's corner radius as a fraction of its side.
double cornerRadiusFraction(WebcamShape value);

void to_json(nlohmann::ordered_json& j, WebcamShape value);
void from_json(const nlohmann::ordered_json& j, WebcamShape& value);

} // namespace vantrel
