// The real program, run by the superuser from a folder it may write, is offered an update by a
// signed feed on 127.0.0.1: it never replaces its own program file, and hands the download to
// the browser instead.

#include "services/update/e2e/FeedLaunch.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A bound for a broken run, not a timing check.
constexpr int installLimitMs = 60000;

QByteArray digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(UpdateInstallRoad, ACopyRunBySuperuserOpensTheDownloadAndKeepsItsProgram)
{
    VANTREL_REQUIRE_X();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run by the superuser shows this road";
    QTemporaryDir folder;
    QTemporaryDir tools;
    ASSERT_TRUE(folder.isValid() && tools.isValid());
    // A copy of the program in a folder of its own that the superuser may write.
    const QString program = folder.filePath(QStringLiteral("vantrel"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_BINARY), program));
    const QByteArray before = digest(program);
    ASSERT_FALSE(before.isEmpty());
    // The desktop's opener, as the program finds it on PATH: it notes what it was asked to open.
    const QString opened = tools.filePath(QStringLiteral("opened"));
    const QString opener = tools.filePath(QStringLiteral("xdg-open"));
    {
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
    }
    ASSERT_TRUE(QFile::setPermissions(opener, QFile::permissions(opener) | QFileDevice::ExeOwner));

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

    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(opened).contains('\n'); }, installLimitMs))
        << session.app.log().toStdString();
    EXPECT_EQ(readFile(opened).trimmed(), server.url(QStringLiteral("/vantrel")).toString().toUtf8());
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
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("vantrel"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_BINARY), program));
    const QStringList left{".vantrel.update-Ab12Cd", ".vantrel.previous-Zz9Yx8"};
    for (const QString& name : left + QStringList{".vantrel.update-notes"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
    }

    AccessibleApp session{program};
    ASSERT_TRUE(session.startBus());
    session.app.setLoggingRules(QStringLiteral("app.vantrel.update.info=true"));
    ASSERT_TRUE(session.launch({}, installLimitMs));
    ASSERT_TRUE(session.app.waitForLog(QStringLiteral("removed what an interrupted update left"), installLimitMs))
        << session.app.log().toStdString();
    QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{".vantrel.update-notes", "vantrel"}));
    session.app.stop();
}
