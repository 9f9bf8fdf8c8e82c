#include "export/BackgroundPreset.h"

#include <gtest/gtest.h>

using namespace vantrel;
using Json = nlohmann::ordered_json;

TEST(BackgroundPresetTest, SixteenPresetsInOrderWithStoredNamesAndGroups)
{
    using G = BackgroundPresetGroup;
    const std::pair<const char*, G> expected[] = {
        {"midnight", G::dark},    {"graphite", G::dark}, {"slate", G::dark},     {"obsidian", G::dark},
        {"indigoNight", G::dark}, {"paper", G::neutral}, {"linen", G::neutral},  {"sunset", G::warm},
        {"ember", G::warm},       {"peach", G::warm},    {"ocean", G::cool},     {"mint", G::cool},
        {"arctic", G::cool},      {"grape", G::vivid},   {"flamingo", G::vivid}, {"none", G::transparent},
    };
    ASSERT_EQ(allBackgroundPresets.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const BackgroundPreset preset = allBackgroundPresets[i];
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(rawValue(preset), QLatin1String(expected[i].first));
        EXPECT_EQ(group(preset), expected[i].second);
        EXPECT_EQ(fromRawValue<BackgroundPreset>(rawValue(preset)), preset);
        EXPECT_EQ(Json(preset), Json(expected[i].first));
        EXPECT_FALSE(label(preset).isEmpty());
    }
    EXPECT_EQ(label(BackgroundPreset::indigoNight), "Indigo Night");
    EXPECT_EQ(label(BackgroundPreset::none), "Transparent");
}

TEST(BackgroundPresetTest, UnknownNamesAreNoPreset)
{
    for (const char* raw : {"Midnight", "transparent", "", "midnight "})
        EXPECT_EQ(fromRawValue<BackgroundPreset>(QString::fromLatin1(raw)), std::nullopt) << raw;
    EXPECT_THROW(Json("aurora").get<BackgroundPreset>(), nlohmann::json::exception);
}

TEST(BackgroundPresetTest, VideoCasesAreEveryPresetButNone)
{
    const auto video = backgroundPresetVideoCases();
    ASSERT_EQ(video.size(), 15u);
    for (std::size_t i = 0; i < video.size(); ++i)
        EXPECT_EQ(video[i], allBackgroundPresets[i]);
}

TEST(BackgroundPresetTest, GroupsInDisplayOrder)
{
    const char* expected[] = {"dark", "neutral", "warm", "cool", "vivid", "transparent"};
    const char* labels[] = {"Dark", "Neutral", "Warm", "Cool", "Vivid", "Transparent"};
    ASSERT_EQ(allBackgroundPresetGroups.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rawValue(allBackgroundPresetGroups[i]), QLatin1String(expected[i]));
        EXPECT_EQ(label(allBackgroundPresetGroups[i]), QLatin1String(labels[i]));
        EXPECT_EQ(fromRawValue<BackgroundPresetGroup>(QString::fromLatin1(expected[i])), allBackgroundPresetGroups[i]);
    }
}
