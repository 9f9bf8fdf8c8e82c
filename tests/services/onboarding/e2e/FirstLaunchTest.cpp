// The first launch of the real application, with a temporary home and usage metrics pointed
// at a local HTTP server: the "Get started with Vantrel" window opens a second after start,
// and the launch events arrive.
#include "services/telemetry/CollectedEvents.h"
#include "support/AppProcess.h"
#include "support/LocalHttpServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using vantrel::test::AppProcess;
using vantrel::test::eventNames;
using vantrel::test::LocalHttpServer;

// Bounds for a broken run, not timing checks.
constexpr int limitMs = 60000;

const QString title = QStringLiteral("Get started with Vantrel");

// Whether a visible window of process `pid` has the walkthrough's title.
bool walkthroughShows(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')});
    return search.waitForFinished(20000) && !search.readAllStandardOutput().trimmed().isEmpty();
}

class FirstLaunch : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        server.respond("/mp/collect", LocalHttpServer::Response(204));
        app.setEnvironment("VANTREL_GA_MEASUREMENT_ID", "G-E2E");
        app.setEnvironment("VANTREL_GA_API_SECRET", "E2E-secret");
        app.setEnvironment("VANTREL_METRICS_BASE_URL", server.url().toString());
    }

    LocalHttpServer server;
    AppProcess app{QStringLiteral(VANTREL_BINARY)};
};

} // namespace

TEST_F(FirstLaunch, OpensTheWalkthroughASecondAfterStartAndSendsItsLaunchEvents)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(app.start(limitMs)) << app.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return walkthroughShows(app.processId()); }, limitMs)) << app.log().toStdString();
    // The window waits a second on the app's clock: it never shows sooner.
    EXPECT_GE(sinceStart.elapsed(), 1000);

    ASSERT_TRUE(server.waitForRequests(1, limitMs)) << app.log().toStdString();
    EXPECT_EQ(eventNames(server.requests().front()), QStringList({"app_first_open", "app_session_start"}));
    app.stop();
}
