// Showing a file in the file manager: the session's org.freedesktop.FileManager1 is asked
// without waiting for its answer, and the file's folder is opened only when none answers.
#include "platform/FileManager.h"

#include "platform/SessionBus.h"
#include "support/FileBytes.h"
#include "support/desktop/DesktopBus.h"
#include "support/desktop/SilentBus.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

constexpr int limitMs = 30'000;

// Stands in for the desktop's default applications: records what would have been opened.
class OpenedUrls final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

struct FileManagerTest : ::testing::Test {
    test::PrivateSessionBus bus;
    OpenedUrls opened;

    void SetUp() override
    {
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();
        // The application's session bus is this test's own (each test is its own process and
        // nothing has used the session bus yet).
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
};

} // namespace

// The file manager here answers from this very thread, over a connection of its own: a
// caller that waited for the answer would wait in vain, time out and open the folder instead.
TEST_F(FileManagerTest, TheFileManagerIsAskedWithoutWaitingForItsAnswer)
{
    test::FileManagerStub fileManager;
    ASSERT_TRUE(fileManager.registerOn(bus.connection()));

    FileManager::reveal(QStringLiteral("/tmp/some shot.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.calls().empty(); }, limitMs));
    EXPECT_EQ(fileManager.calls().front(),
              QStringList{QUrl::fromLocalFile(QStringLiteral("/tmp/some shot.png")).toString()});
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFolderOpens)
{
    FileManager::reveal(QStringLiteral("/tmp/shots/some shot.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, limitMs));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/shots"))});
}

// On a session bus this process set aside as silent, "Open" and "Show in File Manager" (whose
// file manager cannot be asked) start the desktop's opener, here a stand-in first on PATH, with
// the address the session gave, at once.
TEST(FileManagerOpener, TheOpenerGetsTheSessionBusThatThisProcessSetAside)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString opened = tools.filePath(QStringLiteral("opened"));
    const QString opener = tools.filePath(QStringLiteral("xdg-open"));
    ASSERT_TRUE(test::writeExecutable(
        opener, QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" \"$1\" >> '%1'\n")
                    .arg(opened)
                    .toUtf8()));
    qputenv("PATH", tools.path().toUtf8() + ':' + qgetenv("PATH"));
    test::SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    // The launch's order: the bus is probed and set aside, then the opener is taken over.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_EQ(SessionBus::setAsideIfSilent(std::chrono::milliseconds(500)), bus.address());
    QObject owner;
    FileManager::openUrlsThroughOpener(&owner);
    const auto lines = [&] { return QString::fromUtf8(test::readBytes(opened)).split(u'\n', Qt::SkipEmptyParts); };

    FileManager::open(QStringLiteral("/tmp/shots/a shot.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, limitMs));
    EXPECT_EQ(lines().value(0), bus.address() + QStringLiteral(" file:///tmp/shots/a%20shot.png"));

    FileManager::reveal(QStringLiteral("/tmp/shots/a shot.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 2; }, limitMs));
    EXPECT_EQ(lines().value(1), bus.address() + QStringLiteral(" file:///tmp/shots"));
}

#include "FileManagerTest.moc"
