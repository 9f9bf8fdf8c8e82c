#include "export/BackgroundPreset.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct PresetRow {
    BackgroundPreset preset;
    const char* raw;
    const char* name;
    BackgroundPresetGroup group;
};

// The one table behind every preset's stored name, display name and group.
constexpr PresetRow presetRows[] = {
    //: Background preset
    {BackgroundPreset::midnight, "midnight", QT_TRANSLATE_NOOP("BackgroundPreset", "Midnight"),
     BackgroundPresetGroup::dark},
    //: Background preset
    {BackgroundPreset::graphite, "graphite", QT_TRANSLATE_NOOP("BackgroundPreset", "Graphite"),
     BackgroundPresetGroup::dark},
    //: Background preset
    {BackgroundPreset::slate, "slate", QT_TRANSLATE_NOOP("BackgroundPreset", "Slate"),
     BackgroundPresetGroup::dark},
    //: Background preset
    {BackgroundPreset::obsidian, "obsidian", QT_TRANSLATE_NOOP("BackgroundPreset", "Obsidian"),
     BackgroundPresetGroup::dark},
    //: Background preset
    {BackgroundPreset::indigoNight, "indigoNight",
     QT_TRANSLATE_NOOP("BackgroundPreset", "Indigo Night"), BackgroundPresetGroup::dark},
    //: Background preset
    {BackgroundPreset::paper, "paper", QT_TRANSLATE_NOOP("BackgroundPreset", "Paper"),
     BackgroundPresetGroup::neutral},
    //: Background preset
    {BackgroundPreset::linen, "linen", QT_TRANSLATE_NOOP("BackgroundPreset", "Linen"),
     BackgroundPresetGroup::neutral},
    //: Background preset
    {BackgroundPreset::sunset, "sunset", QT_TRANSLATE_NOOP("BackgroundPreset", "Sunset"),
     BackgroundPresetGroup::warm},
    //: Background preset
    {BackgroundPreset::ember, "ember", QT_TRANSLATE_NOOP("BackgroundPreset", "Ember"),
     BackgroundPresetGroup::warm},
    //: Background preset
    {BackgroundPreset::peach, "peach", QT_TRANSLATE_NOOP("BackgroundPreset", "Peach"),
     BackgroundPresetGroup::warm},
    //: Background preset
    {BackgroundPreset::ocean, "ocean", QT_TRANSLATE_NOOP("BackgroundPreset", "Ocean"),
     BackgroundPresetGroup::cool},
    //: Background preset
    {BackgroundPreset::mint, "mint", QT_TRANSLATE_NOOP("BackgroundPreset", "Mint"),
     BackgroundPresetGroup::cool},
    //: Background preset
    {BackgroundPreset::arctic, "arctic", QT_TRANSLATE_NOOP("BackgroundPreset", "Arctic"),
     BackgroundPresetGroup::cool},
    //: Background preset
    {BackgroundPreset::grape, "grape", QT_TRANSLATE_NOOP("BackgroundPreset", "Grape"),
     BackgroundPresetGroup::vivid},
    //: Background preset
    {BackgroundPreset::flamingo, "flamingo", QT_TRANSLATE_NOOP("BackgroundPreset", "Flamingo"),
     BackgroundPresetGroup::vivid},
    //: Background preset
    {BackgroundPreset::none, "none", QT_TRANSLATE_NOOP("BackgroundPreset", "Transparent"),
     BackgroundPresetGroup::transparent},
};

struct GroupRow {
    BackgroundPresetGroup group;
    const char* raw;
    const char* name;
};

constexpr GroupRow groupRows[] = {
    //: Background preset group
    {BackgroundPresetGroup::dark, "dark", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Dark")},
    //: Background preset group
    {BackgroundPresetGroup::neutral, "neutral",
     QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Neutral")},
    //: Background preset group
    {BackgroundPresetGroup::warm, "warm", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Warm")},
    //: Background preset group
    {BackgroundPresetGroup::cool, "cool", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Cool")},
    //: Background preset group
    {BackgroundPresetGroup::vivid, "vivid", QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Vivid")},
    //: Background preset group
    {BackgroundPresetGroup::transparent, "transparent",
     QT_TRANSLATE_NOOP("BackgroundPresetGroup", "Transparent")},
};

// Both tables are indexed by the enumeration's value.
constexpr bool tablesInOrder()
{
    for (std::size_t i = 0; i < std::size(presetRows); ++i) {
        if (static_cast<std::size_t>(presetRows[i].preset) != i)
            return false;
    }
    for (std::size_t i = 0; i < std::size(groupRows); ++i) {
        if (static_cast<std::size_t>(groupRows[i].group) != i)
            return false;
    }
    return std::size(presetRows) == allBackgroundPresets.size()
        && std::size(groupRows) == allBackgroundPresetGroups.size();
}
static_assert(tablesInOrder());

const PresetRow& row(BackgroundPreset preset)
{
    return presetRows[static_cast<int>(preset)];
}

const GroupRow& row(BackgroundPresetGroup group)
{
    return groupRows[static_cast<int>(group)];
}

template <class J> void encode(J& j, BackgroundPreset preset)
{
    j = row(preset).raw;
}

template <class J> void decode(const J& j, BackgroundPreset& preset)
{
    preset = jsoncoding::enumValue<BackgroundPreset>(j, "background preset");
}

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
    return QString::fromLatin1(row(preset).raw);
}

template <> std::optional<BackgroundPreset> fromRawValue<BackgroundPreset>(QStringView raw)
{
    for (const PresetRow& r : presetRows) {
        if (raw == QLatin1String(r.raw))
            return r.preset;
    }
    return std::nullopt;
}

QString label(BackgroundPreset preset)
{
    return QCoreApplication::translate("BackgroundPreset", row(preset).name);
}

BackgroundPresetGroup group(BackgroundPreset preset)
{
    return row(preset).group;
}

QString rawValue(BackgroundPresetGroup group)
{
    return QString::fromLatin1(row(group).raw);
}

template <>
std::optional<BackgroundPresetGroup> fromRawValue<BackgroundPresetGroup>(QStringView raw)
{
    for (const GroupRow& r : groupRows) {
        if (raw == QLatin1String(r.raw))
            return r.group;
    }
    return std::nullopt;
}

QString label(BackgroundPresetGroup group)
{
    return QCoreApplication::translate("BackgroundPresetGroup", row(group).name);
}

void to_json(nlohmann::ordered_json& j, BackgroundPreset preset) { encode(j, preset); }
void from_json(const nlohmann::ordered_json& j, BackgroundPreset& preset) { decode(j, preset); }

} // namespace vantrel
