// What the tray says when it cannot keep its contents on disk: a failed save shows in the
// window's status line with the error and the folder until a save succeeds, and a stored tray
// that cannot be opened leaves the tray unkept for the run, which the status line says. A
// quit tries a failed save once more.
#include "ReadOnlyFolders.h"
#include "TrayOverFolders.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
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

    // As deep as the usual one, "~/.local/share/Vantrel/tray".
    QString trayFolder() const { return home.filePath(QStringLiteral(".local/share/Vantrel/tray")); }
    QString shotsFolder() const { return trayFolder() + QStringLiteral("/shots"); }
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

QMessageBox* quitQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("trayQuitQuestion") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

// The part of a one-line label's text its width shows.
QString visibleText(const QLabel& label)
{
    const QFontMetrics metrics = label.fontMetrics();
    const int width = label.contentsRect().width() - 2 * label.margin();
    QString text = label.text();
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > width)
        text.chop(1);
    return text;
}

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

// With the tray's folder read-only the save fails and the window says why: the reason shows
// within the status line at the window's first width, not past its end behind the folder.
TEST_F(SaveProblemFixture, AFailedSaveShowsItsReasonWithinTheStatusLine)
{
    start();
    ASSERT_EQ(nextSave([this] { tray->addImage(savedPixels(), std::nullopt); }), QString());
    QLabel* status = presentedStatus();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tray->window()));
    test::ReadOnlyFolders readOnly({trayFolder(), shotsFolder()});
    ASSERT_EQ(readOnly.problem(), QString());

    const QString error = nextSave([this] { tray->addImage(savedPixels(), std::nullopt); });
    readOnly.makeWritable();
    ASSERT_TRUE(error.contains(QStringLiteral("Permission denied"))) << error.toStdString();
    EXPECT_TRUE(status->text().contains(trayFolder())) << status->text().toStdString();
    const QString shown = visibleText(*status);
    EXPECT_TRUE(shown.contains(QStringLiteral("Permission denied")))
        << "shown: " << shown.toStdString() << "\nwhole: " << status->text().toStdString();
    tray->close();
}

namespace {

struct RetryCase {
    const char* name;
    // The folder is writable again before the quit.
    bool writableAgain;
    // The user's Quit; else the quit without a question (a termination signal, an update's
    // hand-over), which only flushes.
    bool usersQuit;
};

class SaveRetryAtQuit : public SaveProblemFixture, public ::testing::WithParamInterface<RetryCase> {};

} // namespace

// A save failed in a read-only tray folder. A quit tries it once more before anything else:
// with the folder writable again, and nothing else changed, the tray is written and the
// user's Quit goes on without a question; still read-only, the user's Quit asks, with the
// reason, and the quit without a question reports it.
TEST_P(SaveRetryAtQuit, AQuitTriesTheFailedSaveOnceMore)
{
    const RetryCase& retry = GetParam();
    start();
    ASSERT_EQ(nextSave([this] { tray->addImage(savedPixels(), std::nullopt); }), QString());
    test::ReadOnlyFolders readOnly({trayFolder(), shotsFolder()});
    ASSERT_EQ(readOnly.problem(), QString());
    const QString error = nextSave([this] { tray->addImage(savedPixels(), std::nullopt); });
    ASSERT_TRUE(error.contains(QStringLiteral("Permission denied"))) << error.toStdString();
    ASSERT_TRUE(tray->unsavedReason().contains(error));
    if (retry.writableAgain)
        readOnly.makeWritable();

    bool quit = false;
    if (retry.usersQuit) {
        tray->confirmQuit([&quit] { quit = true; });
        QMessageBox* question = quitQuestion();
        EXPECT_EQ(quit, retry.writableAgain);
        ASSERT_EQ(question != nullptr, !retry.writableAgain);
        if (question) {
            EXPECT_TRUE(question->informativeText().contains(QStringLiteral("Permission denied")))
                << question->informativeText().toStdString();
            question->button(QMessageBox::Cancel)->click();
            EXPECT_FALSE(quit);
        }
    } else {
        tray->flush();
        const QString unsaved = tray->unsavedReason();
        EXPECT_EQ(unsaved.contains(QStringLiteral("Permission denied")), !retry.writableAgain) << unsaved.toStdString();
    }
    readOnly.makeWritable();

    TrayPersistence reader(trayFolder(), 10ms);
    const auto stored = reader.load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.shots.size(), retry.writableAgain ? 2 : 1);
    if (retry.writableAgain) {
        EXPECT_TRUE(stored->images.contains(tray->model().shots().constLast().id));
        EXPECT_EQ(tray->unsavedReason(), QString());
    }
}

const RetryCase kRetryCases[] = {
    {"WritableAgainUsersQuitGoesOn", true, true},
    {"WritableAgainQuitWithoutAQuestionWrites", true, false},
    {"StillReadOnlyUsersQuitAsks", false, true},
    {"StillReadOnlyQuitWithoutAQuestionReports", false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SaveRetryAtQuit, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });
