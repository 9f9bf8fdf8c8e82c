// One running copy per configuration folder, through the real program: a second launch on
// the same home opens the first copy's control panel and ends without touching its files;
// copies with different homes run side by side; and a copy started by an update reports its
// start at once, waits for the copy it replaces, and takes over when that one ends. Every
// wait is for something a program shows, says or writes, with limits meant for a loaded
// machine.
#include "support/AppProcess.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include "platform/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AppProcess;
using vantrel::test::isDockedTrayIcon;

namespace {

// Limits for a broken run, not timing checks.
constexpr int limitMs = 60000;

const QString handOverLine = QStringLiteral("its control panel was opened; this launch ends");
const QString relaunchToken = QStringLiteral("VANTREL_RELAUNCH_TOKEN");

std::map<QString, QByteArray> filesIn(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.emplace(name, file.readAll());
    }
    return files;
}

// A stitch tray of two shots, as a run before this one left it.
::testing::AssertionResult storeTray(const QString& trayFolder)
{
    if (!QDir().mkpath(trayFolder + QStringLiteral("/shots")))
        return ::testing::AssertionFailure() << "cannot make " << trayFolder.toStdString();
    QJsonArray shots;
    for (const QColor colour : {QColor(200, 40, 40), QColor(40, 40, 200)}) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QImage image(120, 80, QImage::Format_ARGB32);
        image.fill(colour);
        const QString file = id + QStringLiteral(".png");
        if (!image.save(trayFolder + QStringLiteral("/shots/") + file))
            return ::testing::AssertionFailure() << "cannot write a shot";
        shots.append(QJsonObject{{"id", id}, {"file", file}});
    }
    QFile document(trayFolder + QStringLiteral("/tray.json"));
    const QByteArray bytes = QJsonDocument(QJsonObject{{"version", 1}, {"shots", shots}}).toJson();
    if (!document.open(QIODevice::WriteOnly) || document.write(bytes) != bytes.size())
        return ::testing::AssertionFailure() << "cannot write tray.json";
    return ::testing::AssertionSuccess();
}

QStringList trayDocumentFiles(const QString& trayFolder)
{
    QFile file(trayFolder + QStringLiteral("/tray.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QJsonValue& shot : QJsonDocument::fromJson(file.readAll()).object().value("shots").toArray())
        names << shot.toObject().value("file").toString();
    names.sort();
    return names;
}

int dockedIcons(const AppProcess& app)
{
    int count = 0;
    for (const QRect& window : app.visibleWindows())
        count += isDockedTrayIcon(window) ? 1 : 0;
    return count;
}

// A runtime folder of the test's own, private as a login session's is.
std::unique_ptr<QTemporaryDir> privateRuntimeFolder()
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()
        || !QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return nullptr;
    return folder;
}

// The lock file that versions before this one took in a runtime folder:
// "<runtime>/vantrel-<first 16 hex digits of the SHA-256 of the configuration folder>.lock".
QString earlierLockFile(const AppProcess& app, const QString& runtimeFolder)
{
    const QString config = app.homeFile(QStringLiteral("config/Vantrel"));
    QDir().mkpath(config);
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(QFileInfo(config).canonicalFilePath()),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    return QDir(runtimeFolder).filePath(QStringLiteral("vantrel-%1.lock").arg(QString::fromLatin1(hash)));
}

} // namespace

// The reported fault: a second launch started a second copy with a second tray icon, which
// then rewrote the first one's tray and settings. Now it opens the first one's panel and ends.
TEST(SingleInstanceRoad, ASecondLaunchOpensTheRunningCopysPanelAndLeavesItsFilesAlone)
{
    VANTREL_REQUIRE_X();
    AccessibleApp first{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(first.startBus());
    const QString trayFolder = first.app.homeFile(QStringLiteral("data/Vantrel/tray"));
    ASSERT_TRUE(storeTray(trayFolder));
    ASSERT_TRUE(first.launch(QJsonObject{{"settings.tab", "shortcuts"}}, limitMs)) << first.app.log().toStdString();
    ASSERT_TRUE(first.app.waitForWindow(isDockedTrayIcon, limitMs)) << "the first copy's icon never docked";
    const QStringList shotFiles = QDir(trayFolder + QStringLiteral("/shots")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(shotFiles.size(), 2);
    const auto shotsBefore = filesIn(trayFolder + QStringLiteral("/shots"));
    const auto quit = [](const AccessibleElement& e) { return e.role == "push button" && e.name == "Quit"; };
    ASSERT_FALSE(first.tree.find(first.root, quit)) << "the panel showed before anyone asked for it";

    // The same user starts the program again on the same desktop.
    AppProcess second{QStringLiteral(VANTREL_BINARY)};
    second.useHomeOf(first.app);
    second.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), first.bus.address());
    ASSERT_TRUE(second.launch()) << second.log().toStdString();
    ASSERT_TRUE(second.waitForExit(limitMs)) << "the second launch kept running:\n" << second.log().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.log().toStdString();
    EXPECT_TRUE(second.log().contains(handOverLine)) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QString::fromLatin1(AppProcess::readyLine))) << second.log().toStdString();

    // The first copy opened its control panel, as a click on its icon does, and kept its one icon.
    EXPECT_TRUE(first.tree.waitFor(first.root, quit, limitMs)) << first.showingTree();
    EXPECT_TRUE(first.app.isRunning());
    EXPECT_EQ(dockedIcons(first.app), 1);

    // Its settings and its tray are as they were.
    EXPECT_EQ(first.app.storedDefaults().value("settings.tab").toObject().value("value").toString(), "shortcuts");
    EXPECT_EQ(filesIn(trayFolder + QStringLiteral("/shots")), shotsBefore);
    EXPECT_EQ(trayDocumentFiles(trayFolder), shotFiles);
    first.app.stop();
}

// The guard is keyed by the configuration folder: copies with homes of their own never meet.
TEST(SingleInstanceRoad, CopiesWithDifferentHomesBothRun)
{
    VANTREL_REQUIRE_X();
    AppProcess one{QStringLiteral(VANTREL_BINARY)};
    AppProcess two{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(one.start()) << one.log().toStdString();
    ASSERT_TRUE(two.start()) << two.log().toStdString();
    EXPECT_TRUE(one.isRunning());
    EXPECT_FALSE(two.log().contains(handOverLine));
    // Both want the same default chords on one display: the first copy has them all, and the
    // second says that it has none instead of claiming its hot keys.
    EXPECT_TRUE(one.log().contains(QStringLiteral("[Vantrel] ready: 10 of 10 hot keys grabbed, taking input")))
        << one.log().toStdString();
    EXPECT_TRUE(two.log().contains(QStringLiteral("[Vantrel] ready: none of the 10 hot keys grabbed")))
        << two.log().toStdString();
    one.stop();
    two.stop();
}

// The reported fault: with a copy running in the desktop session ($XDG_RUNTIME_DIR set), a
// launch on the same configuration folder from a shell without one (su, sudo -u, some remote
// shells) ran as a second copy, and the two rewrote each other's settings. Whichever of the
// two comes first (the parameter: the desktop's), the later one hands over to it and ends,
// and the settings file keeps every key.
class OneCopyRoad : public ::testing::TestWithParam<bool> {};

TEST_P(OneCopyRoad, TheLaterLaunchHandsOverWithOrWithoutARuntimeFolder)
{
    VANTREL_REQUIRE_X();
    const auto runtime = privateRuntimeFolder();
    ASSERT_NE(runtime, nullptr);
    const QJsonObject stored{
        {"onboarding.completed", QJsonObject{{"type", "bool"}, {"value", true}}},
        {"telemetry.clientID", QJsonObject{{"type", "string"}, {"value", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}}},
        {"settings.tab", QJsonObject{{"type", "string"}, {"value", "shortcuts"}}},
    };
    const bool desktopFirst = GetParam();
    AppProcess first{QStringLiteral(VANTREL_BINARY)};
    first.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), desktopFirst ? runtime->path() : QString());
    ASSERT_TRUE(first.storeDefaults(QJsonDocument(stored).toJson()));
    ASSERT_TRUE(first.start()) << first.log().toStdString();

    AppProcess second{QStringLiteral(VANTREL_BINARY)};
    second.useHomeOf(first);
    second.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), desktopFirst ? QString() : runtime->path());
    ASSERT_TRUE(second.launch()) << second.log().toStdString();
    EXPECT_TRUE(second.waitForExit(limitMs)) << "the second launch kept running:\n" << second.log().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.log().toStdString();
    EXPECT_TRUE(second.log().contains(handOverLine)) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QString::fromLatin1(AppProcess::readyLine))) << second.log().toStdString();
    EXPECT_TRUE(first.waitForLog(QStringLiteral("another launch asked for the control panel"), limitMs))
        << first.log().toStdString();
    EXPECT_TRUE(first.isRunning());
    second.stop();
    first.stop();

    const QJsonObject after = first.storedDefaults();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString() << " in\n"
                                                     << QJsonDocument(after).toJson().toStdString();
}

INSTANTIATE_TEST_SUITE_P(SingleInstanceRoad, OneCopyRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DesktopFirst" : "ShellFirst");
                         });

// An update's relaunch: the new copy creates the token file first thing (0600, its process
// id), waits while the old copy holds the guard, and runs once the old copy has let go of it,
// then reports that it is up in a second file; from then on it is the running copy that a
// later launch hands over to.
TEST(SingleInstanceRoad, AnUpdatedCopyReportsItsStartWaitsAndTakesOver)
{
    VANTREL_REQUIRE_X();
    AppProcess old{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(old.start()) << old.log().toStdString();

    QTemporaryDir tokens;
    ASSERT_TRUE(tokens.isValid());
    const QString token = tokens.filePath(QStringLiteral("started"));
    AppProcess updated{QStringLiteral(VANTREL_BINARY)};
    updated.useHomeOf(old);
    updated.setEnvironment(relaunchToken, token);
    ASSERT_TRUE(updated.launch()) << updated.log().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(token) || !updated.isRunning(); }, limitMs));
    ASSERT_TRUE(QFileInfo::exists(token)) << updated.log().toStdString();
    QFile tokenFile(token);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tokenFile.open(QIODevice::ReadOnly);
            const bool whole = tokenFile.readAll().endsWith('\n');
            tokenFile.close();
            return whole;
        },
        limitMs));
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(tokenFile.readAll(), QByteArray::number(updated.processId()) + '\n');
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther | QFile::ExeOwner;
    EXPECT_EQ(QFileInfo(token).permissions() & others, QFile::Permissions());
    EXPECT_TRUE(QFileInfo(token).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));

    // It waits for the old copy instead of handing over to it.
    ASSERT_TRUE(updated.waitForLog(QStringLiteral("waiting for the previous copy to end"), limitMs))
        << updated.log().toStdString();
    EXPECT_TRUE(updated.isRunning());
    EXPECT_FALSE(updated.log().contains(QString::fromLatin1(AppProcess::readyLine)));
    EXPECT_FALSE(old.log().contains(QStringLiteral("another launch asked for the control panel")));

    old.stop();
    ASSERT_FALSE(old.isRunning());
    ASSERT_TRUE(updated.waitForReady(limitMs)) << updated.log().toStdString();
    // Up, with its tray icon showing, it says so beside the token, the same way.
    const QString ready = token + QStringLiteral(".ready");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(ready).size() > 0; }, limitMs)) << updated.log().toStdString();
    QFile readyFile(ready);
    ASSERT_TRUE(readyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(readyFile.readAll(), QByteArray::number(updated.processId()) + '\n');
    EXPECT_EQ(QFileInfo(ready).permissions() & others, QFile::Permissions());

    AppProcess later{QStringLiteral(VANTREL_BINARY)};
    later.useHomeOf(old);
    ASSERT_TRUE(later.launch());
    ASSERT_TRUE(later.waitForExit(limitMs)) << later.log().toStdString();
    EXPECT_EQ(later.exitCode(), 0) << later.log().toStdString();
    EXPECT_TRUE(updated.waitForLog(QStringLiteral("another launch asked for the control panel"), limitMs));
    updated.stop();
}

// An update's relaunch started by a copy of a version before this one, which holds its lock in
// the runtime folder: the new copy waits for it there too, and runs once it is let go.
TEST(SingleInstanceRoad, AnUpdatedCopyWaitsForAnEarlierVersionsLock)
{
    VANTREL_REQUIRE_X();
    const auto runtime = privateRuntimeFolder();
    ASSERT_NE(runtime, nullptr);
    QTemporaryDir tokens;
    ASSERT_TRUE(tokens.isValid());
    AppProcess updated{QStringLiteral(VANTREL_BINARY)};
    updated.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    updated.setEnvironment(relaunchToken, tokens.filePath(QStringLiteral("started")));
    // The earlier copy: this process, holding the lock where that version took it.
    auto earlier = vantrel::InstanceLock::tryTake(earlierLockFile(updated, runtime->path()));
    ASSERT_TRUE(earlier.has_value()) << earlier.error().message.toStdString();

    ASSERT_TRUE(updated.launch()) << updated.log().toStdString();
    ASSERT_TRUE(updated.waitForLog(QStringLiteral("waiting for the previous copy to end"), limitMs))
        << updated.log().toStdString();
    EXPECT_FALSE(updated.waitForReady(3000)) << "it ran while the earlier copy held its lock:\n"
                                             << updated.log().toStdString();
    EXPECT_TRUE(updated.isRunning()) << updated.log().toStdString();

    earlier->reset();
    EXPECT_TRUE(updated.waitForReady(limitMs)) << updated.log().toStdString();
    updated.stop();
}

// A token that cannot be created (a file is there already) means the start cannot be reported:
// the new copy ends at once, and the running copy is left alone.
TEST(SingleInstanceRoad, AnUpdatedCopyThatCannotReportItsStartEnds)
{
    VANTREL_REQUIRE_X();
    AppProcess old{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(old.start()) << old.log().toStdString();

    QTemporaryDir tokens;
    const QString token = tokens.filePath(QStringLiteral("started"));
    {
        QFile planted(token);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
    }
    AppProcess updated{QStringLiteral(VANTREL_BINARY)};
    updated.useHomeOf(old);
    updated.setEnvironment(relaunchToken, token);
    ASSERT_TRUE(updated.launch());
    ASSERT_TRUE(updated.waitForExit(limitMs)) << updated.log().toStdString();
    EXPECT_EQ(updated.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(updated.exitCode(), 0);
    EXPECT_TRUE(updated.log().contains(QStringLiteral("could not report the start"))) << updated.log().toStdString();
    QFile planted(token);
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), "planted");
    EXPECT_TRUE(old.isRunning());
    EXPECT_FALSE(old.log().contains(QStringLiteral("another launch asked for the control panel")));
    old.stop();
}
