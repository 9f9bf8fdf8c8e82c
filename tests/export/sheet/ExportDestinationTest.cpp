// The save dialog of the export: the suggested folder and name, the extension rule, the
// question before replacing a file whose name the extension made, and cancelling.
#include "export/sheet/ExportDestination.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace vantrel {
namespace {

// Only the last suffix of the file name counts, and it is compared without regard to case. A
// matching suffix leaves the path as typed, so "clip.MP4" keeps its capitals. Another format's
// suffix is treated as part of the name and the right one is appended: "clip.mov" as mp4 becomes
// "clip.mov.mp4".
TEST(ExportDestination, TheFormatsExtensionIsEnsured)
{
    struct Case {
        const char* path;
        ExportFormat format;
        const char* result;
    };
    // The last row pairs cover the odd dots: the ".mp4" in the folder name "/a.mp4" must not pass
    // for the file's suffix, and a name ending in a dot still gets a full ".gif", hence the two
    // dots.
    const Case cases[] = {
        {"/a/clip.mp4", ExportFormat::mp4, "/a/clip.mp4"},     {"/a/clip.MP4", ExportFormat::mp4, "/a/clip.MP4"},
        {"/a/clip.Gif", ExportFormat::gif, "/a/clip.Gif"},     {"/a/clip.mov", ExportFormat::mp4, "/a/clip.mov.mp4"},
        {"/a/clip.gif", ExportFormat::mov, "/a/clip.gif.mov"}, {"/a/clip", ExportFormat::mp4, "/a/clip.mp4"},
        {"/a.mp4/clip", ExportFormat::mp4, "/a.mp4/clip.mp4"}, {"/a/clip.", ExportFormat::gif, "/a/clip..gif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportDestination::withFormatExtension(QString::fromUtf8(c.path), c.format),
                  QString::fromUtf8(c.result))
            << c.path;
}

// Answers each dialog choose() opens with the next step, once the dialog is up.
struct Answers {
    using Step = std::function<void(QDialog&)>;

    // The hook is static and captures this object, so keep one Answers alive at a time and do not
    // copy or move it.
    Answers()
    {
        ExportDestination::setDialogOpenedHookForTesting([this](QDialog& dialog) {
            opened.push_back(&dialog);
            // A dialog without a step stays open, so choose() runs into its timeout and the test
            // fails instead of passing unnoticed.
            if (steps.empty())
                return;
            // The step leaves the queue before it runs, so a dialog opened as its consequence
            // finds the following step at the front.
            Step step = std::move(steps.front());
            steps.pop_front();
            // The zero timer defers the step to the event loop, after the hook has returned. With
            // the dialog as context object, the timer is dropped if the dialog is destroyed first,
            // so the captured reference cannot dangle.
            QTimer::singleShot(0, &dialog, [step, &dialog] { step(dialog); });
        });
    }
    // Clearing the hook keeps later dialogs from calling into a destroyed object.
    ~Answers() { ExportDestination::setDialogOpenedHookForTesting({}); }

    // Runs choose() and waits for its answer.
    std::optional<QString> choose(const QString& source, ExportFormat format, QWidget* window)
    {
        // Use an Answers for a single call: the counter is not reset, so a second call would see
        // the earlier answer as its own.
        ExportOptions options;
        options.format = format;
        ExportDestination::choose(source, options, window, [this](std::optional<QString> path) {
            ++answers;
            answer = std::move(path);
        });
        // On a timeout this records a failure and goes on, returning nullopt. That equals the
        // result of a cancel, but the test has already failed by then.
        EXPECT_TRUE(QTest::qWaitFor([this] { return answers > 0; }, 10000));
        // Nothing answers twice.
        QTest::qWait(50);
        EXPECT_EQ(answers, 1);
        return answer;
    }

    std::deque<Step> steps;
    // The size counts every dialog opened so far, including closed ones, because a destroyed
    // dialog leaves a null entry behind.
    QList<QPointer<QDialog>> opened;
    int answers = 0;
    std::optional<QString> answer;
};

// Types `name` into the save dialog and presses Export.
Answers::Step type(const QString& name)
{
    // The name is captured by value because the step runs after type() has returned. A failed
    // ASSERT leaves only the step, so the dialog stays unanswered and choose() times out.
    return [name](QDialog& dialog) {
        auto* panel = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(panel, nullptr);
        // This is the object name inside Qt's own file dialog, so the lookup depends on the native
        // dialog being off.
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
    };
}

Answers::Step cancel()
{
    return [](QDialog& dialog) { dialog.reject(); };
}

// Answers the question about replacing a file.
Answers::Step replace(bool yes)
{
    return [yes](QDialog& dialog) {
        auto* question = qobject_cast<QMessageBox*>(&dialog);
        ASSERT_NE(question, nullptr);
        if (yes)
            question->findChild<QPushButton*>(QStringLiteral("replaceButton"))->click();
        else
            QTest::keyClick(question, Qt::Key_Escape);
    };
}

// The window is declared after the directory, so it is destroyed first, and the directory with its
// files is removed last.
struct Folder {
    Folder()
    {
        window.resize(640, 480);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void touch(const QString& name) const
    {
        // Opening for writing creates an empty file, and would truncate one that is already there.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir;
    QWidget window;
};

TEST(ExportDestination, SuggestsTheEditedNameBesideTheSource)
{
    Folder folder;
    struct Case {
        const char* source;
        ExportFormat format;
        const char* name;
        const char* mime;
    };
    // The stem is cut at the last dot only: "clip.final.mov" gives "clip.final", then "_edited"
    // and the new suffix.
    const Case cases[] = {
        {"recording-2026-01-05_10-00-00.mp4", ExportFormat::gif, "recording-2026-01-05_10-00-00_edited.gif",
         "image/gif"},
        {"recording-2026-01-05_10-00-00.mp4", ExportFormat::mov, "recording-2026-01-05_10-00-00_edited.mov",
         "video/quicktime"},
        {"clip.final.mov", ExportFormat::mp4, "clip.final_edited.mp4", "video/mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        QString shownFolder, shownName, suffix, title, acceptText, fieldLabel;
        QStringList filters;
        bool nonNative = false;
        Qt::WindowModality modality = Qt::NonModal;
        // The values are copied out while the dialog is up and checked after choose() returns.
        // Capturing locals by reference works because choose() waits for the answer before they go
        // out of scope.
        answers.steps.push_back([&](QDialog& dialog) {
            auto& panel = static_cast<QFileDialog&>(dialog);
            shownFolder = panel.directory().absolutePath();
            shownName = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            suffix = panel.defaultSuffix();
            filters = panel.mimeTypeFilters();
            title = panel.windowTitle();
            acceptText = panel.labelText(QFileDialog::Accept);
            fieldLabel = panel.labelText(QFileDialog::FileName);
            nonNative = panel.testOption(QFileDialog::DontUseNativeDialog);
            modality = panel.windowModality();
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual and still runs the file dialog's version.
            static_cast<QDialog&>(panel).accept();
        });
        const auto chosen = answers.choose(folder.path(QString::fromUtf8(c.source)), c.format, &folder.window);
        EXPECT_EQ(shownFolder, QDir(folder.dir.path()).absolutePath());
        EXPECT_EQ(shownName, QString::fromUtf8(c.name));
        EXPECT_EQ(suffix, rawValue(c.format));
        EXPECT_EQ(filters, QStringList{QString::fromUtf8(c.mime)});
        EXPECT_EQ(title, QStringLiteral("Export video"));
        EXPECT_EQ(acceptText, QStringLiteral("Export"));
        EXPECT_EQ(fieldLabel, QStringLiteral("File name:"));
        EXPECT_TRUE(nonNative);
        EXPECT_EQ(modality, Qt::WindowModal);
        // Accepted as suggested: the suggested file.
        EXPECT_EQ(chosen, folder.path(QString::fromUtf8(c.name)));
    }
}

// The extension rule again, this time through the dialog, whose own default suffix must not get in
// the way of it.
TEST(ExportDestination, TheTypedNameGetsTheFormatsExtension)
{
    Folder folder;
    struct Case {
        const char* typed;
        ExportFormat format;
        const char* result;
    };
    const Case cases[] = {
        {"clip", ExportFormat::mp4, "clip.mp4"},
        {"clip.MP4", ExportFormat::mp4, "clip.MP4"},
        {"clip.mov", ExportFormat::mp4, "clip.mov.mp4"},
        {"clip.mp4", ExportFormat::gif, "clip.mp4.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Answers answers;
        answers.steps.push_back(type(QString::fromUtf8(c.typed)));
        EXPECT_EQ(answers.choose(folder.path(QStringLiteral("source.mp4")), c.format, &folder.window),
                  folder.path(QString::fromUtf8(c.result)));
        // No file there: no question was asked.
        EXPECT_EQ(answers.opened.size(), 1);
    }
}

TEST(ExportDestination, CancellingGivesNoFile)
{
    Folder folder;
    Answers answers;
    answers.steps.push_back(cancel());
    EXPECT_EQ(answers.choose(folder.path(QStringLiteral("source.mp4")), ExportFormat::mp4, &folder.window),
              std::nullopt);
}

TEST(ExportDestination, WithoutAWindowTheDialogStandsAlone)
{
    Folder folder;
    Answers answers;
    // Starts out non-null, so the null check at the end also proves that the step ran.
    QWidget* parent = &folder.window;
    answers.steps.push_back([&](QDialog& dialog) {
        parent = dialog.parentWidget();
        dialog.reject();
    });
    EXPECT_EQ(answers.choose(folder.path(QStringLiteral("source.mp4")), ExportFormat::mp4, nullptr), std::nullopt);
    EXPECT_EQ(parent, nullptr);
}

TEST(ExportDestination, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    // All four blocks share these two files and rely on none of them removing or adding one.
    Folder folder;
    folder.touch(QStringLiteral("clip.mov.mp4"));
    folder.touch(QStringLiteral("clip.mp4"));
    const QString source = folder.path(QStringLiteral("source.mp4"));

    {
        SCOPED_TRACE("the appended name exists, replace");
        Answers answers;
        QString asked;
        // The question is the second dialog. Its step reads the text first, since replace(true)
        // closes it.
        answers.steps = {type(QStringLiteral("clip.mov")), [&](QDialog& dialog) {
                             asked = static_cast<QMessageBox&>(dialog).text();
                             replace(true)(dialog);
                         }};
        EXPECT_EQ(answers.choose(source, ExportFormat::mp4, &folder.window),
                  folder.path(QStringLiteral("clip.mov.mp4")));
        EXPECT_TRUE(asked.contains(QStringLiteral("“clip.mov.mp4” already exists"))) << asked.toStdString();
        EXPECT_EQ(answers.opened.size(), 2);
    }
    {
        SCOPED_TRACE("no goes back to the dialog with the typed name, then another name");
        Answers answers;
        QString retyped;
        // Three dialogs: save, question, save again. The field must show "clip.mov" as typed, not
        // "clip.mov.mp4". "other" then becomes "other.mp4", which does not exist, so no fourth
        // dialog opens.
        answers.steps = {type(QStringLiteral("clip.mov")), replace(false), [&](QDialog& dialog) {
                             retyped = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                             type(QStringLiteral("other"))(dialog);
                         }};
        EXPECT_EQ(answers.choose(source, ExportFormat::mp4, &folder.window), folder.path(QStringLiteral("other.mp4")));
        EXPECT_EQ(retyped, QStringLiteral("clip.mov"));
        EXPECT_EQ(answers.opened.size(), 3);
    }
    {
        SCOPED_TRACE("no, then cancel");
        Answers answers;
        // A refused name must not survive as the answer when the reopened dialog is cancelled.
        answers.steps = {type(QStringLiteral("clip.mov")), replace(false), cancel()};
        EXPECT_EQ(answers.choose(source, ExportFormat::mp4, &folder.window), std::nullopt);
    }
    {
        SCOPED_TRACE("the typed name itself exists");
        Answers answers;
        // "clip.mp4" needs no extension added, yet it is still asked about, and just once: the
        // save dialog plus one question make two.
        answers.steps = {type(QStringLiteral("clip.mp4")), replace(true)};
        EXPECT_EQ(answers.choose(source, ExportFormat::mp4, &folder.window), folder.path(QStringLiteral("clip.mp4")));
        EXPECT_EQ(answers.opened.size(), 2);
    }
    // Nothing was removed or written: the destination only names the file.
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("clip.mov.mp4"))));
    // The two files are those touched at the start; "source.mp4" and "other.mp4" were only ever
    // names.
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files).size(), 2);
}

} // namespace
} // namespace vantrel
