#include "app/HomePath.h"

#include <QDir>

namespace vantrel {

QString abbreviatedHomePath(const QString& path, const QString& home)
{
    if (home.isEmpty())
        return path;
    if (path == home)
        return QStringLiteral("~");
    // Inside the home folder: its path and a slash. A home of "/" has no folder inside it
    // by that rule, so every folder shows in full.
    const QString prefix = home + u'/';
    if (path.startsWith(prefix))
        return QStringLiteral("~/") + path.mid(prefix.size());
    return path;
}

QString abbreviatedHomePath(const QString& path)
{
    return abbreviatedHomePath(path, QDir::cleanPath(QDir::homePath()));
}

} // namespace vantrel
