#pragma once

#include <QFileDialog>
#include <QString>
#include <QWidget>

namespace vantrel::test {

// Chooses `name` in Qt's own file dialog as a user typing it would. QFileDialog::selectFile()
// leaves the name field as it is while that field has the keyboard focus (it would overwrite
// what a user types there), and a shown dialog's field takes the focus once its window is
// activated: on a busy machine before or after a test's choice. The focus is taken off the
// field first, so the choice always lands.
inline void chooseInFileDialog(QFileDialog& dialog, const QString& name)
{
    if (QWidget* focused = dialog.focusWidget())
        focused->clearFocus();
    dialog.selectFile(name);
}

} // namespace vantrel::test
