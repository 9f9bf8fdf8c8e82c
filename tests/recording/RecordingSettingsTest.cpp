/*
 * Checks how a RecordingSettings value turns into JSON and back, and how stored records that are
 * damaged or out of range are read. Most tests start from one fully populated value, change its
 * JSON form, and compare the decoded result with an expected value built from the same helper.
 * Some convert directly with nlohmann's get, while others go through the shared UserDefaults and
 * SettingsStore::load, with a TempDefaults created before the first access. Three outcomes are
 * kept apart: a malformed field discards the whole record, certain out-of-range numbers fall back
 * to that field's default, and an unusable region is dropped alone.
 */
#include "recording/settings/RecordingSettings.h"

#include "app/SettingsStore.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace vantrel;
using Json = nlohmann::ordered_json;

namespace {

// Shared by store() and the save and load calls, so a record written by hand is the one the loader
// finds.
const QString key = QStringLiteral("recording.settings");

// Gives all five optionals a value, so a field lost in conversion shows up as an inequality.
// Expected values elsewhere are built from this too, so changing a value here moves both sides of
// those comparisons.
RecordingSettings everyFieldSet()
{
    RecordingSettings s;
    s.zoom.zoomFactor = 2.0;
    s.compositor.cameraEnabled = true;
    s.compositor.backgroundPreset = BackgroundPreset::ocean;
    s.audioSource = AudioSource::both;
    s.captureMode = CaptureMode::region;
    // The largest value that fits in 32 bits; the decoding cases use the next one, 4294967296, as
    // an id that must be refused.
    s.displayID = 4294967295u;
    // Both fractions are exact in binary, so the rect can be compared with plain equality after a
    // trip through JSON text.
    s.regionRect = QRectF(-120.5, 40, 800.25, 600);
    s.windowID = 0x2c00007;
    s.cameraDeviceID = QStringLiteral("/dev/video0");
    s.microphoneDeviceID = QString::fromUtf8("alsa_input.usb-Bl\u00E5_Yeti");
    return s;
}

// A complete stored record as the recorder writes it, for the decoding cases to spoil.
Json storedRecord()
{
    return Json(everyFieldSet());
}

// Writes the JSON text straight to the defaults instead of using SettingsStore::save, which takes
// a settings value and so could not be handed a spoiled record. Create a TempDefaults before
// calling it, as the tests here do.
void store(const Json& j)
{
    UserDefaults::standard().set(key, QByteArray::fromStdString(j.dump()));
}

} // namespace

TEST(RecordingSettingsTest, DefaultsAreSystemAudioDisplayModeAndNoIds)
{
    const RecordingSettings s;
    EXPECT_EQ(s.zoom, ZoomConfig{});
    EXPECT_EQ(s.compositor, CompositorConfig{});
    EXPECT_EQ(s.audioSource, AudioSource::system);
    EXPECT_EQ(s.captureMode, CaptureMode::display);
    EXPECT_EQ(s.displayID, std::nullopt);
    EXPECT_EQ(s.regionRect, std::nullopt);
    EXPECT_EQ(s.windowID, std::nullopt);
    EXPECT_EQ(s.cameraDeviceID, std::nullopt);
    EXPECT_EQ(s.microphoneDeviceID, std::nullopt);
}

TEST(RecordingSettingsTest, DefaultsWriteOnlyTheRequiredKeys)
{
    const Json j = RecordingSettings{};
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    // ordered_json keeps insertion order, so this checks the order of the keys as well as their
    // names. It also shows that unset optionals are left out, not written as null.
    EXPECT_EQ(keys, (std::vector<std::string>{"zoom", "compositor", "audioSource", "captureMode"}));
    EXPECT_EQ(j["audioSource"], "system");
    EXPECT_EQ(j["captureMode"], "display");
    EXPECT_EQ(j["zoom"], Json(ZoomConfig{}));
    EXPECT_EQ(j["compositor"], Json(CompositorConfig{}));
}

TEST(RecordingSettingsTest, OptionalFieldsUseTheirNamesAndTheRectIsTwoNestedPairs)
{
    const Json j = everyFieldSet();
    EXPECT_EQ(j["displayID"], 4294967295u);
    // The first pair is the origin and the second is the size, not the opposite corner.
    EXPECT_EQ(j["regionRect"], Json::parse("[[-120.5, 40.0], [800.25, 600.0]]"));
    EXPECT_EQ(j["windowID"], 0x2c00007);
    EXPECT_EQ(j["cameraDeviceID"], "/dev/video0");
    EXPECT_EQ(j["microphoneDeviceID"], "alsa_input.usb-Bl\u00E5_Yeti");
    EXPECT_EQ(j["audioSource"], "both");
    EXPECT_EQ(j["captureMode"], "region");
}

TEST(RecordingSettingsTest, SaveThenLoadThroughTheSettingsStore)
{
    test::TempDefaults temp;
    SettingsStore::save(everyFieldSet(), key, UserDefaults::standard());
    // The fallback passed to load differs from the saved value, so a failed read cannot pass as a
    // successful one.
    EXPECT_EQ(SettingsStore::load(key, RecordingSettings{}, UserDefaults::standard()), everyFieldSet());

    // And a record with nothing optional.
    RecordingSettings plain;
    // Differs from the default audio source, again so that a fallback would be noticed. Saving
    // under the same key also shows that no optional survives from the fuller record before it.
    plain.audioSource = AudioSource::none;
    SettingsStore::save(plain, key, UserDefaults::standard());
    EXPECT_EQ(SettingsStore::load(key, RecordingSettings{}, UserDefaults::standard()), plain);
}

TEST(RecordingSettingsTest, NullOptionalsCountAsAbsentAndOtherKeysAreIgnored)
{
    Json j = storedRecord();
    // Assigning nullptr keeps the key with a null value, which is a different input from a key
    // that is missing.
    for (const char* optional : {"displayID", "regionRect", "windowID", "cameraDeviceID", "microphoneDeviceID"})
        j[optional] = nullptr;
    j["futureSetting"] = Json::object({{"x", 1}});
    const auto s = j.get<RecordingSettings>();
    RecordingSettings expected = everyFieldSet();
    expected.displayID.reset();
    expected.regionRect.reset();
    expected.windowID.reset();
    expected.cameraDeviceID.reset();
    expected.microphoneDeviceID.reset();
    EXPECT_EQ(s, expected);
}

TEST(RecordingSettingsTest, WholeNumbersAreAcceptedWhereNumbersAreStored)
{
    Json j = storedRecord();
    // These parse as JSON integers, not doubles, so the reader has to accept both number kinds for
    // a coordinate.
    j["regionRect"] = Json::parse("[[0, 0], [1920, 1080]]");
    j["displayID"] = 5.0; // a whole number written as a double
    const auto s = j.get<RecordingSettings>();
    EXPECT_EQ(s.regionRect, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(s.displayID, 5u);
}

// Reading is all or nothing: any one of these makes the whole stored record unusable, so
// the recorder falls back to every default (the stored zoom and compositor included).
TEST(RecordingSettingsTest, AnyBadFieldFallsBackToTheWholeDefaultRecord)
{
    struct Case {
        const char* what;
        std::function<void(Json&)> spoil;
    };
    // Each entry spoils one thing in an otherwise valid record, so a fallback can be traced to
    // that defect. The id cases catch silent narrowing: in 32 bits, -1 would wrap to 4294967295,
    // the very id the valid record holds, and 4294967296 would wrap to 0.
    const Case cases[] = {
        {"unknown capture mode", [](Json& j) { j["captureMode"] = "fullScreen"; }},
        {"capture mode in other case", [](Json& j) { j["captureMode"] = "Display"; }},
        {"unknown audio source", [](Json& j) { j["audioSource"] = "mic"; }},
        {"display id as a string", [](Json& j) { j["displayID"] = "69733248"; }},
        {"negative display id", [](Json& j) { j["displayID"] = -1; }},
        {"display id beyond 32 bits", [](Json& j) { j["displayID"] = 4294967296LL; }},
        {"fractional window id", [](Json& j) { j["windowID"] = 7.5; }},
        {"camera id as a number", [](Json& j) { j["cameraDeviceID"] = 3; }},
        {"microphone id as a Boolean", [](Json& j) { j["microphoneDeviceID"] = false; }},
        {"rect as an object", [](Json& j) { j["regionRect"] = Json::parse(R"({"x":1})"); }},
        {"rect with one pair", [](Json& j) { j["regionRect"] = Json::parse("[[1, 2]]"); }},
        {"rect with a short pair", [](Json& j) { j["regionRect"] = Json::parse("[[1], [2, 3]]"); }},
        {"rect with a string", [](Json& j) { j["regionRect"] = Json::parse(R"([[1, "2"], [3, 4]])"); }},
        {"missing zoom", [](Json& j) { j.erase("zoom"); }},
        {"missing compositor", [](Json& j) { j.erase("compositor"); }},
        {"missing audio source", [](Json& j) { j.erase("audioSource"); }},
        {"missing capture mode", [](Json& j) { j.erase("captureMode"); }},
        {"null capture mode", [](Json& j) { j["captureMode"] = nullptr; }},
        {"zoom without panOmega", [](Json& j) { j["zoom"].erase("panOmega"); }},
        {"unknown webcam size", [](Json& j) { j["compositor"]["cameraSize"] = "huge"; }},
        {"not an object",
         [](Json& j) {
             // Replaces the root through the reference, so the stored text is valid JSON of the
             // wrong kind.
             j = Json::array({1, 2});
         }},
    };
    test::TempDefaults temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one defect does not carry over into the next.
        Json j = storedRecord();
        c.spoil(j);
        store(j);
        // Read before load runs, so the later comparison shows that a failed read neither rewrites
        // nor removes the stored bytes. The dereference relies on store() having just set the key.
        const QByteArray before = *UserDefaults::standard().data(key);
        EXPECT_EQ(SettingsStore::load(key, RecordingSettings{}, UserDefaults::standard()), RecordingSettings{});
        EXPECT_EQ(UserDefaults::standard().data(key), before); // left as it is
    }
}

// The record a user's defaults file really holds is text: a number out of range in the zoom
// or compositor settings reads as that field's default and the rest of the record stays;
// a number too large for a double fails the parse, and the whole record is the default.
TEST(RecordingSettingsTest, StoredNumbersOutOfRangeReadAsTheirDefaults)
{
    test::TempDefaults temp;
    // Edits the dumped text because a number such as 1e400 has no finite double to put in a Json
    // value. It finds the member, then the field after it, and replaces what lies between the
    // colon and the next comma or closing brace. For panOmega the needle is 11 characters long, so
    // the number starts at at + 11. This needs dump()'s compact form, with no space after the
    // colon, and a field that exists in that member and holds a plain number.
    const auto stored = [](const std::string& member, const char* field, const char* number) {
        std::string text = storedRecord().dump();
        const std::string needle = "\"" + std::string(field) + "\":";
        const std::size_t section = text.find("\"" + member + "\":");
        const std::size_t at = text.find(needle, section);
        const std::size_t end = text.find_first_of(",}", at);
        text.replace(at + needle.size(), end - at - needle.size(), number);
        UserDefaults::standard().set(key, QByteArray::fromStdString(text));
        return SettingsStore::load(key, RecordingSettings{}, UserDefaults::standard());
    };

    RecordingSettings expected = everyFieldSet();
    expected.zoom.panOmega = 8.0;
    EXPECT_EQ(stored("zoom", "panOmega", "1e9"), expected);
    EXPECT_EQ(stored("zoom", "panOmega", "1000"), expected);
    EXPECT_EQ(stored("zoom", "panOmega", "-1"), expected);
    // Zero counts as out of range too, not just negative values.
    EXPECT_EQ(stored("zoom", "panOmega", "0"), expected);
    expected = everyFieldSet();
    expected.compositor.cursorMagnify = 1.4;
    EXPECT_EQ(stored("compositor", "cursorMagnify", "1e9"), expected);
    // The largest double is about 1.8e308, so this fails while parsing, before any field can be
    // given its own default. 1e9 above parses normally and is judged by the field's range.
    EXPECT_EQ(stored("zoom", "panOmega", "1e400"), RecordingSettings{});
}

// A region that is no place on an X screen is forgotten, as if none had been chosen; the
// rest of the record stays.
TEST(RecordingSettingsTest, ARegionOutsideTheScreenSpaceReadsAsNone)
{
    // JSON text has no form for NaN or infinity, and dump() would write them as null. That is why
    // this test decodes Json values in memory and does not go through the store.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Json rect;
        std::optional<QRectF> used;
    };
    // All of these have the right shape, two pairs of numbers, so a bad one costs the region
    // alone; a wrong shape would reject the record. The "largest" case shows that -32768 for the
    // corner and 32767 for the size are still accepted, while a width or height of zero or less is
    // not.
    const Case cases[] = {
        {"ordinary", Json::parse("[[-120.5, 40], [800.25, 600]]"), QRectF(-120.5, 40, 800.25, 600)},
        {"largest", Json::parse("[[-32768, -32768], [32767, 32767]]"), QRectF(-32768, -32768, 32767, 32767)},
        {"zero size", Json::parse("[[0, 0], [0, 0]]"), std::nullopt},
        {"negative size", Json::parse("[[10, 10], [-1, 50]]"), std::nullopt},
        {"all minus one", Json::parse("[[-1, -1], [-1, -1]]"), std::nullopt},
        {"huge corner", Json::parse("[[1e9, 0], [100, 100]]"), std::nullopt},
        {"huge size", Json::parse("[[0, 0], [1e9, 1e9]]"), std::nullopt},
        {"not a number", Json::array({Json::array({nan, 0.0}), Json::array({100.0, 100.0})}), std::nullopt},
        {"infinite width", Json::array({Json::array({0.0, 0.0}), Json::array({inf, 100.0})}), std::nullopt},
        {"minus infinity", Json::array({Json::array({0.0, -inf}), Json::array({100.0, 100.0})}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json j = storedRecord();
        j["regionRect"] = c.rect;
        RecordingSettings expected = everyFieldSet();
        expected.regionRect = c.used;
        // get() would throw on a rejected record, so this also checks that an unusable region is
        // not treated as a decoding error.
        EXPECT_EQ(j.get<RecordingSettings>(), expected);
    }
}
