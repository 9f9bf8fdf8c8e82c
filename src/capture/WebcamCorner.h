#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// The webcam corner of the frame the bubble sits in. Persists as its case name.
enum class WebcamCorner {
    bottomTrailing,
    bottomLeading,
    topTrailing,
    topLeading,
};

// In declaration order, the order the settings window lists them.
inline constexpr std::array<WebcamCorner, 4> allWebcamCorners{
    WebcamCorner::bottomTrailing,
    WebcamCorner::bottomLeading,
    WebcamCorner::topTrailing,
    WebcamCorner::topLeading,
};

QString rawValue(WebcamCorner value);
template <> std::optional<WebcamCorner> fromRawValue<WebcamCorner>(QStringView raw);
// The localised display name.
QString label(WebcamCorner value);

void to_json(nlohmann::ordered_json& j, WebcamCorner value);
void from_json(const nlohmann::ordered_json& j, WebcamCorner& value);

} // namespace vantrel
