// What the tray says when it cannot keep its contents on disk: a failed save shows in the
// window's status line with the error and the folder until a save succeeds, and a stored tray
// that cannot be opened leaves the tray unkept for the run, which the status line says.
#include "TrayOverFolders.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrel;

namespace {

constexpr int kSaveProblemWaitMs = 30'000;

QImage savedPixels()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A tray over a folder of its own, saved 10 ms after the last change.
struct SaveProblemFixture : ::testing::Test, test::TrayOverFolders {
    test::TempDefaults defaults;
    QTemporaryDir home;
    QTemporaryDir screenshots;

    QString trayFolder() const { return home.filePath(QStringLiteral("tray")); }
    QString document() const { return trayFolder() + QStringLiteral("/tray.json"); }

    void start() { ASSERT_TRUE(openTray(screenshots.path(), trayFolder())); }
    void TearDown() override { closeTray(); }
    // Waits for the next write to finish; its error.
    QString nextSave(const std::function<void()>& change)
    {
        QSignalSpy saves(tray->persistence(), &TrayPersistence::saveFinished);
        change();
        if (!QTest::qWaitFor([&saves] { return !saves.isEmpty(); }, kSaveProblemWaitMs))
            return QStringLiteral("no save finished");
        return saves.constFirst().constFirst().toString();
    }
    QLabel* presentedStatus()
    {
        tray->present();
        EXPECT_NE(tray->window(), nullptr);
        return tray->window() ? tray->window()->statusLabel() : nullptr;
    }
};

} // namespace

// The tray's document cannot be replaced (a folder took its place after launch): the pasted
// image's status is not all the line says; the error and the folder stay on it, in a window
// opened later too, through other status changes, until the next change saves.
TEST_F(SaveProblemFixture, AFailedSaveStaysInTheStatusLineUntilASaveSucceeds)
{
    start();
    ASSERT_EQ(nextSave([this] { tray->addImage(savedPixels(), std::nullopt); }), QString());
    ASSERT_TRUE(QFile::remove(document()));
    ASSERT_TRUE(QDir().mkpath(document()));

    const QString error = nextSave([this] { tray->model().importImages({ShotSource{savedPixels(), std::nullopt}}); });
    ASSERT_NE(error, QString());
    QLabel* status = presentedStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(trayFolder())) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(error)) << status->text().toStdString();

    tray->model().setStatusText(QStringLiteral("Copied"));
    EXPECT_TRUE(status->text().contains(QStringLiteral("Copied"))) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(trayFolder())) << status->text().toStdString();

    // Fixed outside, the next change saves and the line is the tray's own again.
    ASSERT_TRUE(QDir(document()).removeRecursively());
    ASSERT_EQ(nextSave([this] { tray->model().setLayoutKind(StitchLayoutKind::horizontal); }), QString());
    EXPECT_EQ(status->text(), QStringLiteral("2 images · Horizontal"));
    TrayPersistence reader(trayFolder(), 10ms);
    const auto stored = reader.load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.shots.size(), 2);
    tray->close();
}

// A stored tray that cannot be opened (a folder named like it) is left alone: the tray starts
// empty, says it cannot be kept this run and why, and writes nothing over it.
TEST_F(SaveProblemFixture, AStoredTrayThatCannotBeOpenedLeavesTheTrayUnkeptAndSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(document()));
    start();
    EXPECT_TRUE(tray->model().shots().isEmpty());
    QLabel* status = presentedStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QStringLiteral("cannot be kept"))) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(document())) << status->text().toStdString();

    tray->addImage(savedPixels(), std::nullopt);
    tray->flush();
    EXPECT_TRUE(QFileInfo(document()).isDir());
    EXPECT_FALSE(QFileInfo::exists(trayFolder() + QStringLiteral("/shots")));
    EXPECT_TRUE(status->text().contains(QStringLiteral("cannot be kept"))) << status->text().toStdString();
    tray->close();
}
