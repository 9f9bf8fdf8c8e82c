// Crash records through the real application: a crash of the running app leaves one record,
// and the next launch reports the records it finds and deletes them, damaged ones too; with
// usage metrics pointed at a local HTTP server, the record arrives there as "app_crash".
#include "platform/CrashRecord.h"
#include "services/telemetry/CollectedEvents.h"
#include "support/AppProcess.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace vantrel;

namespace {

class CrashRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        app.setLoggingRules(QStringLiteral("app.vantrel.crash.info=true"));
        // Under AddressSanitizer its own handlers would take the fatal signals and end the
        // app before the app's crash handler runs; these tests are about the app's handler.
        QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        if (!sanitizer.isEmpty())
            sanitizer += u':';
        app.setEnvironment(
            QStringLiteral("ASAN_OPTIONS"),
            sanitizer + QStringLiteral("handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0"));
    }

    // With usage metrics sent to `server`, runs the app until its launch events have arrived
    // and it crashes by SIGSEGV, leaving one record.
    void crashSendingMetrics()
    {
        server.respond("/mp/collect", test::LocalHttpServer::Response(204));
        app.setEnvironment(QStringLiteral("VANTREL_GA_MEASUREMENT_ID"), QStringLiteral("G-E2E"));
        app.setEnvironment(QStringLiteral("VANTREL_GA_API_SECRET"), QStringLiteral("E2E-secret"));
        app.setEnvironment(QStringLiteral("VANTREL_METRICS_BASE_URL"), server.url().toString());
        ASSERT_TRUE(app.start()) << log();
        ASSERT_TRUE(server.waitForRequests(1, 30000)) << log();
        app.sendSignal(SIGSEGV);
        ASSERT_TRUE(app.waitForExit(60000)) << log();
        ASSERT_EQ(records().size(), 1) << log();
    }

    QString folder() const { return app.homeFile(QStringLiteral("state/Vantrel/crashes")); }
    QStringList records() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    std::string log() { return app.log().toStdString(); }

    test::LocalHttpServer server;
    test::AppProcess app{QStringLiteral(VANTREL_BINARY)};
};

} // namespace

TEST_F(CrashRoadTest, TheLaunchReportsEveryPendingRecordAndDeletesIt)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const CrashRecord whole{QStringLiteral("0.0.9"),
                            QStringLiteral("debian 12"),
                            QStringLiteral("x86_64"),
                            QStringLiteral("Example Machine"),
                            SIGSEGV,
                            1};
    for (const auto& [name, bytes] :
         {std::pair<QString, QByteArray>{QStringLiteral("crash-a.crash"), whole.serialized()},
          std::pair<QString, QByteArray>{QStringLiteral("crash-b.crash"), "damaged"}}) {
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    ASSERT_TRUE(app.start()) << log();
    // The records are handled while the app starts, before it says it is ready.
    EXPECT_TRUE(records().isEmpty()) << records().join(u' ').toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("bản ghi crash giao 1 crash diagnostic"))) << log();
    EXPECT_TRUE(app.log().contains(QStringLiteral("deleted the damaged crash record crash-b.crash"))) << log();
}

TEST_F(CrashRoadTest, ACrashLeavesOneRecordThatTheNextLaunchTakes)
{
    ASSERT_TRUE(app.start()) << log();
    EXPECT_TRUE(records().isEmpty());
    app.sendSignal(SIGSEGV);
    ASSERT_TRUE(app.waitForExit(60000)) << log();
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit) << log();

    const QStringList left = records();
    ASSERT_EQ(left.size(), 1) << log();
    QFile file(QDir(folder()).filePath(left.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto record = CrashRecord::parse(file.readAll());
    ASSERT_TRUE(record.has_value()) << CrashRecord::describe(record.error()).toStdString();
    EXPECT_EQ(record->signal, SIGSEGV);
    EXPECT_EQ(record->code, SI_USER);
    EXPECT_EQ(record->osVersion, SystemInfo::osVersion());
    EXPECT_EQ(record->architecture, SystemInfo::buildArchitecture());

    // The log of the first run already holds a ready line: wait for the report itself.
    ASSERT_TRUE(app.start()) << log();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("bản ghi crash giao 1 crash diagnostic"), 60000)) << log();
    EXPECT_TRUE(records().isEmpty()) << log();
}

TEST_F(CrashRoadTest, ACrashArrivesAtTheCollectionServiceAtTheNextLaunch)
{
    ASSERT_NO_FATAL_FAILURE(crashSendingMetrics());
    ASSERT_TRUE(app.start()) << log();
    // The launch events, then the crash in a request of its own.
    ASSERT_TRUE(server.waitForRequests(3, 30000)) << log();
    app.stop();
    EXPECT_TRUE(records().isEmpty()) << log();

    std::optional<QJsonObject> crash;
    for (const auto& request : server.requests())
        if (const auto events = test::eventParams(request); events.contains(QStringLiteral("app_crash")))
            crash = events.at(QStringLiteral("app_crash"));
    ASSERT_TRUE(crash.has_value()) << log();
    EXPECT_EQ(crash->value("signal").toInteger(), SIGSEGV);
    EXPECT_EQ(crash->value("exception_code").toInteger(), SI_USER);
    EXPECT_EQ(crash->value("termination_reason").toString(), QStringLiteral("SIGSEGV"));
    EXPECT_EQ(crash->value("crash_os_version").toString(), SystemInfo::osVersion());
    EXPECT_EQ(crash->value("crash_arch").toString(), SystemInfo::buildArchitecture());
    EXPECT_EQ(crash->value("crashed_app_version").toString(), test::eventParams(server.requests().front())
                                                                  .at(QStringLiteral("app_first_open"))
                                                                  .value("app_version")
                                                                  .toString());
    // A machine that gives no model is reported as "unknown".
    const QString model = SystemInfo::machineModel();
    EXPECT_EQ(crash->value("crash_device").toString(), model.isEmpty() ? QStringLiteral("unknown") : model);
}

TEST_F(CrashRoadTest, WithUsageStatisticsOffARecordIsDeletedUnsent)
{
    ASSERT_NO_FATAL_FAILURE(crashSendingMetrics());
    ASSERT_TRUE(app.storeDefaults(R"({"prefs.sendUsageStatistics": {"type": "bool", "value": false}})"));
    ASSERT_TRUE(app.start()) << log();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("bản ghi crash giao 1 crash diagnostic"), 60000)) << log();
    app.stop();
    EXPECT_TRUE(records().isEmpty()) << log();
    EXPECT_EQ(server.requests().size(), 1u) << log();
}
