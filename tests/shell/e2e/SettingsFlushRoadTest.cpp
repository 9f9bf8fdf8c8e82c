// The real program writes its settings off the GUI thread and still leaves them on disk when
// a termination signal ends it. The settings file is a named pipe, so its reads wait for the
// test: the program's first write is held in the middle while the program keeps running.
#include "support/AppProcess.h"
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
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);

    // The start-up read gets an empty record; the first write's read then waits on the pipe.
    std::thread startRead = feedPipe(file, "{}");
    // The launch stores the version it runs: the program gets to its event loop although
    // that write cannot finish.
    ASSERT_TRUE(app.start(flushLimitMs)) << app.log().toStdString();
    startRead.join();
    EXPECT_TRUE(isPipe(file)) << "the write was not held";

    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("SIGTERM received"), flushLimitMs)) << app.log().toStdString();
    // Another writer's record is what the held write now reads.
    std::thread writeRead = feedPipe(file, R"({"theirs": {"type": "string", "value": "x"}})");
    ASSERT_TRUE(app.waitForExit(flushLimitMs)) << app.log().toStdString();
    writeRead.join();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();

    ASSERT_FALSE(isPipe(file));
    const QJsonObject stored = app.storedDefaults();
    EXPECT_FALSE(AppProcess::storedValue(stored, QStringLiteral("telemetry.lastVersion")).toString().isEmpty())
        << QJsonDocument(stored).toJson().toStdString();
    EXPECT_EQ(AppProcess::storedValue(stored, QStringLiteral("theirs")).toString(), QStringLiteral("x"));
}
