/*
 * Checks that SettingsStore writes a value as JSON bytes under a key of a UserDefaults store and
 * reads it back, and that no failure escapes in either direction. load() returns the caller's
 * default when the key holds no data or the bytes cannot be decoded; save() leaves the stored
 * value as it was when encoding fails. The sample records supply to_json and from_json, which the
 * JSON library finds through their namespace, and one of them throws on purpose. Log lines are
 * counted by a capture created before the call under test.
 */
#include "app/SettingsStore.h"
#include "support/TempDefaults.h"

#include <QSignalSpy>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <stdexcept>

using namespace vantrel;

namespace {

using ConsoleCapture = test::LogCapture;

} // namespace

namespace sample {

// A record in the shape the application's settings records take.
struct Settings {
    std::string name = "default";
    int count = 0;
    double ratio = 1.0;
    std::vector<double> steps;
    bool operator==(const Settings&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Settings& s)
{
    // ordered_json keeps insertion order, so the order here is the byte order that the compact
    // JSON test expects.
    j = nlohmann::ordered_json{{"name", s.name}, {"count", s.count}, {"ratio", s.ratio}, {"steps", s.steps}};
}

void from_json(const nlohmann::ordered_json& j, Settings& s)
{
    // at() throws when a field is missing and get_to() when its type does not fit; the tests with
    // undecodable data depend on both.
    j.at("name").get_to(s.name);
    j.at("count").get_to(s.count);
    j.at("ratio").get_to(s.ratio);
    j.at("steps").get_to(s.steps);
}

// A record whose coding fails outside the JSON library.
struct Fussy {
    // With no fields, any two values are equal, so a comparison shows only that load() returned
    // instead of throwing.
    bool operator==(const Fussy&) const = default;
};

void to_json(nlohmann::ordered_json&, const Fussy&)
{
    // std::runtime_error is not one of the JSON library's exceptions, so catching only those would
    // let it through.
    throw std::runtime_error("cannot encode Fussy");
}

void from_json(const nlohmann::ordered_json&, Fussy&)
{
    throw std::runtime_error("cannot decode Fussy");
}

} // namespace sample

namespace {

const QString kKey = QStringLiteral("recording.settings");

class SettingsStoreTest : public ::testing::Test {
protected:
    test::TempDefaults temp_;
    // Refers to the store owned by temp_, which therefore has to be declared first.
    UserDefaults& defaults_ = temp_.defaults();
    // Name, count and ratio differ from a default-constructed Settings, so returning Settings{} in
    // place of the given default would fail.
    const sample::Settings fallback_{"fallback", -1, 0.5, {}};
};

TEST_F(SettingsStoreTest, SavedRecordLoadsBackEqualAndIsStoredAsCompactJsonData)
{
    const sample::Settings value{"Màn hình 1", 3, 0.25, {1.5, 2.0}};
    SettingsStore::save(value, kKey, defaults_);

    // The accented letter stays as UTF-8 and is not escaped, and 2.0 keeps its fraction. The
    // ratios and steps are exact in binary, so they compare equal after the round trip.
    EXPECT_EQ(defaults_.data(kKey), QByteArray(R"({"name":"Màn hình 1","count":3,"ratio":0.25,"steps":[1.5,2.0]})"));
    EXPECT_EQ(SettingsStore::load(kKey, fallback_, defaults_), value);
    // And after a restart of the store.
    defaults_.flush();
    UserDefaults reopened(temp_.filePath());
    EXPECT_EQ(SettingsStore::load(kKey, fallback_, reopened), value);
}

TEST_F(SettingsStoreTest, NothingOrANonDataValueGivesTheDefaultSilently)
{
    // This text would decode into a valid record; it is passed over because it is stored as a
    // string and not as data.
    defaults_.set(QStringLiteral("k.string"), QStringLiteral(R"({"name":"x","count":1,"ratio":1,"steps":[]})"));
    defaults_.set(QStringLiteral("k.int"), qint64{4});
    defaults_.set(QStringLiteral("k.bool"), true);

    ConsoleCapture console;
    for (const char* key : {"k.absent", "k.string", "k.int", "k.bool"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(SettingsStore::load(QString::fromLatin1(key), fallback_, defaults_), fallback_);
    }
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join('\n').toStdString();
}

TEST_F(SettingsStoreTest, UndecodableDataGivesTheDefaultWithOneLineAndStaysStored)
{
    // The cut, non-JSON, empty and non-UTF-8 inputs fail while parsing. The other three are valid
    // JSON and fail in from_json, for instance when at("name") is called on an array.
    const QByteArray undecodable[] = {
        "{\"name\":",                                               // cut short
        "not json",                                                 // not JSON at all
        "",                                                         // empty
        "[1,2,3]",                                                  // wrong shape
        R"({"name":"x","count":1,"ratio":1})",                      // field missing
        R"({"name":"x","count":"one","ratio":1,"steps":[]})",       // field of another type
        "{\"name\":\"\xff\",\"count\":1,\"ratio\":1,\"steps\":[]}", // not UTF-8
    };
    for (const QByteArray& bytes : undecodable) {
        SCOPED_TRACE(bytes.toStdString());
        defaults_.set(kKey, bytes);
        // A new capture for each input, so the single line counted comes from this load alone.
        ConsoleCapture console;
        EXPECT_EQ(SettingsStore::load(kKey, fallback_, defaults_), fallback_);
        const QStringList lines = console.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[SettingsStore] không đọc được 'recording.settings': ")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" — dùng mặc định"))) << lines[0].toStdString();
        // Strictly longer than the fixed text around it, so some reason has to stand between the
        // colon and the dash.
        EXPECT_GT(lines[0].size(),
                  QStringLiteral("[SettingsStore] không đọc được 'recording.settings':  — dùng mặc định").size());
        EXPECT_EQ(defaults_.data(kKey), bytes);
    }
}

TEST_F(SettingsStoreTest, DecoderFailureOutsideTheJsonLibraryIsCaughtToo)
{
    // Valid JSON, so parsing succeeds and the failure comes from Fussy's own from_json.
    defaults_.set(kKey, QByteArray("{}"));
    ConsoleCapture console;
    EXPECT_EQ(SettingsStore::load(kKey, sample::Fussy{}, defaults_), sample::Fussy{});
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines()[0].contains(QStringLiteral("cannot decode Fussy")));
}

// The key is logged as data: a key holding format directives comes out verbatim.
TEST_F(SettingsStoreTest, LogLineTakesTheKeyAsPlainText)
{
    // %s and %n are printf directives and %1 is a QString::arg marker, so the key must not pass
    // through either as a format.
    const QString odd = QStringLiteral("odd.%s%n%1");
    defaults_.set(odd, QByteArray("nope"));
    ConsoleCapture console;
    (void)SettingsStore::load(odd, 0, defaults_);
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("[SettingsStore] không đọc được 'odd.%s%n%1': ")));
}

TEST_F(SettingsStoreTest, UnencodableValueIsLoggedAndThePreviousValueStays)
{
    const sample::Settings previous{"kept", 7, 0.75, {}};
    SettingsStore::save(previous, kKey, defaults_);
    const QByteArray stored = *defaults_.data(kKey);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The library's dump() throws on invalid UTF-8 but writes NaN and infinity as null, so the
    // last two rows need a check of their own. The infinity sits inside the array, so that check
    // has to reach nested values.
    const sample::Settings unencodable[] = {
        {"bad \xff utf-8", 1, 1.0, {}},
        {"nan ratio", 1, nan, {}},
        {"infinite step", 1, 1.0, {1.0, -inf}},
    };
    for (const auto& value : unencodable) {
        SCOPED_TRACE(value.name);
        QSignalSpy spy(&defaults_, &UserDefaults::changed);
        ConsoleCapture console;
        SettingsStore::save(value, kKey, defaults_);
        const QStringList lines = console.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[SettingsStore] không ghi được 'recording.settings': ")))
            << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("dùng mặc định")));
        EXPECT_EQ(defaults_.data(kKey), stored);
        // No write at all is expected, not even one that puts the same bytes back.
        EXPECT_EQ(spy.count(), 0);
    }
    EXPECT_EQ(SettingsStore::load(kKey, fallback_, defaults_), previous);
}

TEST_F(SettingsStoreTest, EncoderFailureOutsideTheJsonLibraryIsCaughtToo)
{
    ConsoleCapture console;
    SettingsStore::save(sample::Fussy{}, kKey, defaults_);
    // With nothing stored before, a failed save must not leave an empty entry behind.
    EXPECT_FALSE(defaults_.contains(kKey));
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_EQ(console.lines()[0],
              QStringLiteral("[SettingsStore] không ghi được 'recording.settings': cannot encode Fussy"));
}

TEST_F(SettingsStoreTest, PlainValuesRoundTripToo)
{
    SettingsStore::save(std::vector<std::string>{"a", "b"}, QStringLiteral("list"), defaults_);
    EXPECT_EQ(SettingsStore::load(QStringLiteral("list"), std::vector<std::string>{}, defaults_),
              (std::vector<std::string>{"a", "b"}));
    SettingsStore::save(42, QStringLiteral("number"), defaults_);
    // Even a bare number is stored as JSON text in data, not as the store's integer kind.
    EXPECT_EQ(defaults_.data(QStringLiteral("number")), QByteArray("42"));
    EXPECT_EQ(SettingsStore::load(QStringLiteral("number"), 0, defaults_), 42);
}

} // namespace
