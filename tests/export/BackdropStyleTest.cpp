// The editor's backdrop: its stored form in both generations, clamping, where the picture sits
// in the canvas, and the file date that once marked recordings with a drawn-in background.
#include "export/BackdropStyle.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

// NaN is unequal even to itself, so it stands only in the inputs below and never in an expected
// value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The comparison is on the dumped text, and ordered_json keeps the keys in the order they were
// written. A moved key or a number spelled another way therefore fails here, even if it would
// still read back the same.
TEST(BackdropStyle, TheDefaultIsStoredWithItsVersionFirst)
{
    EXPECT_EQ(Json(BackdropStyle::defaultStyle()).dump(),
              R"({"version":1,"enabled":true,"preset":"midnight","paddingFraction":0.02,)"
              R"("cornerRadiusFraction":0.02,"shadowEnabled":true,"shadowOpacity":0.55,)"
              R"("shadowBlurFraction":0.022,"shadowDropFraction":0.012})");
}

// Written as it stands (no clamping), read back the same.
TEST(BackdropStyle, EveryFieldRoundTrips)
{
    // Each of the eight fields differs from its default, so one left out in writing or reading
    // would come back as the default and break the equality. The padding of 0.4 also lies above
    // the 0.25 that sanitized() allows, which shows clamping on either side.
    const BackdropStyle style{false, BackgroundPreset::peach, 0.4, 0.01, false, 0.3, 0.05, 7.5};
    EXPECT_EQ(Json(style).get<BackdropStyle>(), style);
}

// Builds an expected style by changing a default-constructed one in place, so a case names only
// the fields it is about. The callable has to take its argument by reference: one that took a copy
// would leave the returned style at the default.
BackdropStyle with(auto change)
{
    BackdropStyle style;
    change(style);
    return style;
}

// One stored record and the style it must decode to. The name also becomes the end of the
// GoogleTest test name, so it may hold only letters, digits and underscores and must be unique
// within the suite.
struct DecodeCase {
    const char* name;
    const char* json;
    BackdropStyle expected;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside the
// type. Without it, a failure would describe the parameter in GoogleTest's generic form instead of
// by its case name.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackdropStyleDecoding : public testing::TestWithParam<DecodeCase> {};

// Parsing and conversion are both part of the check. A key that is absent or null leaves the
// default in place, which is why so many cases expect a plain {}.
TEST_P(BackdropStyleDecoding, StartsFromTheDefault)
{
    EXPECT_EQ(Json::parse(GetParam().json).get<BackdropStyle>(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BackdropStyleDecoding,
    testing::Values(
        // An older build kept only the switch and the preset: the rest is not read.
        DecodeCase{"versionlessKeepsOnlySwitchAndPreset",
                   R"({"enabled": false, "preset": "ocean", "paddingFraction": 0.1, "shadowOpacity": "loud"})",
                   with([](BackdropStyle& s) {
                       // Only these two are taken over. The padding of 0.1 is dropped, and the
                       // text "loud" does no harm as an opacity because it is never looked at;
                       // with a version present, an opacity given as text throws, as the next test
                       // shows.
                       s.enabled = false;
                       s.preset = BackgroundPreset::ocean;
                   })},
        DecodeCase{"versionlessEmpty", "{}", {}}, DecodeCase{"anyVersionIsTheCurrentForm", R"({"version": 7})", {}},
        DecodeCase{"storedNoneReadsAsMidnight", R"({"version": 1, "preset": "none"})", {}},
        DecodeCase{"versionlessNoneReadsAsMidnight", R"({"preset": "none", "enabled": true})", {}},
        DecodeCase{"unknownPresetReadsAsMidnight", R"({"version": 1, "preset": "aurora", "shadowEnabled": false})",
                   with([](BackdropStyle& s) { s.shadowEnabled = false; })},
        DecodeCase{"versionlessUnknownPreset", R"({"preset": "aurora"})", {}},
        DecodeCase{"nullIsAbsent", R"({"version": 1, "enabled": null, "preset": null, "shadowOpacity": null})", {}},
        DecodeCase{"nullVersionIsAnOlderRecord", R"({"version": null, "paddingFraction": 0.2})", {}},
        DecodeCase{"numbersAreNotClamped",
                   R"({"version": 1, "paddingFraction": 0.4, "cornerRadiusFraction": -1, "shadowDropFraction": 5})",
                   with([](BackdropStyle& s) {
                       // Out-of-range numbers survive decoding, so code that draws from a decoded
                       // style has to clamp it first. Through sanitized() the padding would become
                       // 0.25 and the radius 0, while the drop of 5 would stay.
                       s.paddingFraction = 0.4;
                       s.cornerRadiusFraction = -1;
                       s.shadowDropFraction = 5;
                   })},
        DecodeCase{"otherKeysAreIgnored", R"({"version": 1, "preset": "grape", "tint": [1, 2]})",
                   with([](BackdropStyle& s) { s.preset = BackgroundPreset::grape; })}),
    [](const auto& info) { return std::string(info.param.name); });

// A key of the wrong JSON type fails the whole record; its reader then falls back.
TEST(BackdropStyle, AWrongTypeFailsTheWholeRecord)
{
    // The types are strict: 1 and 0 do not pass for booleans, nor 1.5 or "1" for a version. The
    // two keys read from a versionless record are checked as well, and a top level that is no
    // object fails too.
    for (const char* json : {R"({"version": "1"})", R"({"version": 1.5})", R"({"version": 1, "enabled": 1})",
                             R"({"preset": 5})", R"({"enabled": "yes"})", R"({"version": 1, "shadowOpacity": "0.5"})",
                             R"({"version": 1, "shadowEnabled": 0})", R"([1])", R"("midnight")"}) {
        // The texts are all valid JSON, so the exception comes from the conversion and not from
        // parse().
        EXPECT_THROW(Json::parse(json).get<BackdropStyle>(), nlohmann::json::exception) << json;
    }
}

// A style before and after sanitized(). Both are filled by position: switch, preset, padding,
// corner radius, shadow switch, opacity, blur, drop.
struct SanitizeCase {
    const char* name;
    BackdropStyle in;
    BackdropStyle out;
};

void PrintTo(const SanitizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackdropStyleSanitizing : public testing::TestWithParam<SanitizeCase> {};

// sanitized() is called on a const parameter and its result is compared, so it hands back a
// corrected style and leaves the one it was called on alone.
TEST_P(BackdropStyleSanitizing, ClampsEachField)
{
    EXPECT_EQ(GetParam().in.sanitized(), GetParam().out);
}

// In eachToItsRange the padding 0.4 falls to 0.25, the radius -1 rises to 0, the NaN opacity
// becomes 0 and the blur 0.5 falls to 0.08, while the drop of 5 is kept. An infinity becomes 0 and
// not the upper limit, so non-finite values must be caught before any clamping to a maximum. The
// preset none is replaced by midnight, and both switches pass through as they are.
INSTANTIATE_TEST_SUITE_P(
    Fields, BackdropStyleSanitizing,
    testing::Values(SanitizeCase{"theDefaultStays", {}, {}},
                    SanitizeCase{"eachToItsRange",
                                 {true, BackgroundPreset::sunset, 0.4, -1, true, nan, 0.5, 5},
                                 {true, BackgroundPreset::sunset, 0.25, 0, true, 0, 0.08, 5}},
                    // The drop has no upper bound.
                    SanitizeCase{"aLongDropStays",
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, 1e6},
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, 1e6}},
                    SanitizeCase{"aNegativeDropIsNone",
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, -0.1},
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, 0}},
                    SanitizeCase{"aDropThatIsNoNumberIsNone",
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, nan},
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, 0}},
                    SanitizeCase{"anInfiniteDropIsNone",
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, inf},
                                 {true, BackgroundPreset::midnight, 0.02, 0.02, true, 0.55, 0.022, 0}},
                    SanitizeCase{"infinitiesBecomeZero",
                                 {false, BackgroundPreset::none, inf, -inf, false, inf, -inf, 0.012},
                                 {false, BackgroundPreset::midnight, 0, 0, false, 0, 0, 0.012}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares side by side with a small tolerance, since fractions such as 0.02 have no exact binary
// form. A failure then also tells which side is off.
void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// The margin is a fraction of each side on its own, so the picture keeps the canvas's aspect. By
// default 0.02 × 1920 = 38.4 and 0.02 × 1080 = 21.6, which leaves 1920 - 76.8 = 1843.2 by 1080 -
// 43.2 = 1036.8.
TEST(BackdropStyle, ThePictureSitsInsideTheMargin)
{
    struct Case {
        const char* name;
        BackdropStyle style;
        QSizeF canvas;
        QRectF expected;
    };
    // The padding is still 0.02 here; the switch alone makes the picture fill the canvas.
    const BackdropStyle off = with([](BackdropStyle& s) { s.enabled = false; });
    // contentRect() limits the padding itself: 0.4 gives the same rectangle as 0.25, with 480 on
    // each side and 960 between, and NaN gives no margin. A canvas with a side of zero or less
    // comes back whole, even with its width of -10.
    const Case cases[] = {
        {"default", {}, {1920, 1080}, {38.4, 21.6, 1843.2, 1036.8}},
        {"widest margin", with([](BackdropStyle& s) { s.paddingFraction = 0.25; }), {1920, 1080}, {480, 270, 960, 540}},
        {"margin clamped", with([](BackdropStyle& s) { s.paddingFraction = 0.4; }), {1920, 1080}, {480, 270, 960, 540}},
        {"margin not a number",
         with([](BackdropStyle& s) { s.paddingFraction = nan; }),
         {1920, 1080},
         {0, 0, 1920, 1080}},
        {"switched off", off, {1920, 1080}, {0, 0, 1920, 1080}},
        {"empty canvas", {}, {0, 0}, {0, 0, 0, 0}},
        {"negative width", {}, {-10, 100}, {0, 0, -10, 100}},
        {"portrait", with([](BackdropStyle& s) { s.paddingFraction = 0.1; }), {1080, 1920}, {108, 192, 864, 1536}},
    };
    for (const Case& c : cases) {
        // The checks sit in expectRect(), so without this trace a failure would point there and
        // not say which case it belongs to.
        SCOPED_TRACE(c.name);
        expectRect(c.style.contentRect(c.canvas), c.expected);
    }
    // The older margin is fixed and needs no style: 0.055 of each side, so 55 and 27.5, leaving
    // 1000 - 110 = 890 by 500 - 55 = 445.
    expectRect(BackdropStyle::legacyBakedContentRect({1000, 500}), {55, 27.5, 890, 445});
    // With one side empty no margin is taken from the other either, so the height stays 500 and
    // not 445.
    expectRect(BackdropStyle::legacyBakedContentRect({0, 500}), {0, 0, 0, 500});
}

// No build of ours drew a background into a recording, so the cutoff lies before every date:
// not one, however old, marks a file as such a recording.
TEST(BackdropStyle, NoDateIsBeforeTheBakedBackdropCutoff)
{
    // The list runs back to one millisecond above the smallest qint64 count, so a cutoff put at
    // any ordinary date, however early, would fail.
    const QDateTime dates[] = {
        QDateTime(QDate(2026, 9, 11), QTime(23, 59, 59), QTimeZone::utc()),
        QDateTime(QDate(2026, 9, 12), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(-4713, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() + 1, QTimeZone::utc()),
    };
    for (const QDateTime& date : dates) {
        // The bare comparison and the helper are checked side by side, so that the constant and
        // the function built around it cannot drift apart.
        EXPECT_FALSE(date < BackdropStyle::bakedBackdropCutoff()) << date.toMSecsSinceEpoch();
        EXPECT_FALSE(BackdropStyle::predatesBakedBackdropCutoff(date)) << date.toMSecsSinceEpoch();
    }
    // A missing date and a default-constructed, hence invalid, one both answer false: a file whose
    // date is unknown is not taken for a marked recording.
    EXPECT_FALSE(BackdropStyle::predatesBakedBackdropCutoff(std::nullopt));
    EXPECT_FALSE(BackdropStyle::predatesBakedBackdropCutoff(QDateTime()));
}

} // namespace
} // namespace vantrel
