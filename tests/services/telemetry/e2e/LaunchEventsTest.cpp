// The usage events of the real application: the test starts the vantrel binary with a
// temporary home and the collection service pointed at a local HTTP server through the
// environment, and reads what arrives there.
#include "services/telemetry/CollectedEvents.h"
#include "support/AppProcess.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace {

using vantrel::test::AppProcess;
using vantrel::test::eventNames;
using vantrel::test::LocalHttpServer;

// Limits for a broken run, not timing checks.
constexpr int startLimitMs = 60000;
constexpr int requestLimitMs = 30000;
constexpr auto secret = "E2E-secret-value";

class LaunchEvents : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        server.respond("/mp/collect", LocalHttpServer::Response(204));
        app.setEnvironment("VANTREL_GA_MEASUREMENT_ID", "G-E2E");
        app.setEnvironment("VANTREL_GA_API_SECRET", secret);
        app.setEnvironment("VANTREL_METRICS_BASE_URL", server.url().toString());
        app.setLoggingRules("app.vantrel.telemetry.debug=true");
    }

    LocalHttpServer server;
    AppProcess app{QStringLiteral(VANTREL_BINARY)};
};

} // namespace

TEST_F(LaunchEvents, AFirstLaunchThenTheNextSendTheirEventsInOneRequestEach)
{
    ASSERT_TRUE(app.start(startLimitMs)) << app.log().toStdString();
    ASSERT_TRUE(server.waitForRequests(1, requestLimitMs)) << app.log().toStdString();
    app.stop();

    ASSERT_TRUE(app.start(startLimitMs)) << app.log().toStdString();
    ASSERT_TRUE(server.waitForRequests(2, requestLimitMs)) << app.log().toStdString();
    app.stop();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(eventNames(requests[0]), QStringList({"app_first_open", "app_session_start"}));
    EXPECT_EQ(eventNames(requests[1]), QStringList({"app_session_start"}));
    EXPECT_EQ(requests[0].query, QByteArray("measurement_id=G-E2E&api_secret=") + secret);
    EXPECT_FALSE(app.log().contains(QLatin1String(secret))) << app.log().toStdString();
}
