// The launch of the real program sweeps the hidden files that an earlier run recorded while
// writing them (on a file system without nameless files) and that a kill cut short: a recorded
// file still the same is removed, one whose name now holds another file stays. A sweep that
// hangs, as on a stalled mount, holds up the Quit only briefly.
#include "platform/UnfinishedFiles.h"
#include "support/AppProcess.h"
#include "support/FileBytes.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A bound for a broken run, not a timing check.
constexpr int launchLimitMs = 60000;
// A Quit ends within a few seconds: only a program that waits for something for good passes this.
constexpr int quitLimitMs = 20000;

// Records `path` as an export on a file system without nameless files does (or as the
// placeholder of a final name, without a no-replace rename or hard links), in the state folder
// under `stateHome`.
bool recordIn(const QString& stateHome, const QString& path, UnfinishedFiles::Kind kind = UnfinishedFiles::Kind::file)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
    QFile file(path);
    const bool recorded = file.open(QIODevice::ReadOnly)
                          && UnfinishedFiles::record(file.handle(), path, kind).has_value();
    qputenv("XDG_STATE_HOME", saved);
    return recorded;
}

TEST(LaunchSweep, RemovesARecordedFileLeftByAKilledExportAndNothingElse)
{
    test::AppProcess app{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(app.isValid());
    const QString videos = app.homeFile(QStringLiteral("videos"));
    const QString stateHome = app.homeFile(QStringLiteral("state"));
    const QString records = stateHome + QStringLiteral("/Vantrel/unfinished");
    ASSERT_TRUE(QDir().mkpath(videos));

    const QString left = videos + QStringLiteral("/.long_edited.mp4.part");
    ASSERT_TRUE(test::writeBytes(left, QByteArray(64 * 1024, 'm')));
    ASSERT_TRUE(recordIn(stateHome, left));
    // A recorded name that holds another file by now (its inode differs): not ours to remove.
    const QString reused = videos + QStringLiteral("/.other.mov.part");
    ASSERT_TRUE(test::writeBytes(reused, "first"));
    ASSERT_TRUE(recordIn(stateHome, reused));
    ASSERT_TRUE(test::writeBytes(videos + QStringLiteral("/replacement"), "someone else's"));
    ASSERT_EQ(::rename(QFile::encodeName(videos + QStringLiteral("/replacement")).constData(),
                       QFile::encodeName(reused).constData()),
              0);
    // A placeholder still empty goes; one that holds bytes by now is someone's file.
    const QString placeholder = videos + QStringLiteral("/shot.png");
    ASSERT_TRUE(test::writeBytes(placeholder, {}));
    ASSERT_TRUE(recordIn(stateHome, placeholder, UnfinishedFiles::Kind::placeholder));
    const QString filled = videos + QStringLiteral("/shot-2.png");
    ASSERT_TRUE(test::writeBytes(filled, {}));
    ASSERT_TRUE(recordIn(stateHome, filled, UnfinishedFiles::Kind::placeholder));
    {
        QFile file(filled);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("written since");
    }
    ASSERT_EQ(QDir(records).entryList(QDir::Files).size(), 4);

    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("removed the file of an interrupted write: ") + left, 60000))
        << app.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(records).isEmpty(); }, 60000));
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_FALSE(QFile::exists(placeholder));
    QFile stays(filled);
    ASSERT_TRUE(stays.open(QIODevice::ReadOnly));
    EXPECT_EQ(stays.readAll(), "written since");
    QFile kept(reused);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "someone else's");
}

// A build for tests holds the sweep, where a stalled mount would, on a pipe nobody writes to:
// the Quit waits for it only so long, says so, and the program ends.
TEST(LaunchSweep, ASweepThatHangsHoldsUpTheQuitOnlyBriefly)
{
    VANTREL_REQUIRE_X();
    test::AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(session.app.isValid());
    const QString hold = session.app.homeFile(QStringLiteral("sweep-hold"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    ASSERT_TRUE(session.startBus());
    session.app.setEnvironment(QStringLiteral("VANTREL_TEST_HOLD_SWEEP"), hold);
    ASSERT_TRUE(session.launch({}, launchLimitMs));
    ASSERT_TRUE(session.app.waitForLog(QStringLiteral("the sweep of unfinished files waits"), launchLimitMs))
        << session.app.log().toStdString();
    ASSERT_TRUE(session.openControlPanel(launchLimitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Quit"), launchLimitMs)) << session.showingTree();
    const bool ended = session.app.waitForExit(quitLimitMs);
    // The held sweep goes on now, so that a program still waiting for it can end.
    const int writer = ::open(QFile::encodeName(hold).constData(), O_RDWR | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    EXPECT_TRUE(ended) << "the program did not quit\n" << session.app.log().toStdString();
    EXPECT_TRUE(session.app.log().contains(QStringLiteral("Quitting without waiting longer for vt-sweep")))
        << session.app.log().toStdString();
    session.app.stop();
}

} // namespace
