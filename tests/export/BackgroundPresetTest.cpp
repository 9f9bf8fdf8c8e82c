/*
 * Follows the background presets from their stored names to the pixels they paint. Fixed tables
 * are compared by index with the preset, group and direction arrays, so the order of those arrays
 * is part of what is checked, and a new entry has to be added at the same place in both. The names
 * are then taken through the raw-value and JSON conversions, where an unknown one gives no value
 * in the first and an exception in the second. The last tests look up the style of a preset,
 * compare styles with each other and paint them into small images to see where the colours land.
 */
#include "export/BackgroundPreset.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vantrel;
using Json = nlohmann::ordered_json;

TEST(BackgroundPresetTest, SixteenPresetsInOrderWithStoredNamesAndGroups)
{
    using G = BackgroundPresetGroup;
    // The transparent preset has to stay last: the video test below expects its list to be this
    // one cut short by one.
    const std::pair<const char*, G> expected[] = {
        {"midnight", G::dark},    {"graphite", G::dark}, {"slate", G::dark},     {"obsidian", G::dark},
        {"indigoNight", G::dark}, {"paper", G::neutral}, {"linen", G::neutral},  {"sunset", G::warm},
        {"ember", G::warm},       {"peach", G::warm},    {"ocean", G::cool},     {"mint", G::cool},
        {"arctic", G::cool},      {"grape", G::vivid},   {"flamingo", G::vivid}, {"none", G::transparent},
    };
    // Stops the test on a mismatch, because the loop indexes both lists and would read past the
    // end of a shorter preset list.
    ASSERT_EQ(allBackgroundPresets.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const BackgroundPreset preset = allBackgroundPresets[i];
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(rawValue(preset), QLatin1String(expected[i].first));
        EXPECT_EQ(group(preset), expected[i].second);
        // Goes out to the stored name and back, so two presets that shared a name would be caught
        // here.
        EXPECT_EQ(fromRawValue<BackgroundPreset>(rawValue(preset)), preset);
        // In JSON a preset is the bare name as a string, not a number or an object, so renumbering
        // the enum leaves stored records readable.
        EXPECT_EQ(Json(preset), Json(expected[i].first));
        EXPECT_FALSE(label(preset).isEmpty());
    }
    // Labels are for display and cannot be read back: the name is split into words here, and none
    // is shown as Transparent, which the next test rejects as a stored name.
    EXPECT_EQ(label(BackgroundPreset::indigoNight), "Indigo Night");
    EXPECT_EQ(label(BackgroundPreset::none), "Transparent");
}

TEST(BackgroundPresetTest, UnknownNamesAreNoPreset)
{
    // Matching is exact: a capital, a trailing space, an empty text or a label in place of the
    // name all give no preset.
    for (const char* raw : {"Midnight", "transparent", "", "midnight "})
        EXPECT_EQ(fromRawValue<BackgroundPreset>(QString::fromLatin1(raw)), std::nullopt) << raw;
    // The JSON path throws where fromRawValue() returns nullopt. A reader that wants a fallback
    // for an unknown preset, as the backdrop's record has with midnight, must provide it itself.
    EXPECT_THROW(Json("aurora").get<BackgroundPreset>(), nlohmann::json::exception);
}

TEST(BackgroundPresetTest, VideoCasesAreEveryPresetButNone)
{
    // Sixteen presets less the transparent one make fifteen, in the same order, so index i means
    // the same preset in both lists.
    const auto video = backgroundPresetVideoCases();
    ASSERT_EQ(video.size(), 15u);
    for (std::size_t i = 0; i < video.size(); ++i)
        EXPECT_EQ(video[i], allBackgroundPresets[i]);
}

TEST(BackgroundPresetTest, GroupsInDisplayOrder)
{
    // Stored names and labels are kept in two parallel arrays, so a group added to one needs its
    // partner at the same index in the other.
    const char* expected[] = {"dark", "neutral", "warm", "cool", "vivid", "transparent"};
    const char* labels[] = {"Dark", "Neutral", "Warm", "Cool", "Vivid", "Transparent"};
    ASSERT_EQ(allBackgroundPresetGroups.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rawValue(allBackgroundPresetGroups[i]), QLatin1String(expected[i]));
        EXPECT_EQ(label(allBackgroundPresetGroups[i]), QLatin1String(labels[i]));
        EXPECT_EQ(fromRawValue<BackgroundPresetGroup>(QString::fromLatin1(expected[i])), allBackgroundPresetGroups[i]);
    }
}

// The style behind each preset: a gradient or a solid, its direction and the exact colours
// of a few.
TEST(BackgroundPresetTest, EachPresetHasItsColours)
{
    using D = GradientDirection;
    using P = BackgroundPreset;
    // An empty direction stands for a solid colour. The transparent preset is not in the table
    // because it has no style at all, which is checked after the loop.
    const std::pair<P, std::optional<D>> kinds[] = {
        {P::midnight, D::vertical},     {P::graphite, std::nullopt},   {P::slate, D::diagonal},
        {P::obsidian, D::vertical},     {P::indigoNight, D::diagonal}, {P::paper, D::vertical},
        {P::linen, D::diagonal},        {P::sunset, D::vertical},      {P::ember, D::diagonal},
        {P::peach, D::diagonalReverse}, {P::ocean, D::diagonal},       {P::mint, D::diagonal},
        {P::arctic, D::vertical},       {P::grape, D::diagonal},       {P::flamingo, D::diagonalReverse},
    };
    for (const auto& [preset, direction] : kinds) {
        SCOPED_TRACE(rawValue(preset).toStdString());
        const std::optional<BackgroundStyle> s = style(preset);
        // The style is dereferenced below, so a missing one has to end the test here. The ASSERT
        // on each pointer further down serves the same purpose.
        ASSERT_TRUE(s);
        if (direction) {
            ASSERT_NE(s->gradientSpec(), nullptr);
            EXPECT_EQ(s->gradientSpec()->direction, *direction);
            EXPECT_EQ(s->gradientSpec()->startColor.alpha, 1.0);
        } else {
            ASSERT_NE(s->solidColor(), nullptr);
        }
    }
    EXPECT_EQ(style(P::none), std::nullopt);

    EXPECT_EQ(style(P::midnight),
              BackgroundStyle::gradient({{0.13, 0.15, 0.22, 1}, {0.03, 0.03, 0.06, 1}, GradientDirection::vertical}));
    EXPECT_EQ(style(P::graphite), BackgroundStyle::solid({0.10, 0.10, 0.12, 1}));
    EXPECT_EQ(
        style(P::flamingo),
        BackgroundStyle::gradient({{1, 0.388, 0.388, 1}, {0.706, 0.082, 1, 1}, GradientDirection::diagonalReverse}));
    // The named factories and the presets must give equal styles, so a colour changed in one place
    // only shows up here.
    EXPECT_EQ(style(P::midnight), BackgroundStyle::midnight());
    EXPECT_EQ(style(P::sunset), BackgroundStyle::sunset());
    EXPECT_EQ(style(P::graphite), BackgroundStyle::graphite());
}

TEST(BackgroundPresetTest, StylesCompareByKindColoursAndDirection)
{
    const PresetColor red{1, 0, 0, 1};
    const PresetColor blue{0, 0, 1, 1};
    // A gradient from red to red paints the same as solid red, yet the two are unequal: the kind
    // counts, not only the look.
    EXPECT_NE(BackgroundStyle::solid(red), BackgroundStyle::gradient({red, red, GradientDirection::vertical}));
    EXPECT_NE(BackgroundStyle::gradient({red, blue, GradientDirection::vertical}),
              BackgroundStyle::gradient({red, blue, GradientDirection::horizontal}));
    // The colours differ in alpha alone, which is enough to make the styles unequal.
    EXPECT_NE(BackgroundStyle::solid(red), BackgroundStyle::solid({1, 0, 0, 0.5}));
    EXPECT_EQ(BackgroundStyle::gradient({red, blue, GradientDirection::diagonal}),
              BackgroundStyle::gradient({red, blue, GradientDirection::diagonal}));
}

TEST(BackgroundPresetTest, GradientDirectionsPersistByName)
{
    // Listed in the order of allGradientDirections. The loop runs to that array's size, so a new
    // direction needs its name added here as well.
    const char* names[] = {"vertical", "horizontal", "diagonal", "diagonalReverse"};
    for (std::size_t i = 0; i < allGradientDirections.size(); ++i) {
        EXPECT_EQ(Json(allGradientDirections[i]), Json(names[i]));
        EXPECT_EQ(Json(names[i]).get<GradientDirection>(), allGradientDirections[i]);
    }
    EXPECT_THROW(Json("up").get<GradientDirection>(), nlohmann::json::exception);
}

// The fill as painted: each corner or edge takes the colour its direction puts there.
TEST(BackgroundPresetTest, TheFillRunsFromStartToEndColour)
{
    // Where to sample the painted square. It is 100 pixels wide and high, so 99 is the last row or
    // column.
    struct Case {
        BackgroundPreset preset;
        QPoint startPixel;
        QPoint endPixel;
    };
    const Case cases[] = {
        {BackgroundPreset::peach, {99, 0}, {0, 99}},   // top right to bottom left
        {BackgroundPreset::ocean, {0, 0}, {99, 99}},   // top left to bottom right
        {BackgroundPreset::sunset, {50, 0}, {50, 99}}, // top to bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.preset).toStdString());
        // Copied by value on purpose: style() returns a temporary, and a pointer into it would
        // dangle once this statement ends.
        const LinearGradientSpec colours = *style(c.preset)->gradientSpec();
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::black);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before any pixel is read.
        QPainter(&image).fillRect(image.rect(), style(c.preset)->shapeStyle());
        // Six steps of 255 are allowed per channel, because a pixel's centre lies just inside the
        // edge and so has already moved a little along the gradient.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6
                   && std::abs(a.blue() - b.blue()) <= 6;
        };
        EXPECT_TRUE(near(image.pixelColor(c.startPixel), colours.startColor.toColor()));
        EXPECT_TRUE(near(image.pixelColor(c.endPixel), colours.endColor.toColor()));
    }
    QImage solid(4, 4, QImage::Format_ARGB32);
    QPainter(&solid).fillRect(solid.rect(), BackgroundStyle::graphite().shapeStyle());
    const QColor graphite = BackgroundStyle::graphite().solidColor()->toColor();
    // One 8-bit step is allowed, since the stored pixel is rounded: 0.10 × 255 = 25.5 lies between
    // two levels.
    EXPECT_NEAR(solid.pixelColor(2, 2).redF(), graphite.redF(), 1.0 / 255);
    EXPECT_NEAR(solid.pixelColor(2, 2).blueF(), graphite.blueF(), 1.0 / 255);
}
