#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// The tabs of the stitch tray's side rail, in the order they are shown. The raw value of
// each case is its name.
enum class RailTab {
    library,
    inspector,
};

inline constexpr std::array<RailTab, 2> kAllRailTabs{RailTab::library, RailTab::inspector};

QString rawValue(RailTab tab);
// The case whose raw value is exactly `raw`; nothing for any other text.
std::optional<RailTab> railTabFromRawValue(const QString& raw);
// The tab's title: "Library", "Properties".
QString label(RailTab tab);

} // namespace vantrel
