#include "support/LocalHttpServer.h"
#include "services/update/support/SignedFeed.h"
#include "services/update/support/SigningKey.h"
#include "services/update/support/UpdateDoubles.h"

#include "services/UpdateManager.h"
#include "services/update/UpdateWindow.h"
#include "platform/ProcessState.h"
#include "platform/SessionBus.h"
#include "services/update/Updater.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/desktop/SilentBus.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Generous bounds for a busy machine; the limits under test are much shorter.
constexpr int waitMs = 30000;

// What the updater told its delegate, in order.
class RecordingDelegate final : public UpdateFrameworkDelegate {
public:
    bool focus = false;
    QStringList events;

    void foundValidUpdate(const UpdateItem& item) override
    {
        events << QStringLiteral("found %1%2").arg(item.displayVersion, item.critical ? " critical" : "");
    }
    void foundNoUpdate() override { events << QStringLiteral("no update"); }
    bool supportsGentleScheduledReminders() const override { return true; }
    bool shouldShowScheduledUpdate(const UpdateItem&, bool immediateFocus) override
    {
        events << QStringLiteral("focus? %1").arg(immediateFocus);
        return immediateFocus;
    }
    void willShowUpdate(bool showsItself, const UpdateItem&, const UserUpdateState& state) override
    {
        events << QStringLiteral("will show itself=%1 user=%2").arg(showsItself).arg(state.userInitiated);
    }
    void updateGotAttention(const UpdateItem&) override { events << QStringLiteral("attention"); }
    void willFinishUpdateSession() override { events << QStringLiteral("finish"); }
};

struct Release {
    explicit Release(const char* version, bool critical = false)
        : version(QString::fromLatin1(version)), critical(critical)
    {
    }
    Release withSize(qint64 size) const
    {
        Release release = *this;
        release.announcedSize = size;
        return release;
    }
    Release withSignature(QByteArray signature) const
    {
        Release release = *this;
        release.downloadSignature = std::move(signature);
        return release;
    }

    QString version;
    bool critical;
    qint64 announcedSize = -1;    // -1: the program's real size
    QByteArray downloadSignature; // empty: the program's real signature
};

class UpdaterFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(side.isValid());
        executable = folder.filePath(QStringLiteral("vantrel"));
        ASSERT_TRUE(writeExecutable(executable, oldProgram));
        // The stand-in for the new version: it tells what it was given, then says it started
        // and, once the old copy stood aside, that it is up.
        newProgram = QStringLiteral("#!/bin/sh\n"
                                    "{ stat -c %a \"$(dirname \"$VANTREL_RELAUNCH_TOKEN\")\"\n"
                                    "  [ -e \"$VANTREL_RELAUNCH_TOKEN\" ] && echo existed\n"
                                    "  echo \"$VANTREL_RELAUNCH_TOKEN\"; } > '%1'\n"
                                    "echo $$ > \"$VANTREL_RELAUNCH_TOKEN\"\n"
                                    "while [ ! -e '%1.aside' ]; do sleep 0.01; done\n"
                                    "echo $$ > \"$VANTREL_RELAUNCH_TOKEN.ready\"\n")
                         .arg(reportPath())
                         .toUtf8()
                     + QByteArray(40000, '#');
        // A test run by the superuser installs as someone else: the superuser's copy never
        // replaces itself.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), testUser.uid, testUser.gid), 0);
            ASSERT_EQ(::chown(QFile::encodeName(executable).constData(), testUser.uid, testUser.gid), 0);
        } else {
            testUser = SelfInstall::User::effective();
        }
    }

    // Where the stand-in programs write what they report.
    QString reportPath() const { return side.filePath(QStringLiteral("report")); }
    // A program that writes its process id to the report and does not say it started; `rest`
    // follows (it sleeps, or it ends when its gate file appears).
    QByteArray silentProgram(const QByteArray& rest) const
    {
        return QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && mv '%1.tmp' '%1'\n%2\n")
            .arg(reportPath(), QString::fromUtf8(rest))
            .toUtf8();
    }
    // One that says it started and then never says it is up.
    QByteArray startedProgram(const QByteArray& rest) const
    {
        return silentProgram("echo $$ > \"$VANTREL_RELAUNCH_TOKEN\"\n" + rest);
    }
    // The file a stand-in's `rest` may wait for, written as "%GATE%".
    QString gatePath() const { return reportPath() + QStringLiteral(".gate"); }
    QByteArray withGate(const char* rest) const
    {
        return QString::fromLatin1(rest).replace(QStringLiteral("%GATE%"), gatePath()).toUtf8();
    }

    // Offers `program` as version 2.0 over a fresh old program, presses the install button
    // (`failed` then follows the updater) and waits until the stand-in wrote its process id:
    // the updater, and that id (0 when it never did).
    std::pair<std::unique_ptr<Updater>, qint64> startStandIn(const QByteArray& program,
                                                             std::unique_ptr<QSignalSpy>& failed)
    {
        QFile::remove(reportPath());
        QFile::remove(gatePath());
        EXPECT_TRUE(writeBytes(executable, oldProgram));
        newProgram = program;
        publish({Release("2.0")});
        relaunched.clear();
        handOver.clear();
        auto updater = makeUpdater(config());
        updater->start(delegate);
        if (!runCheck(*updater, [&] { updater->checkForUpdates(); }) || !updater->window())
            return {std::move(updater), 0};
        failed = std::make_unique<QSignalSpy>(updater.get(), &Updater::installFailed);
        updater->window()->acceptButton()->click();
        // The new program runs; this copy waits for it without holding its event loop. A run
        // out of time shows as no pid in the report, which the caller checks.
        static_cast<void>(QTest::qWaitFor([&] { return QFileInfo(reportPath()).size() > 0; }, waitMs));
        return {std::move(updater), readBytes(reportPath()).trimmed().toLongLong()};
    }

    void TearDown() override
    {
        // A read-only test folder must become removable again.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QByteArray feedFor(const std::vector<Release>& releases) const
    {
        std::vector<FeedRelease> listed;
        for (const Release& release : releases)
            listed.push_back({release.version, release.critical, server.url(QStringLiteral("/vantrel")),
                              release.announcedSize < 0 ? newProgram.size() : release.announcedSize,
                              release.downloadSignature.isEmpty() ? key.sign(newProgram) : release.downloadSignature});
        return rssFeed(listed);
    }

    // Serves the feed signed with the test's key, and the new program.
    void publish(const std::vector<Release>& releases)
    {
        serveSignedFeed(server, key, feedFor(releases));
        server.respond("/vantrel", LocalHttpServer::Response(200, newProgram));
    }

    UpdaterConfig config() const
    {
        UpdaterConfig config;
        config.feedUrl = server.url(QStringLiteral("/feed.xml"));
        config.publicKey = key.publicKey();
        config.runningVersion = QStringLiteral("1.0");
        config.executable = executable;
        config.feedLimits = {64 * 1024, 5000, 1500};
        config.downloadTotalMs = 5000;
        config.downloadStallMs = 1500;
        config.user = testUser;
        return config;
    }

    std::unique_ptr<Updater> makeUpdater(UpdaterConfig config)
    {
        UpdaterHooks hooks;
        hooks.standAside = [this] {
            handOver << QStringLiteral("stand aside");
            // The stand-in that comes up waits for this.
            EXPECT_TRUE(writeBytes(reportPath() + QStringLiteral(".aside"), {}));
        };
        hooks.relaunch = [this](const QString& path) {
            handOver << QStringLiteral("quit");
            relaunched << path;
        };
        hooks.takeBack = [this] { handOver << QStringLiteral("take back"); };
        hooks.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        hooks.immediateFocus = [this] { return delegate.focus; };
        return std::make_unique<Updater>(std::move(config), clock, std::move(hooks));
    }

    // Starts `updater` (its first, scheduled check) or runs a user-initiated check, and waits for its end.
    static bool runCheck(Updater& updater, const std::function<void()>& begin)
    {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        begin();
        return finished.count() > 0 || finished.wait(waitMs);
    }

    // Presses the found window's main button and waits until the install ends either way.
    bool pressInstall(Updater& updater)
    {
        if (!updater.window() || updater.window()->kind() != UpdateWindow::Kind::found)
            return false;
        QSignalSpy failed(&updater, &Updater::installFailed);
        updater.window()->acceptButton()->click();
        return QTest::qWaitFor([&] { return failed.count() > 0 || !relaunched.isEmpty() || !opened.empty(); }, waitMs);
    }

    long requestsFor(const QByteArray& path) const
    {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
    }

    QStringList leftovers() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    SigningKey key;
    LocalHttpServer server;
    ManualClock clock;
    QTemporaryDir folder;
    QTemporaryDir side;
    QString executable;
    SelfInstall::User testUser{4242, 4242};
    const QByteArray oldProgram = "#!/bin/sh\necho 1.0\n";
    QByteArray newProgram;
    RecordingDelegate delegate;
    QStringList relaunched;
    // The hand-over hooks, in the order they ran.
    QStringList handOver;
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(UpdaterFixture, AValidCriticalItemBlocksAndIsAnnounced)
{
    publish({Release("1.5"), Release("2.0", true)});
    auto updater = makeUpdater(config());
    Updater* framework = updater.get();
    QSignalSpy finished(framework, &Updater::checkFinished);
    auto notifications = std::make_unique<RecordingNotifications>();
    RecordingNotifications* centre = notifications.get();
    // The manager starts the updater at once: its first check runs in the background.
    UpdateManager updates(std::move(updater), std::move(notifications));
    ASSERT_TRUE(finished.wait(waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates.isBlocked(); }, waitMs));
    EXPECT_EQ(updates.pendingVersion(), "2.0");
    // No Vantrel window is active: the framework shows nothing and the notification tells.
    EXPECT_EQ(framework->window(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centre->added.empty(); }, waitMs));
    EXPECT_EQ(centre->added.front().identifier, "app.vantrel.update");
    EXPECT_EQ(centre->added.front().content.title, "Vantrel 2.0 is available");
    EXPECT_EQ(centre->added.front().content.body, "Click to see what is new and update.");
}

TEST_F(UpdaterFixture, AnItemNotNewerIsNoUpdate)
{
    publish({Release("1.0", true), Release("0.9")});
    auto updater = makeUpdater(config());
    ASSERT_TRUE(runCheck(*updater, [&] { updater->start(delegate); }));
    EXPECT_EQ(delegate.events, QStringList{"no update"});
    EXPECT_EQ(updater->window(), nullptr);

    // Asked by the user, the answer is the up-to-date window; closing it ends the session.
    delegate.events.clear();
    ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
    ASSERT_NE(updater->window(), nullptr);
    EXPECT_EQ(updater->window()->kind(), UpdateWindow::Kind::upToDate);
    EXPECT_EQ(updater->window()->message(), "Vantrel 1.0 is the newest version available.");
    updater->window()->acceptButton()->click();
    EXPECT_EQ(delegate.events, (QStringList{"no update", "finish"}));
}

TEST_F(UpdaterFixture, AFeedThatIsNotBelievedReportsNothing)
{
    struct Case {
        const char* name;
        std::function<void(UpdaterFixture&, UpdaterConfig&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"tampered feed",
         [](UpdaterFixture& f, UpdaterConfig&) {
             // Signed as published, then changed on the way.
             const QByteArray feed = f.feedFor({Release("2.0", true)});
             f.server.respond("/feed.xml.sig", {200, f.key.sign(feed).toBase64()});
             f.server.respond("/feed.xml", {200, QByteArray(feed).replace("2.0", "3.0")});
         },
         "signature does not verify"},
        {"signed with another key",
         [](UpdaterFixture& f, UpdaterConfig&) {
             const SigningKey other;
             const QByteArray feed = f.feedFor({Release("2.0", true)});
             f.server.respond("/feed.xml", {200, feed});
             f.server.respond("/feed.xml.sig", {200, other.sign(feed).toBase64()});
         },
         "signature does not verify"},
        {"no signature",
         [](UpdaterFixture& f, UpdaterConfig&) {
             f.server.respond("/feed.xml.sig", {404, {}});
         },
         "HTTP status 404"},
        {"endless feed",
         [](UpdaterFixture& f, UpdaterConfig&) {
             f.server.respond("/feed.xml", LocalHttpServer::Response().endlessBody());
         },
         "longer than"},
        {"silent server",
         [](UpdaterFixture& f, UpdaterConfig&) { f.server.respond("/feed.xml", LocalHttpServer::Response::silence()); },
         "stopped answering"},
        {"server error",
         [](UpdaterFixture& f, UpdaterConfig&) {
             f.server.respond("/feed.xml", {500, "oops"});
         },
         "HTTP status 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish({Release("2.0", true)});
        UpdaterConfig settings = config();
        c.spoil(*this, settings);
        delegate.events.clear();
        LogCapture log("app.vantrel.update");
        auto updater = makeUpdater(settings);
        ASSERT_TRUE(runCheck(*updater, [&] { updater->start(delegate); }));
        EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(", ").toStdString();
        EXPECT_EQ(updater->window(), nullptr);
        const QString lines = log.lines().join('\n');
        EXPECT_TRUE(lines.contains("update check failed") && lines.contains(c.reason)) << lines.toStdString();
    }
}

TEST_F(UpdaterFixture, AGoodDownloadReplacesTheProgramAndRelaunches)
{
    publish({Release("2.0")});
    auto updater = makeUpdater(config());
    updater->start(delegate);
    ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
    ASSERT_NE(updater->window(), nullptr);
    EXPECT_EQ(updater->window()->title(), "Vantrel 2.0 is available");
    EXPECT_EQ(updater->window()->acceptButton()->text(), "Install and Relaunch");
    ASSERT_TRUE(pressInstall(*updater));

    // It stood aside when the new program started, and quit only once that one was up.
    EXPECT_EQ(handOver, (QStringList{"stand aside", "quit"}));
    EXPECT_EQ(relaunched, QStringList{executable});
    EXPECT_EQ(readBytes(executable), newProgram);
    EXPECT_TRUE(QFileInfo(executable).isExecutable());
    EXPECT_EQ(leftovers(), QStringList{"vantrel"});
    EXPECT_TRUE(opened.empty());

    // The new program was told where to say it started: a file not made yet, by an absolute
    // path, in a folder only this user may enter.
    const QStringList report = QString::fromUtf8(readBytes(reportPath())).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(report.size(), 2) << report.join('|').toStdString();
    EXPECT_EQ(report[0], "700");
    EXPECT_TRUE(QFileInfo(report[1]).isAbsolute()) << report[1].toStdString();
}

// Where this run set a silent session bus aside, the new program still gets the address the
// session gave, so that it probes the bus itself rather than doing without one unsaid.
TEST_F(UpdaterFixture, TheNewProgramGetsTheSessionBusThatThisRunSetAside)
{
    vantrel::test::SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", before); });
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_EQ(SessionBus::setAsideIfSilent(std::chrono::milliseconds(500)), bus.address());
    const QString seen = side.filePath(QStringLiteral("bus"));
    newProgram.insert(qsizetype(std::strlen("#!/bin/sh\n")),
                      QStringLiteral("printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > '%1'\n").arg(seen).toUtf8());

    publish({Release("2.0")});
    auto updater = makeUpdater(config());
    updater->start(delegate);
    ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
    ASSERT_TRUE(pressInstall(*updater));
    EXPECT_EQ(relaunched, QStringList{executable});
    EXPECT_EQ(readBytes(seen), bus.address().toUtf8());
}

// The previous program is kept until the new one says it started; when it does not, within the
// limit or before it ends, the new one is ended and the previous file goes back.
TEST_F(UpdaterFixture, ANewProgramThatDoesNotSayItStartedIsUndone)
{
    struct Case {
        const char* name;
        const char* rest; // what the stand-in does after it wrote its process id
        bool endsByItself;
        double advanceSec;
        const char* reason;
    };
    const Case cases[] = {
        {"stays silent", "exec sleep 600", false, 31, "the new version did not say it started within 30 s"},
        // It ends once the checks of the waiting state are done (at once would race them).
        {"ends without a word", "while [ ! -e '%GATE%' ]; do sleep 0.01; done; exit 3", true, 1,
         "the new version ended before it said it started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QSignalSpy> spy;
        auto [updater, pid] = startStandIn(silentProgram(withGate(c.rest)), spy);
        ASSERT_GT(pid, 0);
        QSignalSpy& failed = *spy;
        ASSERT_NE(updater->window(), nullptr);
        EXPECT_EQ(updater->window()->progressText(), "Starting Vantrel 2.0…");
        EXPECT_TRUE(updater->window()->progressBar()->isVisible());
        EXPECT_FALSE(updater->window()->acceptButton()->isEnabled());
        EXPECT_EQ(readBytes(executable), newProgram);
        const QStringList during = leftovers();
        ASSERT_EQ(during.size(), 2) << during.join(", ").toStdString();
        EXPECT_TRUE(during[0].startsWith(".vantrel.previous-")) << during[0].toStdString();
        EXPECT_EQ(readBytes(folder.filePath(during[0])), oldProgram);
        if (c.endsByItself) {
            ASSERT_TRUE(writeBytes(gatePath(), {}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, waitMs));
        }

        clock.advance(c.advanceSec);
        ASSERT_TRUE(failed.count() > 0 || failed.wait(waitMs));
        EXPECT_EQ(failed.first().first().toString(), c.reason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, waitMs)) << "the new program was not ended";
        EXPECT_TRUE(relaunched.isEmpty());
        EXPECT_TRUE(handOver.isEmpty()) << handOver.join(", ").toStdString();
        EXPECT_EQ(readBytes(executable), oldProgram);
        EXPECT_TRUE(QFileInfo(executable).isExecutable());
        EXPECT_EQ(leftovers(), QStringList{"vantrel"});
        // This copy goes on and says why; the button may try again.
        EXPECT_EQ(updater->window()->message(), QStringLiteral("The update could not be installed: %1").arg(c.reason));
        EXPECT_EQ(updater->window()->progressText(), "");
        EXPECT_TRUE(updater->window()->acceptButton()->isEnabled());
    }
}

// A new program that said it started but never says it is up (it hangs, or it ends first) is
// killed; the previous program file goes back and the copy that stood aside takes its place
// again, saying why in its window.
TEST_F(UpdaterFixture, ANewProgramThatStartedButNeverComesUpIsUndone)
{
    struct Case {
        const char* name;
        const char* rest; // what the stand-in does after it said it started
        bool endsByItself;
        double advanceSec;
        const char* reason;
    };
    const Case cases[] = {
        {"hangs", "exec sleep 600", false, 61, "the new version did not come up within 60 s"},
        {"ends", "while [ ! -e '%GATE%' ]; do sleep 0.01; done; exit 3", true, 0,
         "the new version ended before it came up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QSignalSpy> spy;
        auto [updater, pid] = startStandIn(startedProgram(withGate(c.rest)), spy);
        ASSERT_GT(pid, 0);
        QSignalSpy& failed = *spy;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !handOver.isEmpty(); }, waitMs));
        EXPECT_EQ(handOver, QStringList{"stand aside"});
        // Standing aside, the copy keeps the previous program and waits past the start's limit.
        clock.advance(31);
        EXPECT_EQ(failed.count(), 0);
        EXPECT_TRUE(processRuns(pid));
        EXPECT_EQ(readBytes(executable), newProgram);
        if (c.endsByItself) {
            ASSERT_TRUE(writeBytes(gatePath(), {}));
        }
        clock.advance(c.advanceSec);
        ASSERT_TRUE(failed.count() > 0 || failed.wait(waitMs));
        EXPECT_EQ(failed.first().first().toString(), c.reason);
        // The new program is gone before anything takes its place.
        EXPECT_FALSE(processRuns(pid));
        EXPECT_EQ(handOver, (QStringList{"stand aside", "take back"}));
        EXPECT_TRUE(relaunched.isEmpty());
        EXPECT_EQ(readBytes(executable), oldProgram);
        EXPECT_TRUE(QFileInfo(executable).isExecutable());
        EXPECT_EQ(leftovers(), QStringList{"vantrel"});
        ASSERT_NE(updater->window(), nullptr);
        EXPECT_TRUE(updater->window()->isVisible());
        EXPECT_EQ(updater->window()->message(), QStringLiteral("The update could not be installed: %1").arg(c.reason));
        EXPECT_TRUE(updater->window()->acceptButton()->isEnabled());
    }
}

// Whatever its permission bits say, a copy run by the superuser, or whose program file belongs
// to someone else, leaves its program file alone and hands the download to the browser.
TEST_F(UpdaterFixture, ASuperuserOrForeignCopyOpensTheDownloadInstead)
{
    struct Case {
        const char* name;
        SelfInstall::User user;
    };
    const Case cases[] = {
        {"run by the superuser", {0, 0}},
        {"file of another user", {testUser.uid + 1, testUser.gid + 1}},
    };
    // Everyone may write the file and its folder: only who runs it and who owns it decide.
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile::setPermissions(executable, everyone);
    QFile::setPermissions(folder.path(), everyone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish({Release("2.0", true)});
        opened.clear();
        UpdaterConfig settings = config();
        settings.user = c.user;
        auto updater = makeUpdater(settings);
        updater->start(delegate);
        ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
        ASSERT_NE(updater->window(), nullptr);
        EXPECT_EQ(updater->window()->acceptButton()->text(), "Download");
        ASSERT_TRUE(pressInstall(*updater));

        EXPECT_EQ(opened, std::vector<QUrl>{server.url(QStringLiteral("/vantrel"))});
        EXPECT_TRUE(relaunched.isEmpty());
        EXPECT_EQ(readBytes(executable), oldProgram);
        EXPECT_EQ(leftovers(), QStringList{"vantrel"});
        EXPECT_EQ(requestsFor("/vantrel"), 0);
    }
}

// An installation killed half-way leaves its staging file or the kept previous program; the next
// start removes them, and nothing else: not another program's, not a link, not one an
// installation running now holds.
TEST_F(UpdaterFixture, WhatAKilledInstallLeftIsRemovedAtTheNextStart)
{
    const QStringList ours{".vantrel.update-Ab12Cd", ".vantrel.previous-Zz9Yx8"};
    const QStringList notOurs{".vantrel.update-notes.txt", ".other.update-Ab12Cd", ".vantrel.previous-Lk00Lk",
                              ".vantrel.previous-Sy1Sy1"};
    for (const QString& name : ours + notOurs.mid(0, 3))
        ASSERT_TRUE(writeBytes(folder.filePath(name), "left"));
    // One held by an installation going on now, and a link to a file elsewhere.
    const int held = ::open(QFile::encodeName(folder.filePath(".vantrel.previous-Lk00Lk")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(writeBytes(side.filePath("elsewhere"), "keep"));
    ASSERT_TRUE(QFile::link(side.filePath("elsewhere"), folder.filePath(".vantrel.previous-Sy1Sy1")));

    auto updater = makeUpdater(config());
    QSignalSpy removed(updater.get(), &Updater::leftoversRemoved);
    updater->start(delegate);
    ASSERT_TRUE(removed.count() > 0 || removed.wait(waitMs));
    ::close(held);

    QStringList expectRemoved = removed.first().first().toStringList();
    expectRemoved.sort();
    QStringList sortedOurs = ours;
    sortedOurs.sort();
    EXPECT_EQ(expectRemoved, sortedOurs);
    QStringList expectLeft = notOurs + QStringList{"vantrel"};
    expectLeft.sort();
    QStringList left =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, expectLeft);
    EXPECT_EQ(readBytes(side.filePath("elsewhere")), "keep");
}

TEST_F(UpdaterFixture, ABadDownloadInstallsNothing)
{
    struct Case {
        const char* name;
        Release release;
        std::optional<LocalHttpServer::Response> download;
    };
    const Case cases[] = {
        {"larger than announced", Release("2.0").withSize(1000), std::nullopt},
        {"smaller than announced", Release("2.0").withSize(50000), std::nullopt},
        {"bad signature", Release("2.0").withSignature(QByteArray(64, 'x')), std::nullopt},
        {"endless body", Release("2.0"), LocalHttpServer::Response().endlessBody()},
        {"silent server", Release("2.0"), LocalHttpServer::Response::silence()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish({c.release});
        if (c.download)
            server.respond("/vantrel", *c.download);
        auto updater = makeUpdater(config());
        updater->start(delegate);
        ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
        QSignalSpy failed(updater.get(), &Updater::installFailed);
        ASSERT_TRUE(pressInstall(*updater));
        EXPECT_EQ(failed.count(), 1);
        EXPECT_TRUE(relaunched.isEmpty());
        EXPECT_EQ(readBytes(executable), oldProgram);
        EXPECT_EQ(leftovers(), QStringList{"vantrel"});
        // The window says so and offers the button again.
        EXPECT_TRUE(updater->window()->message().startsWith("The update could not be installed"));
        EXPECT_TRUE(updater->window()->acceptButton()->isEnabled());
    }
}

TEST_F(UpdaterFixture, AReadOnlyCopyOpensTheDownload)
{
    publish({Release("2.0", true)});
    QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther);
    auto updater = makeUpdater(config());
    updater->start(delegate);
    ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
    ASSERT_NE(updater->window(), nullptr);
    EXPECT_EQ(updater->window()->acceptButton()->text(), "Download");
    ASSERT_TRUE(pressInstall(*updater));

    EXPECT_EQ(opened, std::vector<QUrl>{server.url(QStringLiteral("/vantrel"))});
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_EQ(readBytes(executable), oldProgram);
    // Nothing was downloaded by us, and the window's session ended.
    EXPECT_EQ(requestsFor("/vantrel"), 0);
    EXPECT_EQ(updater->window(), nullptr);
    EXPECT_EQ(delegate.events.last(), "finish");
}

TEST_F(UpdaterFixture, AWritableCopyInAReadOnlyFolderOpensTheDownloadToo)
{
    publish({Release("2.0")});
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto updater = makeUpdater(config());
    updater->start(delegate);
    ASSERT_TRUE(runCheck(*updater, [&] { updater->checkForUpdates(); }));
    ASSERT_TRUE(pressInstall(*updater));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(readBytes(executable), oldProgram);
}

TEST_F(UpdaterFixture, ChecksAtStartThenDailyAndTellsTheDelegateInOrder)
{
    publish({Release("2.0")});
    auto updater = makeUpdater(config());
    ASSERT_TRUE(runCheck(*updater, [&] { updater->start(delegate); }));
    // In the background the user interface asks, and leaves the reminder to its owner.
    EXPECT_EQ(delegate.events, (QStringList{"found 2.0", "focus? 0", "will show itself=0 user=0"}));
    EXPECT_EQ(updater->window(), nullptr);

    // A day later, with a Vantrel window active, the framework shows its own window.
    delegate.events.clear();
    delegate.focus = true;
    ASSERT_TRUE(runCheck(*updater, [&] { clock.advance(24 * 60 * 60); }));
    EXPECT_EQ(delegate.events, (QStringList{"found 2.0", "focus? 1", "will show itself=1 user=0", "attention"}));
    ASSERT_NE(updater->window(), nullptr);
    EXPECT_EQ(requestsFor("/feed.xml"), 2);

    // A user-initiated check while the window is up brings it forward; "Later" ends the session.
    delegate.events.clear();
    updater->checkForUpdates();
    EXPECT_EQ(delegate.events, QStringList{"attention"});
    updater->window()->laterButton()->click();
    EXPECT_EQ(delegate.events, (QStringList{"attention", "finish"}));
    EXPECT_EQ(updater->window(), nullptr);
}

TEST(UpdaterSetup, WithoutAFeedNothingIsCheckedAndTheUserIsTold)
{
    ManualClock clock;
    RecordingDelegate delegate;
    Updater updater(UpdaterConfig{}, clock, {});
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.start(delegate);
    EXPECT_EQ(clock.pendingTimers(), 0);
    updater.checkForUpdates();
    ASSERT_NE(updater.window(), nullptr);
    EXPECT_EQ(updater.window()->kind(), UpdateWindow::Kind::failed);
    EXPECT_EQ(updater.window()->message(), "Update checks are not set up in this build of Vantrel.");
    EXPECT_TRUE(delegate.events.isEmpty());

    UpdaterConfig plainHttp;
    plainHttp.feedUrl = QUrl(QStringLiteral("http://updates.example.org/feed.xml"));
    plainHttp.publicKey = QByteArray(32, 'k');
    EXPECT_FALSE(Updater(plainHttp, clock, {}).canCheckForUpdates());
}
