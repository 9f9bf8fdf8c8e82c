/*
 * Pins down what a telemetry event may contain and how it is written as JSON. The first tests
 * clean names and parameters directly; the payload tests then encode a TelemetryPayload and read
 * the body back, mostly through parsed(). The last ones check which events a launch yields for a
 * stored and a current version. Names are cut at 40 code points, text values at 100 perceived
 * characters, and parameters and events at 25 each.
 */
#include "services/engine/TelemetryEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;
using namespace std::chrono;

namespace {

QJsonObject parsed(const TelemetryPayload& payload)
{
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
    // failed encoding is reported and gives an empty object, so the caller's own checks still run.
    const auto body = payload.encoded();
    EXPECT_TRUE(body.has_value());
    return QJsonDocument::fromJson(body.value_or(QByteArray())).object();
}

TelemetryParams numberedParams(int count)
{
    TelemetryParams params;
    // Two digits with a leading zero make the key order equal the number order: k02 sorts before
    // k10, while k2 would sort after it. This holds for up to 100 parameters.
    for (int i = 0; i < count; ++i)
        params[QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'))] = qint64(i);
    return params;
}

} // namespace

struct NameCase {
    QString input;
    QString expected;
};

class SanitizedName : public testing::TestWithParam<NameCase> {};

TEST_P(SanitizedName, FollowsTheNameRuleAndIsIdempotent)
{
    const QString name = TelemetryEvent::sanitizedName(GetParam().input);
    EXPECT_EQ(name, GetParam().expected);
    // Cleaning a clean name must change nothing, which also holds for the fallback "unnamed".
    EXPECT_EQ(TelemetryEvent::sanitizedName(name), name);
}

// Everything before the first ASCII letter is dropped, then each code point that is no ASCII
// letter, digit or underscore becomes one underscore. In "café open" the é and the space are both
// replaced, giving "caf__open". If no letter is left, the name is "unnamed".
INSTANTIATE_TEST_SUITE_P(Cases, SanitizedName,
                         testing::Values(NameCase{"", "unnamed"}, NameCase{"123", "unnamed"},
                                         NameCase{"___", "unnamed"}, NameCase{"123abc", "abc"}, NameCase{"_x", "x"},
                                         NameCase{"app-open", "app_open"}, NameCase{"app_open", "app_open"},
                                         NameCase{QStringLiteral("café open"), "caf__open"},
                                         // "é" as e + combining acute: two code points, two characters.
                                         NameCase{QStringLiteral("cafe\u0301"), "cafe_"},
                                         // A character outside the BMP (two UTF-16 units) is one code point.
                                         NameCase{QStringLiteral("go\U0001F600"), "go_"},
                                         // A non-ASCII letter is no letter: the name starts at the first ASCII one.
                                         NameCase{QStringLiteral("éa"), "a"},
                                         NameCase{QString(50, u'a'), QString(40, u'a')},
                                         NameCase{"Recording_Started9", "Recording_Started9"}));

TEST(SanitizedParams, KeepsTheTwentyFiveSmallestKeysInOrder)
{
    const TelemetryParams params = TelemetryEvent::sanitizedParams(numberedParams(30));
    EXPECT_EQ(params, numberedParams(25));
    EXPECT_TRUE(TelemetryEvent::sanitizedParams({}).empty());
}

TEST(SanitizedParams, CleansKeysAndTheLaterOfTwoEqualKeysWins)
{
    // "a-b" sorts before "a_b" because '-' has the lower code, so the value 2 is written last and
    // stays.
    EXPECT_EQ(TelemetryEvent::sanitizedParams({{"a-b", qint64(1)}, {"a_b", qint64(2)}}),
              (TelemetryParams{{"a_b", qint64(2)}}));
    EXPECT_EQ(TelemetryEvent::sanitizedParams({{"9lives", qint64(9)}, {"42", QString("x")}}),
              (TelemetryParams{{"lives", qint64(9)}, {"unnamed", QString("x")}}));
}

TEST(SanitizedParams, CutsLongTextsByPerceivedCharactersAndLeavesNumbersWhole)
{
    // "e" + combining acute is one perceived character of two UTF-16 units.
    const QString accented = QStringLiteral("e\u0301");
    // 150 accented characters are 300 UTF-16 units and are cut to 100 characters, or 200 units.
    // "short" already has 200 units and must stay whole; a limit counted in units would halve it.
    // The two qint64 limits would not both survive a detour through double.
    const TelemetryParams params = TelemetryEvent::sanitizedParams({
        {"ascii", QString(150, u'x')},
        {"accented", accented.repeated(150)},
        {"short", accented.repeated(100)},
        {"big", std::numeric_limits<qint64>::max()},
        {"small", std::numeric_limits<qint64>::min()},
        {"ratio", 0.25},
    });
    EXPECT_EQ(params.at("ascii"), TelemetryValue(QString(100, u'x')));
    EXPECT_EQ(params.at("accented"), TelemetryValue(accented.repeated(100)));
    EXPECT_EQ(params.at("short"), TelemetryValue(accented.repeated(100)));
    EXPECT_EQ(params.at("big"), TelemetryValue(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(params.at("small"), TelemetryValue(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(params.at("ratio"), TelemetryValue(0.25));
}

TEST(SanitizedParams, AKeyThatCleansToAnEarlierOneDoesNotCountTwice)
{
    // 26 keys go in, in the order k-00, k00, k00-, k01 to k23. The first three give k_00, k00 and
    // k00_, and k01 to k22 fill the other 22 places, so k23 is left out.
    TelemetryParams params = numberedParams(24);
    params["k00-"] = qint64(100); // sorts after "k00", cleans to "k00_" — a new key
    params["k-00"] = qint64(200); // sorts before every "k0…", cleans to "k_00"
    const TelemetryParams cleaned = TelemetryEvent::sanitizedParams(params);
    EXPECT_EQ(cleaned.size(), 25u);
    EXPECT_EQ(cleaned.at("k_00"), TelemetryValue(qint64(200)));
    EXPECT_EQ(cleaned.at("k00_"), TelemetryValue(qint64(100)));
    EXPECT_FALSE(cleaned.contains("k23")); // the walk stopped at 25 entries
}

TEST(TelemetryValueTest, ValuesOfDifferentKindsDifferAndNaNEqualsNothing)
{
    // The kind is part of the value, so expected parameters have to be written as qint64(1) where
    // an integer is meant.
    EXPECT_NE(TelemetryValue(qint64(1)), TelemetryValue(1.0));
    EXPECT_NE(TelemetryValue(QString("1")), TelemetryValue(qint64(1)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(TelemetryValue(nan), TelemetryValue(nan));
}

TEST(TelemetryPayloadTest, WritesTheFourMembersInOrder)
{
    const TelemetryPayload payload{"C1", {{"a", {}}}, system_clock::time_point(milliseconds(1500))};
    const auto body = payload.encoded();
    ASSERT_TRUE(body.has_value());
    // Compared as bytes, since parsing into a QJsonObject would lose the order of the members.
    // 1500 ms are 1500000 microseconds, and the event without parameters gets no "params" member.
    EXPECT_EQ(*body, QByteArray(R"({"client_id":"C1","non_personalized_ads":true,"timestamp_micros":1500000,)"
                                R"("events":[{"name":"a"}]})"));
}

TEST(TelemetryPayloadTest, WritesParamsOnlyWhenThereAreAnyEachInItsKind)
{
    const TelemetryPayload payload{
        "id",
        {{"bare", {}},
         {"full", {{"count", qint64(-3)}, {"label", QStringLiteral("naïve \"quoted\"")}, {"ratio", 1.25}}}},
        system_clock::time_point()};
    const QJsonArray events = parsed(payload).value("events").toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_FALSE(events[0].toObject().contains("params"));
    const QJsonObject params = events[1].toObject().value("params").toObject();
    EXPECT_EQ(params.size(), 3);
    // QJsonValue reports every number as a double, so this only shows that the count is not text;
    // toInteger() then checks the value.
    EXPECT_TRUE(params.value("count").isDouble());
    EXPECT_EQ(params.value("count").toInteger(), -3);
    EXPECT_EQ(params.value("label").toString(), QStringLiteral("naïve \"quoted\""));
    EXPECT_EQ(params.value("ratio").toDouble(), 1.25);
}

TEST(TelemetryPayloadTest, WritesTheFirstTwentyFiveEvents)
{
    TelemetryPayload payload{"id", {}, system_clock::time_point()};
    // Events keep the order in which they were added, not the order of their names, so the 25th is
    // e24 without any zero padding.
    for (int i = 0; i < 30; ++i)
        payload.events.push_back({QStringLiteral("e%1").arg(i), {}});
    const QJsonObject body = parsed(payload);
    const QJsonArray events = body.value("events").toArray();
    ASSERT_EQ(events.size(), 25);
    EXPECT_EQ(events.last().toObject().value("name").toString(), "e24");
    EXPECT_TRUE(body.value("non_personalized_ads").toBool());
}

TEST(TelemetryPayloadTest, TimestampsAreTruncatedTowardZero)
{
    // Takes the clock's own duration, so passing nanoseconds below needs a system_clock that ticks
    // that finely, as the one in libstdc++ does.
    const auto micros = [](system_clock::duration sinceEpoch) {
        return parsed({"id", {}, system_clock::time_point(sinceEpoch)}).value("timestamp_micros").toInteger();
    };
    EXPECT_EQ(micros(nanoseconds(1'500'000'999)), 1'500'000);
    // -1999 ns are -1.999 microseconds: truncating gives -1, while rounding down would give -2.
    EXPECT_EQ(micros(nanoseconds(-1'999)), -1);
    EXPECT_EQ(micros(seconds(1'765'000'000)), 1'765'000'000'000'000);
}

TEST(TelemetryPayloadTest, ANonFiniteDoubleFailsTheWholeBody)
{
    // JSON has no way to write NaN or infinity. One such value fails the body even though the "ok"
    // event could be written, and the error names the parameter that holds it.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        const TelemetryPayload payload{"id", {{"ok", {}}, {"bad", {{"value", bad}}}}, system_clock::time_point()};
        const auto body = payload.encoded();
        ASSERT_FALSE(body.has_value()) << bad;
        EXPECT_TRUE(body.error().description.contains("value")) << body.error().description.toStdString();
    }
}

// An absent previous version means that none was stored, which is not the same as an empty one.
struct LaunchCase {
    std::optional<QString> previous;
    QString current;
    std::vector<TelemetryEvent> expected;
};

class LaunchEvents : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchEvents, MatchTheVersionPair)
{
    EXPECT_EQ(TelemetryLaunch::events(GetParam().previous, GetParam().current), GetParam().expected);
}

// No stored version gives a first open, a different one an update that carries the old version,
// and an equal one neither. The session start comes last in every case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchEvents,
    testing::Values(
        LaunchCase{std::nullopt, "1.4", {{"app_first_open", {}}, {"app_session_start", {}}}},
        LaunchCase{"1.3",
                   "1.4",
                   {{"app_updated", {{"previous_app_version", QString("1.3")}}}, {"app_session_start", {}}}},
        LaunchCase{"1.4", "1.4", {{"app_session_start", {}}}},
        // An empty stored version is a version, so it reads as an update.
        LaunchCase{"", "1.4", {{"app_updated", {{"previous_app_version", QString("")}}}, {"app_session_start", {}}}},
        // A previous version longer than 100 characters goes through the parameter rule.
        LaunchCase{QString(120, u'9'),
                   "1.4",
                   {{"app_updated", {{"previous_app_version", QString(100, u'9')}}}, {"app_session_start", {}}}}));
