// A termination signal reaching the real program while the stitch tray cannot be written: it
// takes the Quit road without a question, tries one last save, logs that the tray is not saved
// and where, and ends by itself. The tray's folder lies on a small disk of its own, filled
// before the launch, so every write of the tray fails for root too.
#include "support/AppProcess.h"
#include "support/FileBytes.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using vantrel::test::AppProcess;

constexpr int limitMs = 60000;

const QString shotId = QStringLiteral("5A1B2C3D-0000-4000-8000-0000000000A1");

} // namespace

TEST(TrayUnsavedQuit, ATerminationSignalQuitsWithoutAskingAndLogsTheUnsavedTray)
{
    vantrel::test::SmallDisk disk{1 << 20};
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    // One stored shot: its restore renders, and the save after it cannot be written.
    const QString tray = disk.filePath(QStringLiteral("Vantrel/tray"));
    ASSERT_TRUE(QDir().mkpath(tray + QStringLiteral("/shots")));
    const QByteArray document = QStringLiteral(R"({"shots": [{"id": "%1", "file": "%1.png"}]})").arg(shotId).toUtf8();
    ASSERT_TRUE(vantrel::test::writeBytes(tray + QStringLiteral("/tray.json"), document));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(tray + QStringLiteral("/shots/") + shotId + QStringLiteral(".png"), "PNG"));
    ASSERT_TRUE(disk.fillUntil(0));

    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    app.setEnvironment(QStringLiteral("XDG_DATA_HOME"), disk.path());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("khay: lưu thất bại"), limitMs)) << app.log().toStdString();

    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(limitMs)) << app.log().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QString log = app.log();
    EXPECT_TRUE(log.contains(QStringLiteral("[Vantrel] quitting with the stitch tray not saved: ")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(tray)) << log.toStdString();
    QFile stored(tray + QStringLiteral("/tray.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), document);
}
