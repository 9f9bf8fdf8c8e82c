#include "tray/TrayExportDialog.h"
#include "app/AppPreferences.h"

#include "support/FileDialogs.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/engine/TrayPersistence.h"
#include "library/ScreenshotLibraryModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

constexpr int kWaitMs = 30'000;

// The export dialog that is open, found as the user sees it: a window of its own.
QFileDialog* openExportDialog()
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        },
        kWaitMs);
    return found;
}

// The dialog's Save, as its button does it.
void accept(QDialog& dialog)
{
    dialog.accept();
}

QString typedName(QFileDialog& dialog)
{
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : QFileInfo(files.constFirst()).fileName();
}

// Picks the filter at `index` as the user does, through the dialog's type list.
void pickFilter(QFileDialog& dialog, int index)
{
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    while (types->currentIndex() < index)
        QTest::keyClick(types, Qt::Key_Down);
    while (types->currentIndex() > index)
        QTest::keyClick(types, Qt::Key_Up);
}

struct Answers {
    int calls = 0;
    std::optional<QString> last;
    auto callback()
    {
        return [this](std::optional<QString> path) {
            ++calls;
            last = std::move(path);
        };
    }
};

struct ExportDialogFixture : ::testing::Test {
    QTemporaryDir folder;
    TrayExportDialog panel{[path = folder.path()] { return path; }};
    Answers answers;

    // Waits for the dialog to be gone, so that a late second answer would have come.
    void waitClosed(QPointer<QFileDialog> dialog) const
    {
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull(); }, kWaitMs));
    }
};

} // namespace

TEST_F(ExportDialogFixture, OpensOnItsOwnWithTheThreeTypesAndTheProposedName)
{
    panel.ask("stitch-2026-12-13_15-52-21.png", answers.callback());
    QFileDialog* dialog = openExportDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"PNG (*.png)", "JPEG (*.jpg *.jpeg)", "HEIC (*.heic)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "PNG (*.png)");
    EXPECT_EQ(typedName(*dialog), "stitch-2026-12-13_15-52-21.png");
    EXPECT_EQ(QFileInfo(dialog->directory().path()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(answers.calls, 0); // open() returned at once, nothing answered yet
    QPointer<QFileDialog> guard(dialog);
    dialog->reject();
    waitClosed(guard);
}

TEST_F(ExportDialogFixture, APickedTypeChangesTheProposedExtension)
{
    struct Case {
        int filter;
        const char* name;
    };
    const Case cases[] = {{1, "stitch-a.jpg"}, {2, "stitch-a.heic"}, {0, "stitch-a.png"}};
    panel.ask("stitch-a.png", answers.callback());
    QFileDialog* dialog = openExportDialog();
    ASSERT_NE(dialog, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pickFilter(*dialog, c.filter);
        EXPECT_EQ(dialog->selectedNameFilter(), TrayExportDialog::nameFilters()[c.filter]);
        EXPECT_EQ(typedName(*dialog), QString::fromLatin1(c.name));
    }
    pickFilter(*dialog, 1);
    QPointer<QFileDialog> guard(dialog);
    accept(*dialog);
    waitClosed(guard);
    EXPECT_EQ(answers.calls, 1);
    EXPECT_EQ(answers.last, folder.filePath("stitch-a.jpg"));
}

TEST(TrayExportName, APickedTypeReplacesOnlyAnImageExtension)
{
    struct Case {
        const char* name;
        int filter;
        const char* expected;
    };
    const Case cases[] = {
        {"stitch-a.png", 1, "stitch-a.jpg"},          {"holiday.JPEG", 2, "holiday.heic"}, {"plain", 0, "plain.png"},
        {"trip 12.05", 1, "trip 12.05.jpg"}, // a dot in the name stays where it is
        {"/tmp/v1.2/shot", 2, "/tmp/v1.2/shot.heic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            TrayExportDialog::withFilterSuffix(QString::fromLatin1(c.name), TrayExportDialog::nameFilters()[c.filter]),
            QString::fromLatin1(c.expected));
    }
}

TEST_F(ExportDialogFixture, ABareNameGetsThePickedTypesExtensionAndATypedOneStays)
{
    struct Case {
        int filter;
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {2, "plain", "plain.heic"},
        {1, "plain", "plain.jpg"},
        {0, "holiday.jpeg", "holiday.jpeg"}, // the extension decides the format, not the type
        // A dot in the name is no extension: the picked type's is added, and the format
        // follows it.
        {1, "trip 12.05", "trip 12.05.jpg"},
        {0, "notes.v2", "notes.v2.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Answers one;
        panel.ask("stitch-a.png", one.callback());
        QFileDialog* dialog = openExportDialog();
        ASSERT_NE(dialog, nullptr);
        pickFilter(*dialog, c.filter);
        test::chooseInFileDialog(*dialog, QString::fromLatin1(c.typed));
        QPointer<QFileDialog> guard(dialog);
        accept(*dialog);
        waitClosed(guard);
        EXPECT_EQ(one.calls, 1);
        EXPECT_EQ(one.last, folder.filePath(QString::fromLatin1(c.written)));
    }
}

// Typing a bare name over an existing image of the picked type asks before replacing it, as
// the dialog does for a name typed whole.
TEST_F(ExportDialogFixture, ABareNameOverAnExistingImageAsksBeforeReplacingIt)
{
    QFile existing(folder.filePath("plain.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    panel.ask("stitch-a.png", answers.callback());
    QFileDialog* dialog = openExportDialog();
    ASSERT_NE(dialog, nullptr);
    pickFilter(*dialog, 1);
    test::chooseInFileDialog(*dialog, QStringLiteral("plain"));
    QString question;
    // The question is modal; it is answered "No" as soon as it shows.
    QTimer::singleShot(0, dialog, [&question] {
        (void)QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, kWaitMs);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    QPointer<QFileDialog> guard(dialog);
    accept(*dialog);
    EXPECT_TRUE(question.contains(QStringLiteral("plain.jpg"))) << question.toStdString();
    // Declined: the dialog stays open and nothing is answered yet.
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(answers.calls, 0);
    dialog->reject();
    waitClosed(guard);
    EXPECT_EQ(answers.last, std::nullopt);
}

TEST_F(ExportDialogFixture, CancelAnswersNothingOnce)
{
    panel.ask("stitch-a.png", answers.callback());
    QFileDialog* dialog = openExportDialog();
    ASSERT_NE(dialog, nullptr);
    QPointer<QFileDialog> guard(dialog);
    dialog->reject();
    waitClosed(guard);
    EXPECT_EQ(answers.calls, 1);
    EXPECT_EQ(answers.last, std::nullopt);
}

// The tray's export goes through this dialog; closing the tray window while it is open still
// writes the file and reveals it.
TEST(TrayExport, ClosingTheTrayWindowWhileTheDialogIsOpenStillWritesTheFile)
{
    test::TempDefaults defaults;
    QTemporaryDir shots;
    QTemporaryDir target;
    ScreenshotLibraryModel library([path = shots.path()] { return path; });
    ShotTrayController tray(nullptr, &AppPreferences::defaultScreenshotDirectory, UserDefaults::standard(), &library);
    QStringList revealed;
    QStringList events;
    TrayOutputs hooks = tray.outputs().hooks();
    hooks.reveal = [&revealed](const QUrl& file) { revealed << file.toLocalFile(); };
    tray.outputs().setHooks(hooks);
    tray.setEventLog([&events](const QString& name, const TelemetryParams&) { events << name; });

    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    tray.addImage(image, std::nullopt);
    tray.present();
    ASSERT_NE(tray.window(), nullptr);
    tray.outputs().exportWithPanel();
    QFileDialog* dialog = openExportDialog();
    ASSERT_NE(dialog, nullptr);
    tray.window()->close();
    ASSERT_EQ(tray.window(), nullptr);

    pickFilter(*dialog, 1);
    test::chooseInFileDialog(*dialog, target.filePath("out"));
    accept(*dialog);

    const QString written = target.filePath("out.jpg");
    ASSERT_TRUE(QTest::qWaitFor([&revealed] { return !revealed.isEmpty(); }, kWaitMs));
    EXPECT_EQ(revealed, QStringList{written});
    EXPECT_EQ(events, QStringList{"stitch_exported"});
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3).startsWith("\xFF\xD8\xFF")); // JPEG
    EXPECT_EQ(tray.model().statusText(), "Exported out.jpg");
}
