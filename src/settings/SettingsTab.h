#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// The settings window's tabs, in the order of its tab bar. The raw value of each is what
// the window stores to reopen on it.
enum class SettingsTab {
    general,
    recording,
    capture,
    exportDefaults, // raw value "export"
    shortcuts,
    advanced,
};

inline constexpr std::array<SettingsTab, 6> kAllSettingsTabs{
    SettingsTab::general,        SettingsTab::recording, SettingsTab::capture,
    SettingsTab::exportDefaults, SettingsTab::shortcuts, SettingsTab::advanced,
};

QString rawValue(SettingsTab tab);
// The tab whose raw value is exactly `raw`; nothing for any other text.
std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw);

// The tab button's title, its tooltip and the name of its symbol.
QString title(SettingsTab tab);
QString help(SettingsTab tab);
QString symbolName(SettingsTab tab);

} // namespace vantrel
