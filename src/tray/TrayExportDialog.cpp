#include "tray/TrayExportDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace vantrel {

namespace {

// The first extension a filter names: "JPEG (*.jpg *.jpeg)" → "jpg".
QString filterSuffix(const QString& nameFilter)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    const QRegularExpressionMatch match = pattern.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Whether `name` ends in an extension one of the offered types names; a dot elsewhere
// ("trip 12.05") is part of the name.
bool hasImageSuffix(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty())
        return false;
    const QString pattern = QStringLiteral("*.") + suffix;
    return std::ranges::any_of(TrayExportDialog::nameFilters(), [&pattern](const QString& filter) {
        const QString globs = filter.section(u'(', 1).chopped(1);
        return globs.split(u' ').contains(pattern, Qt::CaseInsensitive);
    });
}

} // namespace

TrayExportDialog::TrayExportDialog(std::function<QString()> startFolder) : startFolder_(std::move(startFolder)) {}

TrayExportDialog::~TrayExportDialog() = default;

QFileDialog* TrayExportDialog::dialog() const
{
    return dialog_;
}

QStringList TrayExportDialog::nameFilters()
{
    return {QStringLiteral("PNG (*.png)"), QStringLiteral("JPEG (*.jpg *.jpeg)"), QStringLiteral("HEIC (*.heic)")};
}

QString TrayExportDialog::withFilterSuffix(const QString& name, const QString& nameFilter)
{
    const QString suffix = filterSuffix(nameFilter);
    if (suffix.isEmpty())
        return name;
    const QFileInfo info(name);
    const QString stem = hasImageSuffix(name) ? info.completeBaseName() : info.fileName();
    return name.left(name.lastIndexOf(u'/') + 1) + stem + u'.' + suffix;
}

void TrayExportDialog::ask(const QString& proposedName, std::function<void(std::optional<QString> path)> done)
{
    // Parentless: the tray window may close while the dialog is open.
    auto* dialog = new QFileDialog(nullptr, QObject::tr("Export Stitched Image"));
    dialog->setObjectName(QStringLiteral("trayExportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: the desktop's would keep the typed extension when the type changes.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters(nameFilters());
    if (startFolder_) {
        if (const QString folder = startFolder_(); !folder.isEmpty() && QFileInfo(folder).isDir())
            dialog->setDirectory(folder);
    }
    dialog->selectNameFilter(nameFilters().constFirst());
    // A bare name gets the type's extension before the dialog asks about replacing a file, so
    // the question names the file that will really be written.
    dialog->setDefaultSuffix(filterSuffix(nameFilters().constFirst()));
    dialog->selectFile(proposedName);

    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filterSuffix(filter));
        const QStringList typed = dialog->selectedFiles();
        if (!typed.isEmpty() && !QFileInfo(typed.constFirst()).fileName().isEmpty())
            dialog->selectFile(withFilterSuffix(QFileInfo(typed.constFirst()).fileName(), filter));
    });

    // One answer whatever ends the dialog, also its destruction without an answer.
    auto pending = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    const auto answer = [pending](std::optional<QString> path) {
        if (!*pending)
            return;
        const auto callback = std::exchange(*pending, {});
        callback(std::move(path));
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || QFileInfo(files.constFirst()).fileName().isEmpty()) {
            answer(std::nullopt);
            return;
        }
        QString path = files.constFirst();
        if (!hasImageSuffix(path))
            path = withFilterSuffix(path, dialog->selectedNameFilter());
        answer(path);
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });

    dialog_ = dialog;
    dialog->open();
}

} // namespace vantrel
