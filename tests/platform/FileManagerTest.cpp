// Showing a file in the file manager: the session's org.freedesktop.FileManager1 is asked
// without waiting for its answer, and the file's folder is opened only when none answers.
#include "platform/FileManager.h"

#include "support/desktop/DesktopBus.h"

#include <QDBusConnection>
#include <QDesktopServices>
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

#include "FileManagerTest.moc"
