// The real program is offered an update by a signed feed on 127.0.0.1. Run by the superuser from
// a folder it may write, it never replaces its own program file, and hands the download to the
// browser instead. Installing for a user, it stands aside for the installed program once that
// has started and quits once that is up; one that never comes up is ended and undone.

#include "services/update/e2e/FeedLaunch.h"
#include "support/FileBytes.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"
#include "support/desktop/SilentBus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/ProcessState.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A bound for a broken run, not a timing check.
constexpr int installLimitMs = 60000;
// A Quit ends within a few seconds: only a program that waits for something for good passes this.
constexpr int quitLimitMs = 20000;

QByteArray digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// Copies the real program into `folder` as "vantrel", in a folder of its own that the program may
// change and the test may fill. Its path; empty when it could not be copied.
QString copyOfProgramIn(const QTemporaryDir& folder)
{
    const QString program = folder.filePath(QStringLiteral("vantrel"));
    return folder.isValid() && QFile::copy(QStringLiteral(VANTREL_BINARY), program) ? program : QString();
}

// Starts `session` on a bus of its own and launches it with the update log on.
::testing::AssertionResult launchWithUpdateLog(AccessibleApp& session)
{
    if (auto bus = session.startBus(); !bus)
        return bus;
    session.app.setLoggingRules(QStringLiteral("app.vantrel.update.info=true"));
    return session.launch({}, installLimitMs);
}

} // namespace

TEST(UpdateInstallRoad, ACopyRunBySuperuserOpensTheDownloadAndKeepsItsProgram)
{
    VANTREL_REQUIRE_X();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run by the superuser shows this road";
    QTemporaryDir folder;
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    // A copy of the program in a folder of its own that the superuser may write.
    const QString program = copyOfProgramIn(folder);
    ASSERT_FALSE(program.isEmpty());
    const QByteArray before = digest(program);
    ASSERT_FALSE(before.isEmpty());
    // The desktop's opener, as the program finds it on PATH: it notes what it was asked to open.
    const QString opened = tools.filePath(QStringLiteral("opened"));
    const QString opener = tools.filePath(QStringLiteral("xdg-open"));
    ASSERT_TRUE(writeExecutable(opener, QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8()));

    SigningKey key;
    LocalHttpServer server;
    AccessibleApp session{program};
    session.app.setEnvironment(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    ASSERT_NO_FATAL_FAILURE(launchOnFeed(key, server, session, QStringLiteral("999.0"), true,
                                         QStringLiteral("found version \"999.0\" (critical)"), installLimitMs));
    ASSERT_TRUE(session.openControlPanel(installLimitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Update now"), installLimitMs)) << session.showingTree();
    ASSERT_TRUE(session.tree.waitFor(
        session.root, [](const AccessibleElement& e) { return e.name == QLatin1String("Vantrel 999.0 is available"); },
        installLimitMs))
        << session.showingTree();
    EXPECT_FALSE(session.tree.find(session.root, [](const AccessibleElement& e) {
        return e.name == QLatin1String("Install and Relaunch");
    })) << session.showingTree();
    ASSERT_TRUE(session.clickButton(QStringLiteral("Download"), installLimitMs)) << session.showingTree();

    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(opened).contains('\n'); }, installLimitMs))
        << session.app.log().toStdString();
    EXPECT_EQ(readBytes(opened).trimmed(), server.url(QStringLiteral("/vantrel")).toString().toUtf8());
    EXPECT_TRUE(session.app.waitForLog(QStringLiteral("superuser never replaces itself"), installLimitMs))
        << session.app.log().toStdString();
    // Nothing was downloaded by the program, its file is as it was, and it still runs.
    const auto requests = server.requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/vantrel"; }));
    EXPECT_EQ(digest(program), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"vantrel"});
    EXPECT_TRUE(session.app.isRunning());
    session.app.stop();
}

// An update killed half-way left its staging file and the kept previous program beside the
// program file; the next launch removes both, and leaves a file of the same look but another name.
TEST(UpdateInstallRoad, TheNextLaunchRemovesWhatAKilledUpdateLeft)
{
    VANTREL_REQUIRE_X();
    QTemporaryDir folder;
    const QString program = copyOfProgramIn(folder);
    ASSERT_FALSE(program.isEmpty());
    const QStringList left{".vantrel.update-Ab12Cd", ".vantrel.previous-Zz9Yx8"};
    for (const QString& name : left + QStringList{".vantrel.update-notes"})
        ASSERT_TRUE(writeBytes(folder.filePath(name), "half"));

    AccessibleApp session{program};
    ASSERT_TRUE(launchWithUpdateLog(session));
    ASSERT_TRUE(session.app.waitForLog(QStringLiteral("removed what an interrupted update left"), installLimitMs))
        << session.app.log().toStdString();
    QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{".vantrel.update-notes", "vantrel"}));
    session.app.stop();
}

// A pipe named like a leftover is no file an update left: the launch's clean-up passes it by
// without waiting for a writer, removes the leftover listed after it, and Quit ends the program.
TEST(UpdateInstallRoad, APipeNamedLikeALeftoverHoldsNeitherTheCleanUpNorTheQuit)
{
    VANTREL_REQUIRE_X();
    QTemporaryDir folder;
    const QString program = copyOfProgramIn(folder);
    ASSERT_FALSE(program.isEmpty());
    // The names sort: the pipe comes first.
    const QString pipe = folder.filePath(QStringLiteral(".vantrel.previous-Pipe00"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(writeBytes(folder.filePath(QStringLiteral(".vantrel.update-Ab12Cd")), "half"));

    AccessibleApp session{program};
    ASSERT_TRUE(launchWithUpdateLog(session));
    ASSERT_TRUE(session.openControlPanel(installLimitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Quit"), installLimitMs)) << session.showingTree();
    EXPECT_TRUE(session.app.waitForExit(quitLimitMs)) << "the program did not quit\n"
                                                      << session.app.log().toStdString();
    EXPECT_TRUE(session.app.log().contains(QStringLiteral("removed what an interrupted update left")))
        << session.app.log().toStdString();
    QStringList names =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{".vantrel.previous-Pipe00", "vantrel"}))
        << names.join(QLatin1Char(' ')).toStdString();
    session.app.stop();
}

namespace {

// Whether the window with the X server's keyboard focus belongs to process `pid`.
bool keyboardFocusIsWith(qint64 pid)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")});
    return process.waitForFinished(30000) && process.exitCode() == 0
           && process.readAllStandardOutput().trimmed().toLongLong() == pid;
}

int dockedIcons(const AppProcess& app)
{
    int count = 0;
    for (const QRect& window : app.visibleWindows())
        count += isDockedTrayIcon(window) ? 1 : 0;
    return count;
}

// A copy of the real program in a folder of its own that it may replace, offered `newProgram`
// as version 999.0 and told to install it: the old copy of an update's hand-over.
class HandOverRoad : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(side.isValid());
        program = copyOfProgramIn(folder);
        ASSERT_FALSE(program.isEmpty());
        before = digest(program);
        // The superuser's copy never replaces itself: the suite run by the superuser installs
        // for a user of its own, who owns the folder and the program.
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (uid == 0) {
            uid = gid = 4242;
            ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), uid, gid), 0);
            ASSERT_EQ(::chown(QFile::encodeName(program).constData(), uid, gid), 0);
        }
        installUser = QStringLiteral("%1:%2").arg(uid).arg(gid);
    }

    QString reportPath() const { return side.filePath(QStringLiteral("report")); }
    qint64 reportedPid() const { return readBytes(reportPath()).trimmed().toLongLong(); }

    // Starts the old copy on a feed offering `newProgram` and presses "Install and Relaunch".
    void install(AccessibleApp& session, const QByteArray& newProgram, const QString& readyLimit)
    {
        session.app.setEnvironment(QStringLiteral("VANTREL_UPDATE_INSTALL_USER"), installUser);
        session.app.setEnvironment(QStringLiteral("VANTREL_UPDATE_READY_LIMIT"), readyLimit);
        ASSERT_NO_FATAL_FAILURE(launchOnFeed(key, server, session, QStringLiteral("999.0"), true,
                                             QStringLiteral("found version \"999.0\" (critical)"), installLimitMs,
                                             newProgram));
        ASSERT_TRUE(session.app.waitForWindow(isDockedTrayIcon, installLimitMs)) << "the icon never docked";
        ASSERT_TRUE(session.openControlPanel(installLimitMs));
        ASSERT_TRUE(session.clickButton(QStringLiteral("Update now"), installLimitMs)) << session.showingTree();
        ASSERT_TRUE(session.clickButton(QStringLiteral("Install and Relaunch"), installLimitMs))
            << session.showingTree();
    }

    QTemporaryDir folder;
    QTemporaryDir side;
    QString program;
    QByteArray before;
    QString installUser;
    SigningKey key;
    LocalHttpServer server;
};

} // namespace

// The installed program comes up: the old copy stood aside for it (it took the guard, so a
// later launch hands over to it), then quit, and the previous program file is gone.
TEST_F(HandOverRoad, AnInstalledProgramThatComesUpTakesOverAndTheOldCopyQuits)
{
    VANTREL_REQUIRE_X();
    // The new version is the real program, logging beside the test.
    const QString newLog = side.filePath(QStringLiteral("new.log"));
    const QByteArray newProgram = QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec '%2' \"$@\" 2>>'%3'\n")
                                      .arg(reportPath(), QStringLiteral(VANTREL_BINARY), newLog)
                                      .toUtf8();
    AccessibleApp old{program};
    ASSERT_NO_FATAL_FAILURE(install(old, newProgram, QStringLiteral("600")));

    ASSERT_TRUE(old.app.waitForExit(installLimitMs)) << old.app.log().toStdString();
    EXPECT_EQ(old.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.app.exitCode(), 0) << old.app.log().toStdString();
    EXPECT_TRUE(old.app.log().contains("handing over to the updated program")) << old.app.log().toStdString();
    const qint64 pid = reportedPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processRuns(pid)) << readBytes(newLog).toStdString();
    // The new program logs its report once it has made it, so the old copy may quit before
    // the line is written.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readBytes(newLog).contains("ready reported"); }, installLimitMs))
        << readBytes(newLog).toStdString();
    EXPECT_EQ(readBytes(program), newProgram);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"vantrel"});

    AppProcess later{QStringLiteral(VANTREL_BINARY)};
    later.useHomeOf(old.app);
    ASSERT_TRUE(later.launch());
    ASSERT_TRUE(later.waitForExit(installLimitMs)) << later.log().toStdString();
    EXPECT_EQ(later.exitCode(), 0) << later.log().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readBytes(newLog).contains("another launch asked for the control panel"); }, installLimitMs));
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, installLimitMs));
}

// The installed program says it started and then never comes up: it hangs until the watchdog's
// limit, or it ends. The old copy lets go of the guard and its icon meanwhile; then the new
// program is gone, the previous program is back byte for byte, and the old copy runs on with
// its icon and the guard.
TEST_F(HandOverRoad, AnInstalledProgramThatNeverComesUpIsUndoneAndTheOldCopyRunsOn)
{
    VANTREL_REQUIRE_X();
    struct Case {
        const char* name;
        const char* rest; // after it said it started
        bool gated;       // it waits for the test's gate file, then ends
        const char* readyLimit;
        const char* reason;
    };
    const Case cases[] = {
        {"ends", "while [ ! -e '%GATE%' ]; do sleep 0.05; done; exit 3", true, "600",
         "the new version ended before it came up"},
        {"hangs", "exec sleep 600", false, "20", "the new version did not come up within 20 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(reportPath());
        const QString gate = side.filePath(QStringLiteral("gate"));
        QFile::remove(gate);
        const QByteArray newProgram =
            QStringLiteral(
                "#!/bin/sh\necho $$ > '%1.tmp' && mv '%1.tmp' '%1'\necho $$ > \"$VANTREL_RELAUNCH_TOKEN\"\n%2\n")
                .arg(reportPath(), QString::fromLatin1(c.rest).replace(QStringLiteral("%GATE%"), gate))
                .toUtf8();
        AccessibleApp old{program};
        ASSERT_NO_FATAL_FAILURE(install(old, newProgram, QString::fromLatin1(c.readyLimit)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPid() > 0; }, installLimitMs)) << old.app.log().toStdString();
        const qint64 pid = reportedPid();

        if (c.gated) {
            // Standing aside: the icon is gone and a plain launch runs instead of handing over.
            EXPECT_TRUE(old.app.waitForLog(QStringLiteral("handing over to the updated program"), installLimitMs))
                << old.app.log().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return dockedIcons(old.app) == 0; }, installLimitMs));
            AppProcess second{QStringLiteral(VANTREL_BINARY)};
            second.useHomeOf(old.app);
            ASSERT_TRUE(second.start(installLimitMs)) << second.log().toStdString();
            second.stop();
            EXPECT_TRUE(old.app.isRunning());
            ASSERT_TRUE(writeBytes(gate, {}));
        }

        EXPECT_TRUE(old.app.waitForLog(QStringLiteral("the previous version is back"), installLimitMs))
            << old.app.log().toStdString();
        EXPECT_TRUE(old.app.log().contains(QString::fromLatin1(c.reason))) << old.app.log().toStdString();
        EXPECT_FALSE(processRuns(pid));
        // Nothing else may be left running: the hung stand-in goes with the test otherwise.
        ::kill(pid_t(pid), SIGKILL);
        EXPECT_EQ(digest(program), before);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"vantrel"});
        ASSERT_TRUE(old.app.isRunning()) << old.app.log().toStdString();
        EXPECT_TRUE(old.app.waitForWindow(isDockedTrayIcon, installLimitMs)) << "the icon did not come back";
        // It holds the guard again: a later launch hands over to it.
        AppProcess later{QStringLiteral(VANTREL_BINARY)};
        later.useHomeOf(old.app);
        ASSERT_TRUE(later.launch());
        ASSERT_TRUE(later.waitForExit(installLimitMs)) << later.log().toStdString();
        EXPECT_EQ(later.exitCode(), 0) << later.log().toStdString();
        EXPECT_TRUE(old.app.waitForLog(QStringLiteral("another launch asked for the control panel"), installLimitMs));
        old.app.stop();
    }
}

// On a session bus that takes connections and never answers, the program does without it; the
// installed program it starts still gets the session's address (and probes that bus itself),
// and the hand-over does not wait on the bus. The install is driven by keys, the way the
// program shows no widgets to the accessibility bus without a session bus that answers: a
// second launch opens the control panel, whose forced-update screen takes Return as "Update
// now", and keys press the update window's "Install and Relaunch".
TEST_F(HandOverRoad, OnASilentSessionBusTheInstalledProgramGetsTheSessionsAddress)
{
    VANTREL_REQUIRE_X();
    SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    const QString newLog = side.filePath(QStringLiteral("new.log"));
    const QString seenBus = side.filePath(QStringLiteral("bus"));
    const QByteArray newProgram = QStringLiteral(
                                      "#!/bin/sh\nprintf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > '%1'\necho $$ > '%2'\n"
                                      "exec '%3' \"$@\" 2>>'%4'\n")
                                      .arg(seenBus, reportPath(), QStringLiteral(VANTREL_BINARY), newLog)
                                      .toUtf8();
    AccessibleApp old{program};
    old.app.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    old.app.setEnvironment(QStringLiteral("VANTREL_UPDATE_INSTALL_USER"), installUser);
    old.app.setEnvironment(QStringLiteral("VANTREL_UPDATE_READY_LIMIT"), QStringLiteral("600"));
    serveFeedTo(key, server, old.app, QStringLiteral("999.0"), true, newProgram);
    ASSERT_TRUE(old.app.storeDefaults(R"({"onboarding.completed": {"type": "bool", "value": true}})"));
    ASSERT_TRUE(old.app.start(installLimitMs)) << old.app.log().toStdString();
    ASSERT_TRUE(old.app.log().contains(QStringLiteral("did not answer"))) << old.app.log().toStdString();
    ASSERT_TRUE(old.app.waitForLog(QStringLiteral("found version \"999.0\" (critical)"), installLimitMs))
        << old.app.log().toStdString();

    AppProcess second{QStringLiteral(VANTREL_BINARY)};
    second.useHomeOf(old.app);
    ASSERT_TRUE(second.launch());
    ASSERT_TRUE(second.waitForExit(installLimitMs)) << second.log().toStdString();
    ASSERT_TRUE(old.app.waitForLog(QStringLiteral("another launch asked for the control panel"), installLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocusIsWith(old.app.processId()); }, installLimitMs))
        << "the control panel never took the keyboard";
    ASSERT_TRUE(xdotool({"key", "Return"}));
    // The update window opens with the focus on its first button, Later: Tab moves it to
    // "Install and Relaunch", which Return presses.
    ASSERT_TRUE(old.activateWindowNamed(QStringLiteral("^Software Update$"), installLimitMs));
    ASSERT_TRUE(xdotool({"key", "Tab", "Return"}));

    ASSERT_TRUE(old.app.waitForExit(installLimitMs)) << "the old copy did not hand over\n"
                                                     << old.app.log().toStdString();
    EXPECT_EQ(old.app.exitCode(), 0) << old.app.log().toStdString();
    const qint64 pid = reportedPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(readBytes(seenBus).toStdString(), bus.address().toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return readBytes(newLog).contains("ready reported"); }, installLimitMs))
        << readBytes(newLog).toStdString();
    EXPECT_TRUE(readBytes(newLog).contains("did not answer")) << readBytes(newLog).toStdString();
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, installLimitMs));
}
