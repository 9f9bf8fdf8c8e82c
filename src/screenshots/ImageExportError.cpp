#include "screenshots/ImageExportError.h"

#include <QCoreApplication>

namespace vantrel {

QString ImageExportError::localizedDescription() const
{
    switch (kind_) {
    case Kind::writeFailed:
        //: Image export error; %1 is the file name
        return QCoreApplication::translate("ImageExportError", "Could not write the image: %1")
            .arg(destination_.fileName());
    case Kind::encodeFailed:
        break;
    }
    //: Image export error
    return QCoreApplication::translate("ImageExportError", "Could not encode the image.");
}

} // namespace vantrel
