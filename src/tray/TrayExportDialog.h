#pragma once

#include "tray/TrayOutputs.h"

#include <QPointer>
#include <QString>

#include <functional>

class QFileDialog;

namespace vantrel {

// The export's save panel: a file dialog of its own, not modal to anything and parented to
// no window, so the file is still written when the tray window closes first. It offers PNG,
// JPEG and HEIC; picking a type changes the proposed name's extension, and a name typed
// without one gets the picked type's. Main thread only.
class TrayExportDialog final : public TrayExportPanel {
public:
    // `startFolder` gives the folder the dialog opens in (none: the dialog's own choice).
    explicit TrayExportDialog(std::function<QString()> startFolder = {});
    ~TrayExportDialog() override;

    // Opens a dialog and returns at once; `done` runs once, when it closes.
    void ask(const QString& proposedName, std::function<void(std::optional<QString> path)> done) override;

    // The open dialog of the last ask(), or null once it closed.
    QFileDialog* dialog() const;

    // The name filters, in order.
    static QStringList nameFilters();
    // `name` with the extension of `nameFilter` in place of its own ("shot.png", "JPEG
    // (*.jpg *.jpeg)" → "shot.jpg"); a bare name just gets it.
    static QString withFilterSuffix(const QString& name, const QString& nameFilter);

private:
    std::function<QString()> startFolder_;
    QPointer<QFileDialog> dialog_;
};

} // namespace vantrel
