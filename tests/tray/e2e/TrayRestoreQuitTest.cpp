// The stitch tray's start-up restore through the real application, where it used to hold the
// program for good: a shot of the stored tray that is a pipe (nothing ever writes to it) is
// skipped while the real shot beside it comes back, and Quit and a termination signal each end
// the program; a Quit during a long restore closes the windows at once and keeps the stored
// shots and the one pasted meanwhile. The tray's document and shots are written before the
// launch into the program's temporary home; the program is driven through its accessibility
// tree, xdotool and xclip. Every limit is for a broken run, not a timing check.
#include "support/AppProcess.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AppProcess;
using vantrel::test::xdotool;

constexpr int waitLimitMs = 30000;
// The program must end within this after Quit or a signal: the fault is that it never does.
constexpr int quitLimitMs = 30000;

QString restoredLine(int restored, int stored)
{
    return QStringLiteral("khay: khôi phục %1/%2 ảnh").arg(restored).arg(stored);
}

class TrayRestoreQuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
        // The tray's restore logs to the screenshot category.
        app.setLoggingRules(QStringLiteral("app.vantrel.screenshot.info=true"));
        ASSERT_TRUE(QDir().mkpath(shotsFolder()));
    }
    void TearDown() override { app.stop(); }

    std::string log() { return app.log().toStdString(); }
    QString trayFolder() const { return app.homeFile(QStringLiteral("data/Vantrel/tray")); }
    QString shotsFolder() const { return trayFolder() + QStringLiteral("/shots"); }

    // A record of the stored tray, named as the tray names its shots.
    static QJsonObject record(const QUuid& id)
    {
        const QString name = id.toString(QUuid::WithoutBraces).toUpper();
        return QJsonObject{{"id", name}, {"file", name + QStringLiteral(".png")}};
    }
    QString shotPath(const QUuid& id) const
    {
        return shotsFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    }
    bool storeDocument(const QJsonArray& records) const
    {
        QFile file(trayFolder() + QStringLiteral("/tray.json"));
        return file.open(QIODevice::WriteOnly)
               && file.write(QJsonDocument(QJsonObject{{"shots", records}}).toJson()) > 0;
    }
    // The stored document's records' files, in order.
    QStringList storedFiles() const
    {
        QFile file(trayFolder() + QStringLiteral("/tray.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList files;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("shots")).toArray())
            files << value.toObject().value(QStringLiteral("file")).toString();
        return files;
    }

    // Quits through the control panel's Quit, as a user does.
    ::testing::AssertionResult quitFromThePanel()
    {
        if (auto opened = session.openControlPanel(waitLimitMs); !opened)
            return opened;
        return session.clickButton(QStringLiteral("Quit"), waitLimitMs);
    }

    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
};

} // namespace

// A pipe named like a stored shot, listed before a real one: the real shot is restored, and
// the program ends after Quit, and after a termination signal in the next run; the pipe's
// record stays listed for the next launch.
TEST_F(TrayRestoreQuitTest, AShotThatIsAPipeIsSkippedAndQuitAndATerminationSignalEndTheProgram)
{
    const QUuid pipe = QUuid::createUuid();
    const QUuid real = QUuid::createUuid();
    ASSERT_EQ(::mkfifo(QFile::encodeName(shotPath(pipe)).constData(), 0600), 0);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(shotPath(real), "PNG"));
    ASSERT_TRUE(storeDocument({record(pipe), record(real)}));

    ASSERT_TRUE(session.launch({{"panel.tab", "capture"}}, waitLimitMs)) << log();
    EXPECT_TRUE(app.waitForLog(restoredLine(1, 2), waitLimitMs)) << "the real shot was not restored\n" << log();
    ASSERT_TRUE(quitFromThePanel()) << log();
    ASSERT_TRUE(app.waitForExit(quitLimitMs)) << "Quit did not end the program\n" << log();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);

    ASSERT_TRUE(session.relaunch(waitLimitMs)) << log();
    EXPECT_TRUE(app.waitForLog(restoredLine(1, 2), waitLimitMs)) << log();
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(quitLimitMs)) << "SIGTERM did not end the program\n" << log();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);

    const QStringList files = storedFiles();
    ASSERT_EQ(files.size(), 2) << log();
    EXPECT_EQ(files.at(0), QFileInfo(shotPath(pipe)).fileName());
    EXPECT_EQ(files.at(1), QFileInfo(shotPath(real)).fileName());
}

namespace {

// Hands `file` to xclip, which owns the clipboard from then on with its bytes as a PNG.
::testing::AssertionResult offerPngOnClipboard(const QString& file)
{
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-i", file});
    if (!xclip.waitForFinished(20000) || xclip.exitCode() != 0)
        return ::testing::AssertionFailure() << "xclip did not take the clipboard";
    const bool offered = QTest::qWaitFor(
        [] {
            QProcess out;
            out.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", "image/png"});
            return out.waitForFinished(20000) && !QImage::fromData(out.readAllStandardOutput(), "PNG").isNull();
        },
        waitLimitMs);
    return offered ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the clipboard gave no PNG";
}

} // namespace

// Thirty-two large stored shots take a while to read: a picture pasted into the tray while
// they are read, then Quit. The windows go at once, the program ends, and the next launch
// restores the 32 stored shots and the pasted one.
TEST_F(TrayRestoreQuitTest, AQuitDuringALongRestoreClosesTheWindowsAtOnceAndKeepsEveryShot)
{
    constexpr int storedCount = 32;
    // One large picture, written once and copied: the copies read as slowly as 32 pictures.
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::black);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); x += 8)
            large.setPixel(x, y, qRgb(x % 251, y % 241, (x * y) % 239));
    const QString first = shotsFolder() + QStringLiteral("/first.png");
    ASSERT_TRUE(large.save(first, "PNG"));
    QJsonArray records;
    for (int i = 0; i < storedCount; ++i) {
        const QUuid id = QUuid::createUuid();
        ASSERT_TRUE(QFile::copy(first, shotPath(id)));
        records.append(record(id));
    }
    ASSERT_TRUE(QFile::remove(first));
    ASSERT_TRUE(storeDocument(records));
    QImage pasted(600, 300, QImage::Format_RGB32);
    pasted.fill(QColor(30, 170, 150));
    const QString pastedPath = app.homeFile(QStringLiteral("pasted.png"));
    ASSERT_TRUE(pasted.save(pastedPath, "PNG"));
    ASSERT_TRUE(offerPngOnClipboard(pastedPath));

    ASSERT_TRUE(session.launch({{"panel.tab", "capture"}}, waitLimitMs)) << log();
    // The tray's window, opened from the panel while the stored shots are still being read.
    ASSERT_TRUE(session.openControlPanel(waitLimitMs)) << log();
    ASSERT_TRUE(session.clickButton(QStringLiteral("Edit images"), waitLimitMs)) << log();
    ASSERT_TRUE(session.activateWindowNamed(QStringLiteral("^Stitch images$"), waitLimitMs)) << log();
    ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
    // The window's status line counts the pasted picture: "Added 1 images · 1 in tray".
    const auto counted = session.tree.waitFor(
        session.root, [](const AccessibleElement& e) { return e.name.endsWith(QStringLiteral("· 1 in tray")); },
        waitLimitMs);
    ASSERT_TRUE(counted) << "the paste never reached the tray\n" << log();
    if (app.log().contains(restoredLine(storedCount, storedCount)))
        GTEST_SKIP() << "the restore was over before the paste: this machine reads the shots too fast";

    ASSERT_TRUE(quitFromThePanel()) << log();
    const auto onlyTheTrayIcon = [this] {
        return std::ranges::all_of(app.visibleWindows(), vantrel::test::isDockedTrayIcon);
    };
    EXPECT_TRUE(QTest::qWaitFor(onlyTheTrayIcon, waitLimitMs)) << "the windows stayed\n" << log();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("[Vantrel] quitting: windows closed"), waitLimitMs)) << log();
    ASSERT_TRUE(app.waitForExit(quitLimitMs)) << "Quit did not end the program\n" << log();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);

    EXPECT_EQ(storedFiles().size(), storedCount + 1) << log();
    ASSERT_TRUE(session.relaunch(waitLimitMs)) << log();
    EXPECT_TRUE(app.waitForLog(restoredLine(storedCount + 1, storedCount + 1), 120000)) << log();
}
