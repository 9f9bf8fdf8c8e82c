/*
 * Drives Telemetry against a local HTTP server and checks the request that arrives, the outcome
 * reported for each send and the lines logged on the way. A test scripts the server's answer,
 * builds a sender, logs an event and then waits in outcome() for the sendEnded signal. That wait
 * is the meeting point with the sender's own thread, so requests and log lines are read only after
 * it. Where a test builds several senders in turn, the stored defaults, the server's request list
 * and the captured lines carry over, and its checks count on from there.
 */
#include "AllLogLines.h"
#include "ScopedEnvironment.h"

#include "app/AppPreferences.h"
#include "platform/UserDefaults.h"
#include "services/engine/Telemetry.h"
#include "support/LocalHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace vantrel;
using namespace std::chrono;
using vantrel::test::AllLogLines;
using vantrel::test::LocalHttpServer;
using Response = LocalHttpServer::Response;

namespace {

// The expected query in the first test spells this value and the measurement ID out literally, so
// a change here needs one there too.
constexpr auto secret = "S3cr3t-Value";
constexpr auto measurementID = "G-TEST";
// The 250 ms fraction is there to be lost: the session ID is expected as whole seconds,
// 1765000000, while timestamp_micros has to keep the fraction.
const system_clock::time_point startTime = system_clock::time_point(seconds(1'765'000'000) + milliseconds(250));

// A wall clock that moves only when told; read from the sender's thread.
class ManualWallClock {
public:
    // Any coarser duration converts to nanoseconds without loss, and a negative step sets the
    // clock back, which the engagement test uses.
    void advance(nanoseconds step) { now_ += step.count(); }
    // The sum is in nanoseconds and converts implicitly only where system_clock ticks at least
    // that finely, as in libstdc++.
    system_clock::time_point now() const { return startTime + nanoseconds(now_.load()); }
    Telemetry::WallClock function()
    {
        // The function holds a pointer to this clock, not a copy, so later advance() calls reach a
        // sender that already exists. The clock must therefore outlive the sender.
        return [this] { return now(); };
    }

private:
    // Offset from startTime in nanoseconds. It is atomic because the test thread moves it while
    // the sender's thread may be reading it.
    std::atomic<std::int64_t> now_{0};
};

using Outcome = Telemetry::Outcome;

class TelemetrySending : public testing::Test {
protected:
    TelemetrySending() : defaults(dir.filePath("defaults.json")) {}

    std::optional<TelemetryConfig> configFor(const QUrl& base, bool validation = false) const
    {
        // The result is optional because make() can refuse its input; an empty configuration leads
        // to the notConfigured outcome.
        return TelemetryConfig::make(measurementID, secret, validation, base);
    }

    // A sender against the local server, with the stored opt-in unless told otherwise.
    Telemetry& make(Telemetry::Setup setup, const QString& version = QStringLiteral("2.0"))
    {
        // Only a missing clock is filled in, so a test can still pass its own.
        if (!setup.now)
            setup.now = wallClock.function();
        // The spy goes before the sender it watches is replaced. The new spy is attached before
        // the caller gets the sender, so no sendEnded signal is missed and counting starts again
        // at 1 for each sender.
        ended.reset();
        telemetry = std::make_unique<Telemetry>(defaults, version, std::move(setup));
        ended = std::make_unique<QSignalSpy>(telemetry.get(), &Telemetry::sendEnded);
        return *telemetry;
    }
    Telemetry& makeForServer(bool validation = false)
    {
        // With nothing set in the defaults store the sender is opted in, so tests that use this
        // need not store a preference first.
        return make({.config = configFor(server.url(), validation), .now = {}, .isEnabled = {}});
    }

    // Waits for the `count`-th send to end and returns how.
    Outcome outcome(int count = 1)
    {
        // Keeps the event loop running while it waits and returns as soon as the count is reached;
        // the 20 s only bound a broken run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended->count() >= count; }, 20'000));
        // After a timeout there is no entry to read. No test here expects noEvents, so returning
        // it makes the caller's own check fail as well instead of indexing past the end.
        if (ended->count() < count)
            return Outcome::noEvents;
        // Counts are 1-based and the spy's list is 0-based: outcome(2) reads entry 1, and the
        // first argument of that signal is the Outcome.
        return ended->at(count - 1).at(0).value<Outcome>();
    }

    static QJsonObject body(const LocalHttpServer::Request& request)
    {
        // A body that is not a JSON object yields an empty object here, so a malformed request
        // shows up as missing fields in the checks.
        return QJsonDocument::fromJson(request.body).object();
    }
    static QJsonArray events(const LocalHttpServer::Request& request)
    {
        return body(request).value("events").toArray();
    }
    static QStringList eventNames(const LocalHttpServer::Request& request)
    {
        QStringList names;
        // The names keep their order in the request, so comparisons with a list also check the
        // order of events.
        for (const QJsonValue& event : events(request))
            names.append(event.toObject().value("name").toString());
        return names;
    }

    // Takes plain lines of any category, so callers can pass everything captured and not just the
    // telemetry category.
    void expectNoSecretIn(const QStringList& lines) const
    {
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }

    AllLogLines logs; // made first, gone last: it sees every line of every thread
    // Must stay ahead of defaults, whose file path is taken from it in the constructor.
    QTemporaryDir dir;
    UserDefaults defaults;
    LocalHttpServer server;
    ManualWallClock wallClock;
    // Members are destroyed in reverse order: first the spy, then the sender, and only then the
    // clock, server and defaults the sender works with. Moving this declaration up would leave a
    // running sender with destroyed neighbours.
    std::unique_ptr<Telemetry> telemetry;
    std::unique_ptr<QSignalSpy> ended;
};

} // namespace

TEST_F(TelemetrySending, PostsOneEventAsJsonWithTheCredentialsInTheQuery)
{
    server.respond("/mp/collect", Response(204));
    Telemetry& sender = makeForServer();
    // Moves the clock from …000.250 s to …001.750 s after the sender was made. The timestamp must
    // show the new time and the engagement time the 1500 ms between, while the session ID keeps
    // the second in which the sender started.
    wallClock.advance(milliseconds(1500));
    sender.log("recording-started",
               {{"capture_mode", QString("display")}, {"pixel_width", qint64(1920)}, {"ratio", 0.5}});
    ASSERT_EQ(outcome(), Outcome::sent);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const LocalHttpServer::Request& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/mp/collect");
    EXPECT_EQ(request.query, "measurement_id=G-TEST&api_secret=S3cr3t-Value");
    EXPECT_EQ(request.header("content-type"), "application/json");

    const QJsonObject json = body(request);
    // Exactly client_id, non_personalized_ads, timestamp_micros and events; a further top-level
    // field, such as a credential repeated in the body, would fail here.
    EXPECT_EQ(json.keys().size(), 4);
    EXPECT_EQ(json.value("client_id").toString(), sender.clientID());
    EXPECT_TRUE(json.value("non_personalized_ads").toBool());
    EXPECT_EQ(json.value("timestamp_micros").toInteger(), 1'765'000'001'750'000);
    ASSERT_EQ(events(request).size(), 1);
    const QJsonObject event = events(request)[0].toObject();
    // The event was logged with a hyphen; it goes out with an underscore.
    EXPECT_EQ(event.value("name").toString(), "recording_started");
    const QJsonObject params = event.value("params").toObject();
    EXPECT_EQ(params.value("capture_mode").toString(), "display");
    EXPECT_EQ(params.value("pixel_width").toInteger(), 1920);
    EXPECT_EQ(params.value("ratio").toDouble(), 0.5);
    EXPECT_EQ(params.value("session_id").toString(), "1765000000");
    EXPECT_EQ(params.value("engagement_time_msec").toInteger(), 1500);
    EXPECT_EQ(params.value("app_version").toString(), "2.0");
    EXPECT_EQ(params.value("os_version").toString(), Telemetry::osVersion());
    EXPECT_EQ(params.value("cpu_arch").toString(), QSysInfo::buildCpuArchitecture());
    // Three parameters from the caller plus five added by the sender: session_id,
    // engagement_time_msec, app_version, os_version and cpu_arch.
    EXPECT_EQ(params.size(), 8);
    // An ordinary successful send leaves no line in the telemetry category.
    EXPECT_TRUE(logs.messages("app.vantrel.telemetry").isEmpty()) << logs.lines().join('\n').toStdString();
}

TEST_F(TelemetrySending, AnEventsOwnParametersWinAndTheTwentyFiveSmallestKeysGo)
{
    server.respond("/mp/collect", Response(200));
    Telemetry& sender = makeForServer();
    // The caller gives 24 parameters: this one, which collides with a key the sender adds, and 23
    // numbered ones that sort between app_version and cpu_arch.
    TelemetryParams own{{"app_version", QString("own")}};
    for (int i = 0; i < 23; ++i)
        own[QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0'))] = qint64(i);
    sender.log("many", own);
    ASSERT_EQ(outcome(), Outcome::sent);

    const QJsonObject params = events(server.requests().at(0))[0].toObject().value("params").toObject();
    // Merged: app_version, b00…b22, cpu_arch, engagement_time_msec, os_version, session_id.
    EXPECT_EQ(params.size(), 25);
    // The 24 own keys and the 4 added ones that do not collide make 28. In key order app_version
    // and b00 to b22 take 24 places, cpu_arch takes the 25th, and the last three fall away.
    EXPECT_EQ(params.value("app_version").toString(), "own");
    EXPECT_TRUE(params.contains("b22"));
    EXPECT_TRUE(params.contains("cpu_arch"));
    EXPECT_FALSE(params.contains("engagement_time_msec"));
    EXPECT_FALSE(params.contains("session_id"));
}

TEST_F(TelemetrySending, TheGatesStopASendWithoutALine)
{
    struct Gate {
        const char* name;
        bool configured;
        // An empty optional means the key is removed, which differs from storing false.
        std::optional<DefaultsValue> stored; // "prefs.sendUsageStatistics"
        Outcome outcome;
    };
    // Only a stored Boolean false opts out. The text "false" is not a Boolean, so it counts like a
    // missing value and the event is sent.
    const Gate gates[] = {
        {"not configured", false, std::nullopt, Outcome::notConfigured},
        {"opted out", true, DefaultsValue(false), Outcome::optedOut},
        {"opted in", true, DefaultsValue(true), Outcome::sent},
        {"nothing stored", true, std::nullopt, Outcome::sent},
        {"not a Boolean", true, DefaultsValue(QString("false")), Outcome::sent},
    };
    server.respond("/mp/collect", Response(204));
    // The server is shared by all rows, so this is a running total, raised only by rows that end
    // in sent.
    std::size_t expectedRequests = 0;
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        // The store outlives each row, so the key has to be removed explicitly; otherwise "nothing
        // stored" would see the true left by the row before it.
        if (gate.stored)
            defaults.set(AppPreferences::sendUsageStatisticsKey, *gate.stored);
        else
            defaults.remove(AppPreferences::sendUsageStatisticsKey);
        Telemetry& sender = make(
            {.config = gate.configured ? configFor(server.url()) : std::nullopt, .now = {}, .isEnabled = {}});
        sender.log("event");
        EXPECT_EQ(outcome(), gate.outcome);
        if (gate.outcome == Outcome::sent)
            ++expectedRequests;
        EXPECT_EQ(server.requests().size(), expectedRequests);
    }
    EXPECT_TRUE(logs.messages("app.vantrel.telemetry").isEmpty()) << logs.lines().join('\n').toStdString();
}

TEST_F(TelemetrySending, TheApplicationsSenderTakesItsAddressFromTheEnvironmentAndRefusesPlainHttpElsewhere)
{
    server.respond("/mp/collect", Response(204));
    test::ScopedEnvironment environment;
    // Unset so that a value inherited from the shell running the tests cannot influence the
    // sender.
    environment.set("VT_TELEMETRY_DEBUG", std::nullopt);
    environment.set("VANTREL_GA_MEASUREMENT_ID", measurementID);
    environment.set("VANTREL_GA_API_SECRET", secret);
    struct Case {
        QByteArray base;
        Outcome outcome;
    };
    // The first row shows that the local server's address is accepted; the second is plain http to
    // another host and must leave the sender unconfigured.
    const Case cases[] = {
        {server.url().toString().toUtf8(), Outcome::sent},
        {"http://metrics.example.com", Outcome::notConfigured},
        {"", Outcome::notConfigured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        environment.set("VANTREL_METRICS_BASE_URL", c.base);
        ended.reset();
        // Built without a Setup, unlike in make(), so the configuration has to come from the
        // environment. The variables must all be set before this line.
        telemetry = std::make_unique<Telemetry>(defaults, QStringLiteral("2.0"));
        ended = std::make_unique<QSignalSpy>(telemetry.get(), &Telemetry::sendEnded);
        EXPECT_EQ(telemetry->isConfigured(), c.outcome == Outcome::sent);
        telemetry->log("event");
        EXPECT_EQ(outcome(), c.outcome);
    }
    // Only the first row reaches the server; refused configurations send nothing there.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TelemetrySending, TurningStatisticsOffStopsTheNextEvent)
{
    server.respond("/mp/collect", Response(204));
    Telemetry& sender = makeForServer();
    sender.log("first");
    ASSERT_EQ(outcome(1), Outcome::sent);
    // The sender stays the same, so this shows that the preference is looked up for each event and
    // not remembered from construction.
    defaults.set(AppPreferences::sendUsageStatisticsKey, false);
    sender.log("second");
    EXPECT_EQ(outcome(2), Outcome::optedOut);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TelemetrySending, LaunchEventsTravelTogetherAndTheVersionIsStoredEvenWhenNothingIsSent)
{
    server.respond("/mp/collect", Response(204));
    struct Launch {
        QString version;
        bool enabled;
        QStringList sent; // empty: nothing sent
    };
    // The rows build on each other through the stored version. Row three stores 1.5 although
    // nothing is sent, so row four finds its own version already there and reports only the
    // session start.
    const Launch launches[] = {
        {"1.3", true, {"app_first_open", "app_session_start"}},
        {"1.4", true, {"app_updated", "app_session_start"}},
        {"1.5", false, {}},
        {"1.5", true, {"app_session_start"}}, // the update seen while off is not reported later
    };
    std::size_t requestCount = 0;
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.version.toStdString());
        defaults.set(AppPreferences::sendUsageStatisticsKey, launch.enabled);
        // A new sender over the same defaults store plays the part of the next launch of the
        // application.
        make({.config = configFor(server.url()), .now = {}, .isEnabled = {}}, launch.version).logLaunch();
        // Checked before waiting for the outcome: the version must already be stored when
        // logLaunch() returns, whatever becomes of the send.
        EXPECT_EQ(defaults.string(Telemetry::lastVersionKey()), launch.version);
        EXPECT_EQ(outcome(), launch.enabled ? Outcome::sent : Outcome::optedOut);
        if (launch.sent.isEmpty())
            continue;
        const auto requests = server.requests();
        // Both events of a launch must add just one request. The counter rises only for rows that
        // send, since the opted-out row has already left the loop body.
        ASSERT_EQ(requests.size(), ++requestCount);
        EXPECT_EQ(eventNames(requests.back()), launch.sent);
        if (launch.sent.first() == "app_updated") {
            EXPECT_EQ(events(requests.back())[0].toObject().value("params").toObject().value("previous_app_version"),
                      "1.3");
        }
    }
    // One client id for the installation.
    const auto requests = server.requests();
    // The first and last requests came from different senders, so equal IDs mean the ID was read
    // back from the defaults store.
    EXPECT_EQ(body(requests.front()).value("client_id"), body(requests.back()).value("client_id"));
    EXPECT_FALSE(body(requests.front()).value("client_id").toString().isEmpty());
}

TEST_F(TelemetrySending, EngagementTimeIsTheTimeSinceThePreviousSendWithinItsBounds)
{
    server.respond("/mp/collect", Response(204));
    Telemetry& sender = makeForServer();
    struct Step {
        nanoseconds advance;
        qint64 engagement;
    };
    // Each advance is relative to the send before it, and the first to the sender's construction.
    // For example, 1500 µs is 1.5 ms and gives 2, 2499 µs also gives 2, and 45 minutes is cut to
    // 30 × 60 × 1000 = 1,800,000 ms.
    const Step steps[] = {
        {nanoseconds(0), 1},      // same instant: at least 1
        {microseconds(1500), 2},  // half a millisecond rounds away from zero
        {microseconds(2499), 2},  // below half rounds down
        {seconds(2), 2000},       //
        {minutes(45), 1'800'000}, // at most 30 minutes
        {-seconds(5), 1},         // a clock set back
        {hours(1) + milliseconds(7), 1'800'000},
    };
    int count = 0;
    for (const Step& step : steps) {
        wallClock.advance(step.advance);
        sender.log("tick");
        // Waiting here before the next advance keeps the clock still until this send is over;
        // otherwise a later step could leak into an earlier event's engagement time.
        ASSERT_EQ(outcome(++count), Outcome::sent);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(count));
        const QJsonObject params = events(requests.back())[0].toObject().value("params").toObject();
        EXPECT_EQ(params.value("engagement_time_msec").toInteger(), step.engagement) << "step " << count;
        EXPECT_EQ(params.value("session_id").toString(), sender.sessionID());
    }
}

TEST_F(TelemetrySending, ValidationModeUsesTheDebugPathAndLogsEveryAnswer)
{
    server.respond("/debug/mp/collect", Response(200, R"({"validationMessages":[]})"));
    Telemetry& sender = makeForServer(true);
    sender.log("checked");
    ASSERT_EQ(outcome(), Outcome::sent);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/debug/mp/collect");
    // The log line holds the status code and the answer's body, even though the send succeeded.
    EXPECT_EQ(logs.messages("app.vantrel.telemetry"),
              QStringList{QStringLiteral(R"(kiểm tra payload (200): {"validationMessages":[]})")});

    // The byte 0xFF is never valid in UTF-8, so the logged text must show the replacement
    // character in its place.
    server.respond("/debug/mp/collect", Response(400, "bad \xff"));
    sender.log("checked");
    // In validation mode a 400 still counts as sent, whereas the normal path reports such a status
    // as rejected.
    ASSERT_EQ(outcome(2), Outcome::sent);
    // Index 1 because the line of the first send is still in the capture; value() gives an empty
    // string if there is no second line, so the check fails without an out-of-range access.
    EXPECT_EQ(logs.messages("app.vantrel.telemetry").value(1), QStringLiteral("kiểm tra payload (400): bad \uFFFD"));
}

TEST_F(TelemetrySending, EachFailureLogsItsLineWithoutTheSecret)
{
    struct Failure {
        const char* name;
        LocalHttpServer::Response response;
        // Aims the sender at an address that refuses connections, so the scripted response plays
        // no part.
        bool refused;
        TelemetryParams params;
        Outcome outcome;
        QString line; // "" = no line; a line ending in ": " is a prefix
        bool requestArrives;
    };
    // The redirect row shows that a 302 is not followed but rejected. The endless body shows that
    // a 200 status is not enough: the whole answer must arrive within the limit. Infinity has no
    // form in JSON, so that row fails before a request is made.
    const Failure failures[] = {
        {"no content", Response(204), false, {}, Outcome::sent, "", true},
        {"server error", Response(500, "oops"), false, {}, Outcome::rejected, "GA4 trả về 500 cho 1 event", true},
        {"not found", Response(404), false, {}, Outcome::rejected, "GA4 trả về 404 cho 1 event", true},
        {"redirect",
         Response(302).withHeader("Location", "http://example.com/mp/collect"),
         false,
         {},
         Outcome::rejected,
         "GA4 trả về 302 cho 1 event",
         true},
        {"slower than the limit",
         Response(204).delayedBy(5'000),
         false,
         {},
         Outcome::transportFailed,
         "không gửi được 1 event: no complete answer within 300 ms",
         true},
        {"silent",
         Response::silence(),
         false,
         {},
         Outcome::transportFailed,
         "không gửi được 1 event: no complete answer within 300 ms",
         true},
        {"endless body",
         Response(200).endlessBody(),
         false,
         {},
         Outcome::transportFailed,
         "không gửi được 1 event: ",
         true},
        {"refused",
         Response(),
         true,
         {},
         Outcome::transportFailed,
         "không gửi được 1 event: Connection refused",
         false},
        {"not finite",
         Response(204),
         false,
         {{"value", std::numeric_limits<double>::infinity()}},
         Outcome::encodingFailed,
         "không encode được payload: ",
         false},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        server.respond("/mp/collect", failure.response);
        // Requests and lines pile up over the rows, so both are measured before the send and only
        // the difference is judged.
        const std::size_t before = server.requests().size();
        const QStringList linesBefore = logs.messages("app.vantrel.telemetry");
        Telemetry& sender = make({.config = configFor(failure.refused ? LocalHttpServer::refusingUrl() : server.url()),
                                  .now = {},
                                  .isEnabled = {},
                                  .transferLimit = milliseconds(300)});
        sender.log("failing", failure.params);
        EXPECT_EQ(outcome(), failure.outcome);
        EXPECT_EQ(server.requests().size() - before, failure.requestArrives ? 1u : 0u);

        const QStringList lines = logs.messages("app.vantrel.telemetry").mid(linesBefore.size());
        if (failure.line.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        } else {
            ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
            // Used where the text after the colon is left open; the other rows must match the
            // whole line.
            if (failure.line.endsWith(QLatin1String(": "))) {
                EXPECT_TRUE(lines[0].startsWith(failure.line)) << lines[0].toStdString();
            } else {
                EXPECT_EQ(lines[0], failure.line);
            }
        }
    }
    // Goes over every captured line, not only the telemetry category, since other layers may log
    // the address with its query.
    expectNoSecretIn(logs.lines());
}

TEST_F(TelemetrySending, ATransportErrorThatQuotesTheAddressIsLoggedWithoutTheQuery)
{
    // A host that does not resolve: the network layer's message names it; the line must
    // still carry no secret. (".invalid" never resolves.)
    Telemetry& sender = make(
        {.config = TelemetryConfig::make(measurementID, secret, false, QUrl("https://vantrel-test.invalid")),
         .now = {},
         .isEnabled = {},
         .transferLimit = seconds(10)});
    sender.log("unreachable");
    // Holds whether the lookup fails at once or the 10 s limit ends it; that limit has to stay
    // below the 20 s that outcome() waits.
    EXPECT_EQ(outcome(), Outcome::transportFailed);
    ASSERT_EQ(logs.messages("app.vantrel.telemetry").size(), 1);
    expectNoSecretIn(logs.lines());
}

TEST_F(TelemetrySending, CallsReturnAtOnceFromAnyThreadAndSendOnTheTelemetryThread)
{
    server.respond("/mp/collect", Response(204).delayedBy(200));
    // The callback below appends on the sender's thread while this test reads the list on its own.
    std::mutex mutex;
    QStringList sendingThreads;
    // The callback refers to locals of this test, so the sender must have no event left to ask
    // about once they go out of scope; waiting for both outcomes sees to that.
    Telemetry& sender = make({.config = configFor(server.url()), .now = {}, .isEnabled = [&] {
                                  std::lock_guard lock(mutex);
                                  sendingThreads.append(QThread::currentThread()->objectName());
                                  return true;
                              }});
    std::thread worker([&] { sender.log("from_worker"); });
    worker.join();
    sender.log("from_main");
    ASSERT_EQ(outcome(2), Outcome::sent);
    EXPECT_EQ(server.requests().size(), 2u);
    std::lock_guard lock(mutex);
    // Two entries for two events: the question is put once per event, on the telemetry thread,
    // whichever thread called log().
    EXPECT_EQ(sendingThreads, QStringList({Telemetry::threadName(), Telemetry::threadName()}));
}

TEST_F(TelemetrySending, GoingAwayWithARequestInFlightAbandonsIt)
{
    server.respond("/mp/collect", Response::silence());
    Telemetry& sender = makeForServer();
    sender.log("pending");
    // The request must have reached the server before the sender goes away; otherwise the sender
    // could end before sending anything and there would be no answer to abandon.
    ASSERT_TRUE(server.waitForRequests(1));
    // Destroys the sender while its request is still unanswered; the server then has to notice
    // that the client has gone.
    telemetry.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.abandonedAnswers() == 1; }, 10'000));
}

TEST(TelemetryStatics, TheClientIdIsMadeOnceAndKept)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    const QString made = Telemetry::resolveClientID(defaults);
    // 36 characters is the length of a UUID written with hyphens: 32 hex digits and 4 hyphens.
    EXPECT_EQ(made.size(), 36);
    EXPECT_EQ(made, made.toUpper());
    EXPECT_EQ(defaults.string(Telemetry::clientIDKey()), made);
    EXPECT_EQ(Telemetry::resolveClientID(defaults), made);
    // An empty stored value does not count as an ID, so the next call makes a new one.
    defaults.set(Telemetry::clientIDKey(), QString());
    EXPECT_NE(Telemetry::resolveClientID(defaults), made);
}

// The parts report through the sink: what it is given goes out as a logged event, and once
// the telemetry is gone a sink still held drops its events.
TEST_F(TelemetrySending, TheSinkLogsWhileTheTelemetryLivesAndDropsAfterwards)
{
    server.respond("/mp/collect", Response(204));
    // The sink is kept apart from the sender and is used again below after the sender has been
    // destroyed.
    const TelemetrySink sink = makeForServer().sink();
    sink(QStringLiteral("export-finished"), {{"format", QString("gif")}});
    ASSERT_EQ(outcome(), Outcome::sent);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Names given to the sink get the same change from hyphen to underscore as names given to
    // log().
    EXPECT_EQ(eventNames(requests[0]), QStringList{"export_finished"});
    EXPECT_EQ(events(requests[0])[0].toObject().value("params").toObject().value("format").toString(), "gif");

    // The spy is dropped before the sender it watches, the same order as in make().
    ended.reset();
    telemetry.reset();
    sink(QStringLiteral("after_quit"), {});
    // Runs whatever the late call may have queued on this thread, so that a wrongly kept event has
    // a chance to show before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1u);
}
