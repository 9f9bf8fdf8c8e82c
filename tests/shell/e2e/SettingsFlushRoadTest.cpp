// The real program writes its settings off the GUI thread and still leaves them on disk when
// a termination signal ends it: a build for tests holds its first write on a pipe the test
// names, while the program keeps running. A pipe at the settings file's own name holds up
// nothing.
#include "support/AppProcess.h"
#include "support/FileBytes.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using vantrel::test::AppProcess;

namespace {

// Limits for a broken run, not timing checks.
constexpr int flushLimitMs = 60000;

// Hands `bytes` to the next reader of the pipe at `path`, on a thread of its own (opening a
// pipe waits for its reader). Gives up when nobody reads within the limit.
std::thread feedPipe(const QString& path, QByteArray bytes)
{
    return std::thread([path = QFile::encodeName(path), bytes = std::move(bytes)] {
        int fd = -1;
        for (int waited = 0; fd < 0 && waited < flushLimitMs; waited += 10) {
            fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); // ENXIO until a reader opens it
            if (fd < 0)
                ::usleep(10 * 1000);
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        (void)!::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::close(fd);
    });
}

bool isPipe(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

TEST(SettingsFlushRoad, ASettingsWriteHeldByTheDiskNeitherStallsTheProgramNorIsLostOnSigterm)
{
    VANTREL_REQUIRE_X();
    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    const QString file = app.defaultsFile();
    ASSERT_TRUE(app.storeDefaults("{}"));
    // The program's first settings write waits on this pipe before it reads the file.
    const QString hold = app.homeFile(QStringLiteral("settings-hold"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    app.setEnvironment(QStringLiteral("VANTREL_TEST_HOLD_SETTINGS_WRITE"), hold);

    // The launch stores the version it runs: the program gets to its event loop although
    // that write cannot finish.
    ASSERT_TRUE(app.start(flushLimitMs)) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("the first settings write waits"), flushLimitMs))
        << app.log().toStdString();
    EXPECT_TRUE(AppProcess::storedValue(app.storedDefaults(), QStringLiteral("telemetry.lastVersion")).isUndefined())
        << "the write was not held";

    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("SIGTERM received"), flushLimitMs)) << app.log().toStdString();
    // Another writer's record is what the held write now reads.
    ASSERT_TRUE(vantrel::test::writeBytes(file, R"({"theirs": {"type": "string", "value": "x"}})"));
    std::thread letGo = feedPipe(hold, {});
    ASSERT_TRUE(app.waitForExit(flushLimitMs)) << app.log().toStdString();
    letGo.join();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();

    const QJsonObject stored = app.storedDefaults();
    EXPECT_FALSE(AppProcess::storedValue(stored, QStringLiteral("telemetry.lastVersion")).toString().isEmpty())
        << QJsonDocument(stored).toJson().toStdString();
    EXPECT_EQ(AppProcess::storedValue(stored, QStringLiteral("theirs")).toString(), QStringLiteral("x"));
}

// A pipe at the settings file's name, which nobody writes to, holds up no launch: the program
// gets ready, keeps the pipe aside as a damaged settings file, says where, and writes its
// settings to a new file.
TEST(SettingsFlushRoad, APipeAtTheSettingsFileHoldsUpNeitherTheLaunchNorItsWrites)
{
    VANTREL_REQUIRE_X();
    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    const QString file = app.defaultsFile();
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);

    ASSERT_TRUE(app.start(flushLimitMs)) << app.log().toStdString();

    const QStringList aside = QDir(folder).entryList({QStringLiteral("defaults.json.damaged-*")}, QDir::System);
    ASSERT_EQ(aside.size(), 1) << QDir(folder).entryList(QDir::AllEntries | QDir::System).join(u' ').toStdString();
    EXPECT_TRUE(isPipe(QDir(folder).filePath(aside.first())));
    EXPECT_TRUE(app.log().contains(aside.first())) << app.log().toStdString();
    // The launch stores the version it runs, in a file of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !isPipe(file)
                   && !AppProcess::storedValue(app.storedDefaults(), QStringLiteral("telemetry.lastVersion"))
                           .toString()
                           .isEmpty();
        },
        flushLimitMs))
        << app.log().toStdString();
    app.stop();
}
