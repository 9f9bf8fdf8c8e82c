#include "export/BackgroundPreset.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// The one table behind every preset's stored name, display name and group (the extra).
constexpr EnumTable<BackgroundPreset, 16, BackgroundPresetGroup> presets{
    "BackgroundPreset",
    "background preset",
    {{
        //: Background preset
        {BackgroundPreset::midnight, "midnight", QT_TRANSLATE_NOOP("BackgroundPreset", "Midnight"), nullptr,
         BackgroundPresetGroup::dark},
        //: Background preset
        {BackgroundPreset::graphite, "graphite", QT_TRANSLATE_NOOP("BackgroundPreset", "Graphite"), nullptr,
         BackgroundPresetGroup::dark},
        //: Background preset
        {BackgroundPreset::slate, "slate", QT_TRANSLATE_NOOP("BackgroundPreset", "Slate"), nullptr,
         BackgroundPresetGroup::dark},
        //: Background preset
        {BackgroundPreset::obsidian, "obsidian", QT_TRANSLATE_NOOP("BackgroundPreset", "Obsidian"), nullptr,
         BackgroundPresetGroup::dark},
        //: Background preset
        {BackgroundPreset::indigoNight, "indigoNight", QT_TRANSLATE_NOOP("BackgroundPreset", "Indigo Night"), nullptr,
         BackgroundPresetGroup::dark},
        //: Background preset
        {BackgroundPreset::paper, "paper", QT_TRANSLATE_NOOP("BackgroundPreset", "Paper"), nullptr,
         BackgroundPresetGroup::neutral},
        //: Background preset
        {BackgroundPreset::linen, "linen", QT_TRANSLATE_NOOP("BackgroundPreset", "Linen"), nullptr,
         BackgroundPresetGroup::neutral},
        //: Background preset
        {BackgroundPreset::sunset, "sunset", QT_TRANSLATE_NOOP("BackgroundPreset", "Sunset"), nullptr,
         BackgroundPresetGroup::warm},
        //: Background preset
        {BackgroundPreset::ember, "ember", QT_TRANSLATE_NOOP("BackgroundPreset", "Ember"), nullptr,
         BackgroundPresetGroup::warm},
        //: Background preset
        {BackgroundPreset::peach, "peach", QT_TRANSLATE_NOOP("BackgroundPreset", "Peach"), nullptr,
         BackgroundPresetGroup::warm},
        //: Background preset
        {BackgroundPreset::ocean, "ocean", QT_TRANSLATE_NOOP("BackgroundPreset", "Ocean"), nullptr,
         BackgroundPresetGroup::cool},
        //: Background preset
        {BackgroundPreset::mint, "mint", QT_TRANSLATE_NOOP("BackgroundPreset", "Mint"), nullptr,
         BackgroundPresetGroup::cool},
        //: Background preset
        {BackgroundPreset::arctic, "arctic", QT_TRANSLATE_NOOP("BackgroundPreset", "Arctic"), nullptr,
         BackgroundPresetGroup::cool},
        //: Background preset
        {BackgroundPreset::grape, "grape", QT_TRANSLATE_NOOP("BackgroundPreset", "Grape"), nullptr,
         BackgroundPresetGroup::vivid},
        //: Background preset
        {BackgroundPreset::flamingo, "flamingo", QT_TRANSLATE_NOOP("BackgroundPreset", "Flamingo"), nullptr,
         BackgroundPresetGroup::vivid},
        //: Background preset
        {BackgroundPreset::none, "none", QT_TRANSLATE_NOOP("BackgroundPreset", "Transparent"), nullptr,
         BackgroundPresetGroup::transparent},
    }}};
static_assert(presets.values() == allBackgroundPresets);

constexpr EnumTable<BackgroundPresetGroup, 6> groups{
    "BackgroundPresetGroup",
    "background preset group",
    {{
        //: Background preset group
        {BackgroundPresetGroup::dark, "dark", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Dark")},
        //: Background preset group
        {BackgroundPresetGroup::neutral, "neutral", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Neutral")},
        //: Background preset group
        {BackgroundPresetGroup::warm, "warm", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Warm")},
        //: Background preset group
        {BackgroundPresetGroup::cool, "cool", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Cool")},
        //: Background preset group
        {BackgroundPresetGroup::vivid, "vivid", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Vivid")},
        //: Background preset group
        {BackgroundPresetGroup::transparent, "transparent", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Transparent")},
    }}};
static_assert(groups.values() == allBackgroundPresetGroups);

} // namespace

std::array<BackgroundPreset, 15> backgroundPresetVideoCases()
{
    std::array<BackgroundPreset, 15> cases{};
    std::size_t n = 0;
    for (const BackgroundPreset preset : allBackgroundPresets) {
        if (preset != BackgroundPreset::none)
            cases[n++] = preset;
    }
    return cases;
}

QString rawValue(BackgroundPreset preset)
{
    return presets.rawValue(preset);
}
template <> std::optional<BackgroundPreset> fromRawValue<BackgroundPreset>(QStringView raw)
{
    return presets.fromRawValue(raw);
}
QString label(BackgroundPreset preset)
{
    return presets.label(preset);
}
BackgroundPresetGroup group(BackgroundPreset preset)
{
    return presets.extra(preset);
}

QString rawValue(BackgroundPresetGroup group)
{
    return groups.rawValue(group);
}
template <> std::optional<BackgroundPresetGroup> fromRawValue<BackgroundPresetGroup>(QStringView raw)
{
    return groups.fromRawValue(raw);
}
QString label(BackgroundPresetGroup group)
{
    return groups.label(group);
}

void to_json(nlohmann::ordered_json& j, BackgroundPreset preset)
{
    presets.toJson(j, preset);
}
void from_json(const nlohmann::ordered_json& j, BackgroundPreset& preset)
{
    preset = presets.fromJson(j);
}

} // namespace vantrel
