#include "capture/ZoomConfig.h"

#include <gtest/gtest.h>

using namespace vantrel;
using Json = nlohmann::ordered_json;

namespace {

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
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zoomFactor", "inactivityTimeout", "moveThreshold", "centerDeadzone",
                                              "zoomOmega", "panOmega"}));
}

TEST(ZoomConfigTest, RoundTripsChangedValues)
{
    const ZoomConfig changed{2.25, 3.0, 0.001, 0.5, 12.0, 0.75};
    EXPECT_EQ(Json(changed).get<ZoomConfig>(), changed);
    EXPECT_EQ(storedDefaults().get<ZoomConfig>(), ZoomConfig{});
}

TEST(ZoomConfigTest, WholeNumbersReadAsNumbers)
{
    Json j = storedDefaults();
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

        for (const Json& wrong : {Json(nullptr), Json(true), Json("1.5"), Json::array({1.5})}) {
            Json j = storedDefaults();
            j[key] = wrong;
            EXPECT_THROW(j.get<ZoomConfig>(), nlohmann::json::exception) << wrong.dump();
        }
    }
    EXPECT_THROW(Json::array().get<ZoomConfig>(), nlohmann::json::exception);
}
