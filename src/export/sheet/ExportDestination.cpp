/*
 * Runs the save dialog for an export, and the replace question, as a chain of callbacks instead of
 * blocking calls. choose() packs its arguments into a shared Run and hands it to openPanel(); the
 * finished handler of each dialog holds that Run and either calls its `done` or opens the next
 * dialog. The chain can go from panel to question and back repeatedly, until a path is settled,
 * the user cancels the panel, or the window goes away, in which case `done` is not called.
 */
#include "export/sheet/ExportDestination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace vantrel::ExportDestination {
namespace {

// A function-local static returned by reference, so the setter below replaces the very object that
// show() reads.
std::function<void(QDialog&)>& openedHook()
{
    static std::function<void(QDialog&)> hook;
    return hook;
}

QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("ExportDestination", text, comment);
}

// One run of the dialog, and of the question that may follow it, until the user answers.
struct Run {
    QString sourcePath;
    ExportOptions options;
    // Turns null by itself when the window is destroyed; `hadWindow` tells that apart from a run
    // that never had a window.
    QPointer<QWidget> window;
    bool hadWindow = false;
    Answer done;
};

// Declared ahead because askToReplace() and openPanel() call each other.
void openPanel(std::shared_ptr<Run> run, const QString& folder, const QString& name);

void show(QDialog& dialog)
{
    // Closing the dialog deletes it, and its handler's share of the Run goes with it.
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    dialog.open();
    if (openedHook())
        openedHook()(dialog);
}

// The final name exists: ask before replacing it; no goes back to the dialog with the name the
// user typed.
void askToReplace(std::shared_ptr<Run> run, const QString& typed, const QString& path)
{
    const QFileInfo file(path);
    auto* question = new QMessageBox(run->window);
    question->setObjectName(QStringLiteral("replaceQuestion"));
    question->setIcon(QMessageBox::Warning);
    question->setWindowTitle(tr("Export video", "Save dialog title"));
    question->setText(
        tr("“%1” already exists. Do you want to replace it?", "Export: the chosen file exists").arg(file.fileName()));
    question->setInformativeText(tr("A file with the same name already exists in “%1”. Replacing it will "
                                    "overwrite its current contents.",
                                    "Export: the chosen file exists, more detail")
                                     .arg(QDir::toNativeSeparators(file.absolutePath())));
    QPushButton* replace = question->addButton(tr("Replace", "Export: replace the existing file"),
                                               QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("replaceButton"));
    QPushButton* cancel = question->addButton(QMessageBox::Cancel);
    // Return and Escape both lead to Cancel by default, so replacing the file takes a deliberate
    // choice.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    QObject::connect(question, &QMessageBox::finished, question, [run, question, replace, typed, path] {
        if (run->hadWindow && !run->window)
            return;
        if (question->clickedButton() == replace) {
            run->done(path);
            return;
        }
        // Goes back with the typed name, not the extended one: if "clip.mov" had become
        // "clip.mov.mp4", the field shows "clip.mov" again.
        const QFileInfo back(typed);
        openPanel(run, back.absolutePath(), back.fileName());
    });
    show(*question);
}

void openPanel(std::shared_ptr<Run> run, const QString& folder, const QString& name)
{
    auto* panel = new QFileDialog(run->window);
    panel->setObjectName(QStringLiteral("exportDestinationDialog"));
    // Qt's own dialog: the same on every desktop, and it answers without a nested loop.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // Whether an existing file is replaced is asked once the final name is known.
    panel->setOption(QFileDialog::DontConfirmOverwrite);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowTitle(tr("Export video", "Save dialog title"));
    panel->setLabelText(QFileDialog::Accept, tr("Export", "Save dialog button"));
    panel->setLabelText(QFileDialog::FileName, tr("File name:", "Save dialog field label"));
    panel->setMimeTypeFilters({mimeType(run->options.format)});
    // Covers a name typed without a dot; withFormatExtension() handles one that carries another
    // extension.
    panel->setDefaultSuffix(rawValue(run->options.format));
    panel->setDirectory(folder);
    panel->selectFile(name);
    QObject::connect(panel, &QFileDialog::finished, panel, [run, panel](int result) {
        if (run->hadWindow && !run->window)
            return;
        const QStringList files = panel->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
            run->done(std::nullopt);
            return;
        }
        const QString typed = files.first();
        const QString path = withFormatExtension(typed, run->options.format);
        // exists() follows links and is false for a link whose target is missing; the isSymLink()
        // test makes that case ask too.
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            askToReplace(run, typed, path);
        else
            run->done(path);
    });
    show(*panel);
}

} // namespace

QString withFormatExtension(const QString& path, ExportFormat format)
{
    const QString extension = rawValue(format);
    // Only the path's side is lower-cased, so the format's raw value has to be lower case: against
    // "mp4", "CLIP.MP4" is kept as it is.
    if (QFileInfo(path).suffix().toLower() == extension)
        return path;
    return path + u'.' + extension;
}

void choose(const QString& sourcePath, const ExportOptions& options, QWidget* window, Answer done)
{
    auto run = std::make_shared<Run>(Run{sourcePath, options, window, window != nullptr, std::move(done)});
    const QFileInfo suggested(options.defaultOutputURL(sourcePath));
    openPanel(std::move(run), suggested.absolutePath(), suggested.fileName());
}

void setDialogOpenedHookForTesting(std::function<void(QDialog&)> hook)
{
    openedHook() = std::move(hook);
}

} // namespace vantrel::ExportDestination
