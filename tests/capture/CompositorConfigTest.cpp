/*
 * Pins how the compositor settings are written to JSON and read back, and what a damaged or
 * partial record turns into. Reading has two outcomes: a missing key, a null, an unknown preset
 * name or an out-of-range number gives that field its default, while a wrong type or an unknown
 * webcam name throws for the whole record. The tests mostly build an expected config from the
 * defaults, change the fields concerned and compare whole objects, so a side effect on another
 * field also fails. The webcam enumerations and the conversion to the editor's backdrop are
 * checked alongside.
 */
#include "capture/CompositorConfig.h"

#include <limits>

#include <gtest/gtest.h>

using namespace vantrel;
using Json = nlohmann::ordered_json;

TEST(CompositorConfigTest, EncodesAllSeventeenKeysInOrderWithTheirDefaults)
{
    const Json expected = Json::parse(R"({
        "backgroundEnabled": true, "backgroundPreset": "midnight",
        "paddingFraction": 0.055, "cornerRadiusFraction": 0.02, "shadowOpacity": 0.55,
        "shadowBlurFraction": 0.022, "shadowDropFraction": 0.012,
        "cursorEnabled": true, "cursorMagnify": 1.4, "rippleEnabled": true,
        "cameraEnabled": false, "cameraSize": "medium", "cameraMarginFraction": 0.03,
        "cameraCorner": "bottomTrailing", "cameraShape": "circle", "cameraMirrored": true,
        "keystrokesEnabled": false})");
    const Json j = CompositorConfig{};
    // ordered_json keeps keys in insertion order, so the two dumps match only if the encoder
    // writes its keys in the sequence above.
    EXPECT_EQ(j.dump(), expected.dump()); // same keys, values and order
}

TEST(CompositorConfigTest, AnEmptyObjectDecodesToTheDefaults)
{
    EXPECT_EQ(Json::object().get<CompositorConfig>(), CompositorConfig{});
}

TEST(CompositorConfigTest, MissingAndNullKeysTakeTheirDefaults)
{
    // A null counts as absent: cursorMagnify reads as 1.4 here, and only cameraEnabled departs
    // from the defaults.
    const auto c = Json::parse(R"({"cameraEnabled": true, "cursorMagnify": null})").get<CompositorConfig>();
    CompositorConfig expected;
    expected.cameraEnabled = true;
    EXPECT_EQ(c, expected);
    EXPECT_EQ(c.cameraSize, WebcamSize::medium);
    EXPECT_EQ(c.cameraCorner, WebcamCorner::bottomTrailing);
    EXPECT_EQ(c.cameraShape, WebcamShape::circle);
    EXPECT_TRUE(c.cameraMirrored);
}

TEST(CompositorConfigTest, BackgroundPresetFallsBackToMidnight)
{
    struct Case {
        const char* stored;
        BackgroundPreset expected;
    };
    // An unknown name and one in the wrong case fall back, and so does "none", although
    // BackgroundPreset has a none value: it is not accepted from storage.
    for (const Case& c : {Case{"ocean", BackgroundPreset::ocean}, Case{"indigoNight", BackgroundPreset::indigoNight},
                          Case{"none", BackgroundPreset::midnight}, Case{"Ocean", BackgroundPreset::midnight},
                          Case{"aurora", BackgroundPreset::midnight}}) {
        Json j = Json::object();
        j["backgroundPreset"] = c.stored;
        EXPECT_EQ(j.get<CompositorConfig>().backgroundPreset, c.expected) << c.stored;
    }
}

TEST(CompositorConfigTest, AWrongTypeOrUnknownWebcamNameFailsTheWholeRecord)
{
    // One bad key is enough to throw. The preset is lenient only about unknown strings, so the
    // number 3 still fails; 1 is not taken for true, nor "1.4" for a number, and the record itself
    // must be an object.
    const char* bad[] = {
        R"({"cameraSize": "huge"})",   R"({"cameraShape": "Circle"})", R"({"cameraCorner": "bottomRight"})",
        R"({"cameraSize": 1})",        R"({"backgroundPreset": 3})",   R"({"cursorEnabled": 1})",
        R"({"cursorMagnify": "1.4"})", R"({"shadowOpacity": false})",  R"([])",
    };
    for (const char* text : bad)
        EXPECT_THROW(Json::parse(text).get<CompositorConfig>(), nlohmann::json::exception) << text;
}

TEST(CompositorConfigTest, RoundTripsEveryField)
{
    // Every field gets a value other than its default, so one that the encoder or decoder drops
    // shows up as a difference. The numbers must also stay inside their allowed ranges, or reading
    // would put the default back.
    CompositorConfig c;
    c.backgroundEnabled = false;
    c.backgroundPreset = BackgroundPreset::flamingo;
    c.paddingFraction = 0.1;
    c.cornerRadiusFraction = 0.04;
    c.shadowOpacity = 0.3;
    c.shadowBlurFraction = 0.05;
    c.shadowDropFraction = 0.0;
    c.cursorEnabled = false;
    c.cursorMagnify = 2.0;
    c.rippleEnabled = false;
    c.cameraEnabled = true;
    c.cameraSize = WebcamSize::large;
    c.cameraMarginFraction = 0.08;
    c.cameraCorner = WebcamCorner::topLeading;
    c.cameraShape = WebcamShape::roundedRect;
    c.cameraMirrored = false;
    c.keystrokesEnabled = true;
    EXPECT_EQ(Json(c).get<CompositorConfig>(), c);
    EXPECT_EQ(Json(CompositorConfig{}).get<CompositorConfig>(), CompositorConfig{});
}

TEST(WebcamEnumerationsTest, StoredNamesLabelsAndGeometry)
{
    EXPECT_EQ(rawValue(WebcamSize::small), "small");
    EXPECT_EQ(label(WebcamSize::large), "Large");
    EXPECT_DOUBLE_EQ(diameterFraction(WebcamSize::small), 0.15);
    EXPECT_DOUBLE_EQ(diameterFraction(WebcamSize::medium), 0.20);
    EXPECT_DOUBLE_EQ(diameterFraction(WebcamSize::large), 0.28);

    EXPECT_EQ(rawValue(WebcamShape::roundedRect), "roundedRect");
    EXPECT_EQ(label(WebcamShape::roundedRect), "Rounded rectangle");
    // A corner radius of half the side rounds a square into a circle; 0.0 leaves its corners
    // sharp.
    EXPECT_DOUBLE_EQ(cornerRadiusFraction(WebcamShape::circle), 0.5);
    EXPECT_DOUBLE_EQ(cornerRadiusFraction(WebcamShape::roundedRect), 0.18);
    EXPECT_DOUBLE_EQ(cornerRadiusFraction(WebcamShape::square), 0.0);

    // Rows follow the order of allWebcamCorners, which the loop below indexes in step. The labels
    // say left and right where the enumerators say leading and trailing.
    const std::pair<WebcamCorner, const char*> corners[] = {
        {WebcamCorner::bottomTrailing, "Bottom right"},
        {WebcamCorner::bottomLeading, "Bottom left"},
        {WebcamCorner::topTrailing, "Top right"},
        {WebcamCorner::topLeading, "Top left"},
    };
    ASSERT_EQ(allWebcamCorners.size(), std::size(corners));
    for (std::size_t i = 0; i < std::size(corners); ++i) {
        EXPECT_EQ(allWebcamCorners[i], corners[i].first);
        EXPECT_EQ(label(corners[i].first), QLatin1String(corners[i].second));
        EXPECT_EQ(fromRawValue<WebcamCorner>(rawValue(corners[i].first)), corners[i].first);
    }
}

// The editor's backdrop from the recorder's background section: its switch and preset only.
TEST(CompositorConfigTest, BackdropTakesOnlyTheSwitchAndThePreset)
{
    CompositorConfig config;
    config.backgroundEnabled = false;
    config.backgroundPreset = BackgroundPreset::none;
    config.paddingFraction = 0.2;
    config.shadowOpacity = 0.1;
    // expected keeps BackdropStyle's own defaults apart from the switch, so the padding and shadow
    // set above must not carry over, and a preset of none must come out as the default preset.
    BackdropStyle expected;
    expected.enabled = false;
    EXPECT_EQ(config.backdrop(), expected);

    config.backgroundEnabled = true;
    config.backgroundPreset = BackgroundPreset::linen;
    expected.enabled = true;
    expected.preset = BackgroundPreset::linen;
    EXPECT_EQ(config.backdrop(), expected);
}

// Each number is checked against what the recorder and the editor's backdrop can use; one
// outside its range, or not finite, reads as that field's default.
TEST(CompositorConfigTest, ANumberOutsideItsFieldsRangeReadsAsTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Field {
        const char* key;
        // The member pointer lets one loop both look up a field's default and set the expected
        // value, whichever field the row names.
        double CompositorConfig::*member;
        double low;
        double high;
    };
    // Both bounds are inclusive: low and high themselves must read back unchanged.
    const Field fields[] = {
        {"paddingFraction", &CompositorConfig::paddingFraction, 0.0, 0.25},
        {"cornerRadiusFraction", &CompositorConfig::cornerRadiusFraction, 0.0, 0.08},
        {"shadowOpacity", &CompositorConfig::shadowOpacity, 0.0, 1.0},
        {"shadowBlurFraction", &CompositorConfig::shadowBlurFraction, 0.0, 0.08},
        {"shadowDropFraction", &CompositorConfig::shadowDropFraction, 0.0, 1.0},
        {"cursorMagnify", &CompositorConfig::cursorMagnify, 0.5, 5.0},
        {"cameraMarginFraction", &CompositorConfig::cameraMarginFraction, 0.0, 0.3},
    };
    const CompositorConfig defaults;
    for (const Field& f : fields) {
        const double fallback = defaults.*f.member;
        struct Case {
            double stored;
            double used;
        };
        const Case cases[] = {
            {0.0, f.low == 0.0 ? 0.0 : fallback},
            {-1.0, fallback},
            {1e9, fallback},
            {nan, fallback},
            {inf, fallback},
            {-inf, fallback},
            {f.low, f.low},
            {f.high, f.high},
            {f.high * 1.01, fallback},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << f.key << " = " << c.stored);
            Json j = Json::object();
            // The number goes into the Json value directly, because JSON text cannot hold NaN or
            // infinity; dumping would turn them into null.
            j[f.key] = c.stored;
            const CompositorConfig read = j.get<CompositorConfig>();
            CompositorConfig expected;
            expected.*f.member = c.used;
            EXPECT_EQ(read, expected);
        }
    }
}
