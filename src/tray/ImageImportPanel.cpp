#include "tray/ImageImportPanel.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QObject>
#include <QPointer>

namespace vantrel::ImageImport {

void presentOpenPanel(QObject* receiver, SourcesDone completion)
{
    if (!receiver)
        return;
    // Not parented to the tray's window: the dialog stands on its own, and answers without a
    // nested event loop.
    auto* panel = new QFileDialog;
    panel->setObjectName(QStringLiteral("addImagesDialog"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    //: Stitch tray: title of the dialog that picks image files to add
    panel->setWindowTitle(QCoreApplication::translate("ImageImport", "Add images to the stitch tray"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters(allowedNameFilters());
    QPointer<QFileDialog> guard(panel);
    QObject::connect(receiver, &QObject::destroyed, panel, [guard] {
        if (guard)
            guard->deleteLater();
    });
    QObject::connect(panel, &QFileDialog::finished, receiver,
                     [panel, receiver, completion = std::move(completion)](int result) {
                         if (result != QDialog::Accepted) {
                             completion({});
                             return;
                         }
                         // Off the main thread: a large picture would hold the windows still.
                         loadFiles(panel->selectedFiles(), receiver, completion);
                     });
    panel->open();
}

} // namespace vantrel::ImageImport
