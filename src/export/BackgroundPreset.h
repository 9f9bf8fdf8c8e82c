#pragma once

#include "core/EnumTable.h"
#include "export/BackgroundStyle.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// The named backgrounds every backdrop is chosen from. A preset persists as its case name.
enum class BackgroundPreset {
    midnight,
    graphite,
    slate,
    obsidian,
    indigoNight,
    paper,
    linen,
    sunset,
    ember,
    peach,
    ocean,
    mint,
    arctic,
    grape,
    flamingo,
    none, // transparent
};

// The groups the preset picker shows, in display order.
enum class BackgroundPresetGroup {
    dark,
    neutral,
    warm,
    cool,
    vivid,
    transparent,
};

inline constexpr std::array<BackgroundPreset, 16> allBackgroundPresets{
    BackgroundPreset::midnight,    BackgroundPreset::graphite, BackgroundPreset::slate,    BackgroundPreset::obsidian,
    BackgroundPreset::indigoNight, BackgroundPreset::paper,    BackgroundPreset::linen,    BackgroundPreset::sunset,
    BackgroundPreset::ember,       BackgroundPreset::peach,    BackgroundPreset::ocean,    BackgroundPreset::mint,
    BackgroundPreset::arctic,      BackgroundPreset::grape,    BackgroundPreset::flamingo, BackgroundPreset::none,
};

inline constexpr std::array<BackgroundPresetGroup, 6> allBackgroundPresetGroups{
    BackgroundPresetGroup::dark, BackgroundPresetGroup::neutral, BackgroundPresetGroup::warm,
    BackgroundPresetGroup::cool, BackgroundPresetGroup::vivid,   BackgroundPresetGroup::transparent,
};

// Every preset but the transparent one, in declaration order: what a video backdrop offers.
std::array<BackgroundPreset, 15> backgroundPresetVideoCases();

// The stored name, equal to the case name ("indigoNight", "none", ...).
QString rawValue(BackgroundPreset preset);
// The preset whose case name is exactly `raw`; none for any other text.
template <> std::optional<BackgroundPreset> fromRawValue<BackgroundPreset>(QStringView raw);
// The localised display name.
QString label(BackgroundPreset preset);
BackgroundPresetGroup group(BackgroundPreset preset);
// The colours behind the preset; none for the transparent one.
std::optional<BackgroundStyle> style(BackgroundPreset preset);

QString rawValue(BackgroundPresetGroup group);
template <> std::optional<BackgroundPresetGroup> fromRawValue<BackgroundPresetGroup>(QStringView raw);
QString label(BackgroundPresetGroup group);

// Coded as the stored name; decoding a name that is no preset fails.
void to_json(nlohmann::ordered_json& j, BackgroundPreset preset);
void from_json(const nlohmann::ordered_json& j, BackgroundPreset& preset);

} // namespace vantrel
