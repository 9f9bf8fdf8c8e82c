/*
 * Keeps the looks of the presets in one compile-time table and answers the name, label, group and
 * colour questions from it. A second table does the same for the groups' names and labels. style()
 * turns a preset into a BackgroundStyle: three presets come from styles built once and shared, the
 * transparent one has no style, and the rest are built from their table row on each call. Stored
 * names and display texts are separate columns, so a label can change without touching saved
 * records.
 */
#include "export/BackgroundPreset.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// What a preset shows besides its name: its group and, unless it is transparent, a solid
// colour (no end colour) or a gradient from `start` to `end`.
struct PresetLook {
    // Comes first because the look helpers below fill this struct by position; a reordered field
    // would have to be reordered in all three of them.
    BackgroundPresetGroup group;
    bool transparent = false;
    bool gradient = false;
    // The whole colour of a solid, or the first colour of a gradient. A transparent look leaves it
    // at PresetColor's default, which is opaque black, so it must not be painted.
    PresetColor start;
    PresetColor end;
    GradientDirection direction = GradientDirection::vertical;
};

// The end colour and direction are placeholders here: makeStyle reads them only when `gradient` is
// set.
constexpr PresetLook solidLook(BackgroundPresetGroup group, PresetColor color)
{
    return {group, false, false, color, {}, GradientDirection::vertical};
}
// Takes no group, since a transparent look belongs to the transparent group by definition.
constexpr PresetLook transparentLook()
{
    return {BackgroundPresetGroup::transparent, true, false, {}, {}, GradientDirection::vertical};
}
// `start` is the colour at the direction's start point: ocean, a diagonal, runs from its light
// blue in the top-left corner to its dark blue in the bottom-right one.
constexpr PresetLook gradientLook(BackgroundPresetGroup group, PresetColor start, PresetColor end,
                                  GradientDirection direction)
{
    return {group, false, true, start, end, direction};
}

using enum BackgroundPresetGroup;
using enum GradientDirection;

// The one table behind every preset's stored name, display name, group and colours.
constexpr EnumTable<BackgroundPreset, 16, PresetLook> presets{
    "BackgroundPreset",
    "background preset",
    {{
        //: Background preset
        {BackgroundPreset::midnight, "midnight", QT_TRANSLATE_NOOP("BackgroundPreset", "Midnight"), nullptr,
         gradientLook(dark, {0.13, 0.15, 0.22}, {0.03, 0.03, 0.06}, vertical)},
        //: Background preset
        {BackgroundPreset::graphite, "graphite", QT_TRANSLATE_NOOP("BackgroundPreset", "Graphite"), nullptr,
         solidLook(dark, {0.10, 0.10, 0.12})},
        //: Background preset
        {BackgroundPreset::slate, "slate", QT_TRANSLATE_NOOP("BackgroundPreset", "Slate"), nullptr,
         gradientLook(dark, {0.18, 0.204, 0.251}, {0.09, 0.102, 0.129}, diagonal)},
        //: Background preset
        {BackgroundPreset::obsidian, "obsidian", QT_TRANSLATE_NOOP("BackgroundPreset", "Obsidian"), nullptr,
         gradientLook(dark, {0.078, 0.078, 0.102}, {0, 0, 0}, vertical)},
        //: Background preset
        {BackgroundPreset::indigoNight, "indigoNight", QT_TRANSLATE_NOOP("BackgroundPreset", "Indigo Night"), nullptr,
         gradientLook(dark, {0.118, 0.106, 0.294}, {0.059, 0.09, 0.165}, diagonal)},
        //: Background preset
        {BackgroundPreset::paper, "paper", QT_TRANSLATE_NOOP("BackgroundPreset", "Paper"), nullptr,
         gradientLook(neutral, {1, 1, 1}, {0.914, 0.918, 0.933}, vertical)},
        //: Background preset
        {BackgroundPreset::linen, "linen", QT_TRANSLATE_NOOP("BackgroundPreset", "Linen"), nullptr,
         gradientLook(neutral, {0.969, 0.953, 0.925}, {0.89, 0.855, 0.796}, diagonal)},
        //: Background preset
        {BackgroundPreset::sunset, "sunset", QT_TRANSLATE_NOOP("BackgroundPreset", "Sunset"), nullptr,
         gradientLook(warm, {0.98, 0.55, 0.35}, {0.55, 0.20, 0.45}, vertical)},
        //: Background preset
        {BackgroundPreset::ember, "ember", QT_TRANSLATE_NOOP("BackgroundPreset", "Ember"), nullptr,
         gradientLook(warm, {0.976, 0.451, 0.086}, {0.486, 0.176, 0.071}, diagonal)},
        //: Background preset
        {BackgroundPreset::peach, "peach", QT_TRANSLATE_NOOP("BackgroundPreset", "Peach"), nullptr,
         gradientLook(warm, {1, 0.827, 0.647}, {0.992, 0.396, 0.522}, diagonalReverse)},
        //: Background preset
        {BackgroundPreset::ocean, "ocean", QT_TRANSLATE_NOOP("BackgroundPreset", "Ocean"), nullptr,
         gradientLook(cool, {0.22, 0.741, 0.973}, {0.118, 0.227, 0.541}, diagonal)},
        //: Background preset
        {BackgroundPreset::mint, "mint", QT_TRANSLATE_NOOP("BackgroundPreset", "Mint"), nullptr,
         gradientLook(cool, {0.655, 0.953, 0.816}, {0.078, 0.722, 0.651}, diagonal)},
        //: Background preset
        {BackgroundPreset::arctic, "arctic", QT_TRANSLATE_NOOP("BackgroundPreset", "Arctic"), nullptr,
         gradientLook(cool, {0.878, 0.949, 0.996}, {0.376, 0.647, 0.98}, vertical)},
        //: Background preset
        {BackgroundPreset::grape, "grape", QT_TRANSLATE_NOOP("BackgroundPreset", "Grape"), nullptr,
         gradientLook(vivid, {0.255, 0.345, 0.816}, {0.784, 0.314, 0.753}, diagonal)},
        //: Background preset
        {BackgroundPreset::flamingo, "flamingo", QT_TRANSLATE_NOOP("BackgroundPreset", "Flamingo"), nullptr,
         gradientLook(vivid, {1, 0.388, 0.388}, {0.706, 0.082, 1}, diagonalReverse)},
        //: Background preset
        {BackgroundPreset::none, "none", QT_TRANSLATE_NOOP("BackgroundPreset", "Transparent"), nullptr,
         transparentLook()},
    }}};
// Stops the build when a row is missing, repeated or out of step with the list in the header, so a
// new preset has to be added to the enum, the list and this table together.
static_assert(presets.values() == allBackgroundPresets);

// Has no extra column, as a group carries nothing but its names.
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
// The same build-time check for the groups: rows and header list must agree in content and order.
static_assert(groups.values() == allBackgroundPresetGroups);

} // namespace

// Filters the full list, so the order follows it. The size is fixed by hand: 16 presets less the
// transparent one make 15. Adding a preset means raising this number too, or the loop would write
// past the end of the array.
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
    // The text "none" gives an optional that holds BackgroundPreset::none, while unknown text
    // gives an empty one. Callers that want a visible background must check for both, as
    // BackdropStyle's decoder does.
    return presets.fromRawValue(raw);
}
QString label(BackgroundPreset preset)
{
    // QT_TRANSLATE_NOOP only marks the table's texts for translation, so the table itself holds
    // the English ones. The label need not match the stored name: `none` shows as Transparent.
    return presets.label(preset);
}
BackgroundPresetGroup group(BackgroundPreset preset)
{
    return presets.extra(preset).group;
}

namespace {
// Expects a preset that has colours. For `none` it would return a solid opaque black, since that
// row's start colour is the default one; style() therefore handles `none` before coming here.
BackgroundStyle makeStyle(BackgroundPreset preset)
{
    const PresetLook& look = presets.extra(preset);
    if (look.gradient)
        return BackgroundStyle::gradient({look.start, look.end, look.direction});
    return BackgroundStyle::solid(look.start);
}
} // namespace

std::optional<BackgroundStyle> style(BackgroundPreset preset)
{
    // The three named cases return copies of the shared styles, which come from the same table
    // rows, so the result equals what makeStyle would give. Graphite, for example, is the solid
    // (0.10, 0.10, 0.12).
    switch (preset) {
    case BackgroundPreset::midnight:
        return BackgroundStyle::midnight();
    case BackgroundPreset::sunset:
        return BackgroundStyle::sunset();
    case BackgroundPreset::graphite:
        return BackgroundStyle::graphite();
    case BackgroundPreset::none:
        return std::nullopt;
    // A newly added preset lands here and needs no case of its own, provided its row has colours.
    default:
        return makeStyle(preset);
    }
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. The table is a compile-time constant, which makes a call during static initialisation
// work as well.
const BackgroundStyle& BackgroundStyle::midnight()
{
    static const BackgroundStyle built = makeStyle(BackgroundPreset::midnight);
    return built;
}
const BackgroundStyle& BackgroundStyle::sunset()
{
    static const BackgroundStyle built = makeStyle(BackgroundPreset::sunset);
    return built;
}
const BackgroundStyle& BackgroundStyle::graphite()
{
    static const BackgroundStyle built = makeStyle(BackgroundPreset::graphite);
    return built;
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
    // Assigned only after the name has been decoded, so a failure leaves `preset` unchanged.
    preset = presets.fromJson(j);
}

} // namespace vantrel
