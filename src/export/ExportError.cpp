#include "export/ExportError.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

// The last component of the URL's path, as a file manager names the item: trailing slashes
// do not count, so a folder URL names the folder.
QString lastPathComponent(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || path.size() == 1)
        return path;
    return path.mid(slash + 1);
}

} // namespace

QString ExportError::errorDescription() const
{
    switch (kind_) {
    case Kind::cannotWriteFile:
        //: Video export error; %1 is the file name
        return QCoreApplication::translate("ExportError", "Could not write the file %1.").arg(lastPathComponent(url_));
    case Kind::frameConversionFailed:
        //: Video export error; %1 is a numeric status code
        return QCoreApplication::translate("ExportError", "Could not convert a frame (code %1).").arg(code_);
    case Kind::unsupportedPreset:
        //: Video export error; %1 is the name of a video format
        return QCoreApplication::translate("ExportError", "This computer does not support the %1 encoder.")
            .arg(formatName_);
    case Kind::missingSource:
        //: Video export error; %1 is the file name
        return QCoreApplication::translate("ExportError", "Missing source file: %1").arg(lastPathComponent(url_));
    case Kind::cannotExport:
        //: Video export error
        return QCoreApplication::translate("ExportError", "Could not start a video export session.");
    case Kind::noVideoTrack:
        //: Video export error
        return QCoreApplication::translate("ExportError", "The source file has no video track.");
    case Kind::cannotReadSource:
        //: Video export error
        return QCoreApplication::translate("ExportError", "Could not read frames from the source video.");
    case Kind::emptyTimeline:
        //: Video export error
        return QCoreApplication::translate("ExportError", "The timeline is empty — nothing to export.");
    case Kind::destinationIsSource:
        //: Video export error; %1 is the file name
        return QCoreApplication::translate("ExportError", "%1 is used by this timeline. Choose another name.")
            .arg(lastPathComponent(url_));
    case Kind::gifNoFrames:
        break;
    }
    //: Video export error
    return QCoreApplication::translate("ExportError", "Could not get any frames to build the GIF.");
}

} // namespace vantrel
