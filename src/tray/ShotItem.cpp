/*
 * Builds tray shots from a source's image and optional path, and derives their size and display
 * name.
 */
#include "tray/ShotItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vantrel {

ShotItem ShotItem::make(const ShotSource& source)
{
    ShotItem item;
    item.id = QUuid::createUuid();
    item.image = source.image;
    // An empty path stays unset, so displayName() gives "Pasted image" instead of a blank name.
    if (source.sourcePath && !source.sourcePath->isEmpty())
        item.sourcePath = standardizedPath(*source.sourcePath);
    return item;
}

QString ShotItem::standardizedPath(const QString& path)
{
    // Symbolic links are not resolved: "/a/./b//../c.png" becomes "/a/c.png".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QSizeF ShotItem::pixelSize() const
{
    return QSizeF(image.size());
}

QString ShotItem::displayName() const
{
    if (sourcePath)
        return QFileInfo(*sourcePath).fileName();
    //: Name for a tray image with no source file
    return QCoreApplication::translate("ShotItem", "Pasted image");
}

} // namespace vantrel
