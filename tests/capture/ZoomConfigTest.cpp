/*
 * Checks the conversion of the zoom settings to JSON and back. Encoding must give six named keys
 * in a fixed order. Decoding has two kinds of failure: a missing key or a value that is not a
 * number throws, while a number outside its field's range is replaced by that field's default and
 * leaves the other fields alone. Most tests start from one hand-written record of the defaults and
 * alter a single key.
 */
#include "capture/ZoomConfig.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace vantrel;
using Json = nlohmann::ordered_json;

namespace {

// Spelled out as text, not encoded from ZoomConfig, so a renamed key or a changed default shows up
// as a mismatch.
Json storedDefaults()
{
    return Json::parse(R"({"zoomFactor":1.5,"inactivityTimeout":1.0,"moveThreshold":0.015,
                           "centerDeadzone":0.02,"zoomOmega":6.5,"panOmega":8.0})");
}

} // namespace

TEST(ZoomConfigTest, EncodesTheSixFieldsUnderTheirNamesInOrder)
{
    const Json j = ZoomConfig{};
    EXPECT_EQ(j, storedDefaults());
    // ordered_json keeps keys in insertion order, where plain json would sort them, so this list
    // shows the order in which the encoder wrote them.
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zoomFactor", "inactivityTimeout", "moveThreshold", "centerDeadzone",
                                              "zoomOmega", "panOmega"}));
}

TEST(ZoomConfigTest, RoundTripsChangedValues)
{
    // All six values differ from each other and from the defaults, so swapped or dropped fields
    // are noticed. Each must also lie within its field's range, or reading would put the default
    // in its place.
    const ZoomConfig changed{2.25, 3.0, 0.001, 0.5, 12.0, 0.75};
    EXPECT_EQ(Json(changed).get<ZoomConfig>(), changed);
    EXPECT_EQ(storedDefaults().get<ZoomConfig>(), ZoomConfig{});
}

TEST(ZoomConfigTest, WholeNumbersReadAsNumbers)
{
    Json j = storedDefaults();
    // Stores a JSON integer, a different value type from the 1.5 it replaces; the reader has to
    // accept both.
    j["zoomFactor"] = 2;
    EXPECT_EQ(j.get<ZoomConfig>().zoomFactor, 2.0);
}

TEST(ZoomConfigTest, EveryKeyIsRequiredAndMustBeANumber)
{
    for (const char* key :
         {"zoomFactor", "inactivityTimeout", "moveThreshold", "centerDeadzone", "zoomOmega", "panOmega"}) {
        SCOPED_TRACE(key);
        Json missing = storedDefaults();
        missing.erase(key);
        EXPECT_THROW(missing.get<ZoomConfig>(), nlohmann::json::exception);

        // None of these is converted: an explicit null does not count as a default, the text "1.5"
        // is not parsed, and a number wrapped in an array is not unwrapped.
        for (const Json& wrong : {Json(nullptr), Json(true), Json("1.5"), Json::array({1.5})}) {
            Json j = storedDefaults();
            j[key] = wrong;
            EXPECT_THROW(j.get<ZoomConfig>(), nlohmann::json::exception) << wrong.dump();
        }
    }
    // A record that is not an object is refused as well.
    EXPECT_THROW(Json::array().get<ZoomConfig>(), nlohmann::json::exception);
}

// Each number is checked against what the zoom engine can work with; one outside its field's
// range reads as that field's default. The stored "panOmega" of 1000 and more made the pan
// spring diverge and crashed every recording a few seconds after the first click.
TEST(ZoomConfigTest, ANumberOutsideItsFieldsRangeReadsAsTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        // A pointer to member lets one table drive all the fields, pairing each key with the field
        // it must reach.
        double ZoomConfig::*field;
        double stored;
        double used;
    };
    // The accepted edges are inclusive: zoomFactor takes 1.0 and 8.0 but not 8.5, and both omegas
    // take 24.0, with 25.0 refused for zoomOmega. Zero is valid for the timeout, the threshold and
    // the deadzone, but not for zoomFactor or either omega.
    const Case cases[] = {
        {"zoomFactor", &ZoomConfig::zoomFactor, 0.0, 1.5},
        {"zoomFactor", &ZoomConfig::zoomFactor, -1.0, 1.5},
        {"zoomFactor", &ZoomConfig::zoomFactor, 1e9, 1.5},
        {"zoomFactor", &ZoomConfig::zoomFactor, nan, 1.5},
        {"zoomFactor", &ZoomConfig::zoomFactor, inf, 1.5},
        {"zoomFactor", &ZoomConfig::zoomFactor, 1.0, 1.0},
        {"zoomFactor", &ZoomConfig::zoomFactor, 8.0, 8.0},
        {"zoomFactor", &ZoomConfig::zoomFactor, 8.5, 1.5},
        {"inactivityTimeout", &ZoomConfig::inactivityTimeout, 0.0, 0.0},
        {"inactivityTimeout", &ZoomConfig::inactivityTimeout, -1.0, 1.0},
        {"inactivityTimeout", &ZoomConfig::inactivityTimeout, 1e9, 1.0},
        {"inactivityTimeout", &ZoomConfig::inactivityTimeout, nan, 1.0},
        {"inactivityTimeout", &ZoomConfig::inactivityTimeout, inf, 1.0},
        {"inactivityTimeout", &ZoomConfig::inactivityTimeout, 3600.0, 3600.0},
        {"moveThreshold", &ZoomConfig::moveThreshold, 0.0, 0.0},
        {"moveThreshold", &ZoomConfig::moveThreshold, -1.0, 0.015},
        {"moveThreshold", &ZoomConfig::moveThreshold, 1e9, 0.015},
        {"moveThreshold", &ZoomConfig::moveThreshold, nan, 0.015},
        {"moveThreshold", &ZoomConfig::moveThreshold, -inf, 0.015},
        {"moveThreshold", &ZoomConfig::moveThreshold, 1.0, 1.0},
        {"centerDeadzone", &ZoomConfig::centerDeadzone, 0.0, 0.0},
        {"centerDeadzone", &ZoomConfig::centerDeadzone, -1.0, 0.02},
        {"centerDeadzone", &ZoomConfig::centerDeadzone, 1e9, 0.02},
        {"centerDeadzone", &ZoomConfig::centerDeadzone, nan, 0.02},
        {"centerDeadzone", &ZoomConfig::centerDeadzone, inf, 0.02},
        {"zoomOmega", &ZoomConfig::zoomOmega, 0.0, 6.5},
        {"zoomOmega", &ZoomConfig::zoomOmega, -1.0, 6.5},
        {"zoomOmega", &ZoomConfig::zoomOmega, 1e9, 6.5},
        {"zoomOmega", &ZoomConfig::zoomOmega, nan, 6.5},
        {"zoomOmega", &ZoomConfig::zoomOmega, inf, 6.5},
        {"zoomOmega", &ZoomConfig::zoomOmega, 24.0, 24.0},
        {"zoomOmega", &ZoomConfig::zoomOmega, 25.0, 6.5},
        {"panOmega", &ZoomConfig::panOmega, 0.0, 8.0},
        {"panOmega", &ZoomConfig::panOmega, -1.0, 8.0},
        {"panOmega", &ZoomConfig::panOmega, 1e9, 8.0},
        {"panOmega", &ZoomConfig::panOmega, nan, 8.0},
        {"panOmega", &ZoomConfig::panOmega, inf, 8.0},
        {"panOmega", &ZoomConfig::panOmega, 1000.0, 8.0},
        {"panOmega", &ZoomConfig::panOmega, 0.1, 0.1},
        {"panOmega", &ZoomConfig::panOmega, 24.0, 24.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.stored);
        Json j = storedDefaults();
        // Assigned in memory, without passing through text, which is how NaN and infinity reach
        // the reader here.
        j[c.key] = c.stored;
        ZoomConfig expected;
        // The whole struct is compared, so a bad value must not disturb its neighbours. With
        // panOmega stored as 1000.0, expected is simply the default configuration.
        expected.*c.field = c.used;
        EXPECT_EQ(j.get<ZoomConfig>(), expected);
    }
}

// A stored file holds text: NaN and infinity cannot be written, 1e9 can, and a number too
// large for a double fails the parse, so the whole record falls back to its defaults.
TEST(ZoomConfigTest, StoredTextWithHugeNumbers)
{
    // The number is spliced in as text so that the parser sees it exactly as written, exponent
    // included.
    const auto read = [](const char* panOmega) {
        return Json::parse(std::string(R"({"zoomFactor":1.5,"inactivityTimeout":1.0,"moveThreshold":0.015,)"
                                       R"("centerDeadzone":0.02,"zoomOmega":6.5,"panOmega":)")
                           + panOmega + "}")
            .get<ZoomConfig>();
    };
    EXPECT_EQ(read("1e9").panOmega, 8.0);
    EXPECT_EQ(read("1e4").panOmega, 8.0);
    // Still a finite double, so it parses and is then rejected by the range check, just like 1e9.
    EXPECT_EQ(read("-1e308").panOmega, 8.0);
    EXPECT_EQ(read("12").panOmega, 12.0);
    // Beyond the largest double, about 1.8e308, so parse() throws before any field is read.
    EXPECT_THROW(read("1e400"), nlohmann::json::exception);
}
