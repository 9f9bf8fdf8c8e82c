// Crash records through the real application: a crash of the running app leaves one record,
// and the next launch reports the records it finds and deletes them, damaged ones too.
#include "platform/CrashRecord.h"
#include "support/AppProcess.h"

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
    }

    QString folder() const { return app.homeFile(QStringLiteral("state/Vantrel/crashes")); }
    QStringList records() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    std::string log() { return app.log().toStdString(); }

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
