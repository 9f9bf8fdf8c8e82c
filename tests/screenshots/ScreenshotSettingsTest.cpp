/*
 * Pins down how screenshot settings are stored and read back. The enum tests fix the stored text,
 * labels, symbols and file extensions in table form. The record tests put raw JSON text under one
 * defaults key and read it through the settings store, so they cover both the parsing rules and
 * the store's fallback. A missing or null field takes its own default, while an unreadable one
 * discards the whole record. Each test that touches the defaults first creates a TempDefaults,
 * because the helpers go through the shared standard defaults.
 */
#include "screenshots/ScreenshotSettings.h"

#include "app/SettingsStore.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace vantrel;
using Json = nlohmann::ordered_json;

namespace {

const QString key = QStringLiteral("screenshot.settings");

// Puts the bytes under the key without going through SettingsStore::save, so a test can store text
// that saving a record would not produce, such as a wrong type or a cut-off object.
void storeText(const char* json)
{
    UserDefaults::standard().set(key, QByteArray(json));
}

// The default record passed here is the fallback, so a result equal to ScreenshotSettings{} can
// mean either that nothing usable was stored or that the defaults themselves were.
ScreenshotSettings loaded()
{
    return SettingsStore::load(key, ScreenshotSettings{}, UserDefaults::standard());
}

} // namespace

TEST(ScreenshotModeTest, CasesCarryTheirRawValueLabelAndSymbol)
{
    struct Case {
        ScreenshotMode mode;
        const char* raw;
        const char* label;
        const char* symbol;
    };
    const Case cases[] = {
        {ScreenshotMode::fullScreen, "fullScreen", "Full screen", "display"},
        {ScreenshotMode::region, "region", "Region", "rectangle.dashed"},
        {ScreenshotMode::window, "window", "Window", "macwindow"},
    };
    // The sizes must match before the loop, which indexes both lists with the same i. This also
    // makes a newly added mode fail here until it gets a row.
    ASSERT_EQ(allScreenshotModes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allScreenshotModes[i], c.mode);
        EXPECT_EQ(rawValue(c.mode), QLatin1String(c.raw));
        EXPECT_EQ(label(c.mode), QLatin1String(c.label));
        EXPECT_EQ(systemImage(c.mode), QLatin1String(c.symbol));
        EXPECT_EQ(fromRawValue<ScreenshotMode>(QString::fromLatin1(c.raw)), c.mode);
    }
    // Near misses: wrong case, a label, a symbol name and empty text. Matching is exact, so
    // "Region" is refused although "region" is accepted.
    for (const char* raw : {"Region", "fullscreen", "display", "Window", ""})
        EXPECT_EQ(fromRawValue<ScreenshotMode>(QString::fromLatin1(raw)), std::nullopt) << raw;
}

TEST(ImageFormatTest, StoredNamesAndExtensions)
{
    struct Case {
        ImageFormat format;
        const char* stored;
        const char* extension;
        bool quality;
    };
    const Case cases[] = {
        {ImageFormat::png, "png", "png", false},
        {ImageFormat::jpeg, "jpeg", "jpg", true},
        {ImageFormat::heic, "heic", "heic", true},
    };
    ASSERT_EQ(allImageFormats.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allImageFormats[i], c.format);
        EXPECT_EQ(rawValue(c.format), QLatin1String(c.stored));
        EXPECT_EQ(fileExtension(c.format), QLatin1String(c.extension));
        EXPECT_EQ(usesQuality(c.format), c.quality);
        EXPECT_EQ(fromRawValue<ImageFormat>(QString::fromLatin1(c.stored)), c.format);
    }
    // "jpg" is the file extension of jpeg, not its stored name, so it must not be read as a
    // format.
    EXPECT_EQ(fromRawValue<ImageFormat>(QStringLiteral("jpg")), std::nullopt);
}

TEST(ScreenshotSettingsTest, WritesAllFiveKeysInOrder)
{
    ScreenshotSettings s;
    s.quality = 0.2; // not clamped on writing
    // The text comparison depends on ordered_json, which keeps insertion order. A sorting JSON
    // type would put copyToClipboard first.
    EXPECT_EQ(Json(s).dump(),
              R"({"mode":"region","format":"png","copyToClipboard":true,"showsCursor":false,"quality":0.2})");
}

TEST(ScreenshotSettingsTest, NothingStoredGivesTheDefaults)
{
    test::TempDefaults temp;
    const ScreenshotSettings s = loaded();
    EXPECT_EQ(s.mode, ScreenshotMode::region);
    EXPECT_EQ(s.format, ImageFormat::png);
    EXPECT_TRUE(s.copyToClipboard);
    EXPECT_FALSE(s.showsCursor);
    EXPECT_DOUBLE_EQ(s.quality, 0.9);
}

TEST(ScreenshotSettingsTest, DefaultsRoundTrip)
{
    test::TempDefaults temp;
    SettingsStore::save(ScreenshotSettings{}, key, UserDefaults::standard());
    EXPECT_EQ(loaded(), ScreenshotSettings{});

    // Every field differs from its default, so a field lost in saving or loading would show. The
    // quality 0.65 lies inside the clamped range and comes back unchanged.
    ScreenshotSettings changed{ScreenshotMode::window, ImageFormat::heic, false, true, 0.65};
    SettingsStore::save(changed, key, UserDefaults::standard());
    EXPECT_EQ(loaded(), changed);
}

TEST(ScreenshotSettingsTest, AbsentOrNullKeysTakeDefaultsAndTheRestIsKept)
{
    test::TempDefaults temp;
    storeText(R"({"showsCursor": true})");
    EXPECT_EQ(loaded(), (ScreenshotSettings{ScreenshotMode::region, ImageFormat::png, true, true, 0.9}));

    // The null mode falls back to region alone, the format and clipboard values beside it are
    // kept, and the unknown "extra" key is ignored.
    storeText(R"({"mode": null, "format": "jpeg", "copyToClipboard": false, "extra": [1, 2]})");
    EXPECT_EQ(loaded(), (ScreenshotSettings{ScreenshotMode::region, ImageFormat::jpeg, false, false, 0.9}));

    storeText("{}");
    EXPECT_EQ(loaded(), ScreenshotSettings{});
}

TEST(ScreenshotSettingsTest, QualityIsClampedOnReading)
{
    test::TempDefaults temp;
    // The range is 0.5 to 1.0: 0.2 and -7.5 rise to 0.5, 3 drops to 1.0, and 0.75 passes through.
    // Null counts as absent, so it gives 0.9 rather than a limit.
    const std::pair<const char*, double> cases[] = {
        {R"({"quality": 0.2})", 0.5}, {R"({"quality": 3})", 1.0},    {R"({"quality": 0.75})", 0.75},
        {R"({"quality": 1})", 1.0},   {R"({"quality": -7.5})", 0.5}, {R"({"quality": null})", 0.9},
    };
    for (const auto& [json, expected] : cases) {
        storeText(json);
        EXPECT_DOUBLE_EQ(loaded().quality, expected) << json;
    }
}

TEST(ScreenshotSettingsTest, AnUnreadableValueGivesTheWholeDefaultRecord)
{
    test::TempDefaults temp;
    // Where a row adds "showsCursor": true, that value differs from the default, so keeping the
    // readable part of a bad record would make the comparison fail.
    const char* cases[] = {
        R"({"mode": "Window", "showsCursor": true})",
        R"({"format": "jpg", "showsCursor": true})",
        R"({"copyToClipboard": 1, "showsCursor": true})",
        R"({"showsCursor": "yes"})",
        R"({"quality": "0.8", "showsCursor": true})",
        R"({"mode": 2, "showsCursor": true})",
        R"(["region"])",
        R"({"mode": "region")", // not JSON at all
    };
    for (const char* json : cases) {
        storeText(json);
        EXPECT_EQ(loaded(), ScreenshotSettings{}) << json;
        EXPECT_EQ(UserDefaults::standard().data(key), QByteArray(json)); // untouched
    }
}

// The quality as a stored file can hold it (text) and as a value can hold it: clamped into
// what the encoders take; a number that is not finite is no quality and reads as the default,
// and one too large for a double makes the file's record unreadable as a whole.
TEST(ScreenshotSettingsTest, QualityOfEveryRangeReadsAsANumberTheEncodersTake)
{
    test::TempDefaults temp;
    const std::pair<const char*, double> stored[] = {
        {"0", 0.5}, {"-1", 0.5}, {"1e9", 1.0}, {"-1e308", 0.5}, {"1e-300", 0.5},
    };
    for (const auto& [number, expected] : stored) {
        const std::string json = std::string(R"({"showsCursor": true, "quality": )") + number + "}";
        storeText(json.c_str());
        EXPECT_EQ(loaded(), (ScreenshotSettings{ScreenshotMode::region, ImageFormat::png, true, true, expected}))
            << json;
    }
    // 1e400 exceeds the largest double, about 1.8e308, so it is not clamped to 1.0 like 1e9. The
    // readable showsCursor is lost with it.
    storeText(R"({"showsCursor": true, "quality": 1e400})");
    EXPECT_EQ(loaded(), ScreenshotSettings{});

    // JSON text has no spelling for these values, so they are set on a JSON object in memory and
    // converted directly, without the store.
    for (const double notFinite : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()}) {
        Json j = Json::object();
        j["quality"] = notFinite;
        EXPECT_EQ(j.get<ScreenshotSettings>().quality, 0.9) << notFinite;
    }
}
