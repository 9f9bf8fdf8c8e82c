#include "tray/engine/ImageImportError.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vantrel {

QString ImageImportError::description() const
{
    //: Stitch tray: an image file that could not be imported; the argument is its file name
    return QCoreApplication::translate("ImageImportError", "Could not read the image: %1")
        .arg(QFileInfo(path_).fileName());
}

} // namespace vantrel
