#include "library/MediaKind.h"

#include <QFileInfo>

namespace vantrel {

const MediaKind& MediaKind::videos()
{
    static const MediaKind kind{{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")},
                                {},
                                {QStringLiteral("_edited")},
                                300,
                                Media::videos};
    return kind;
}

const MediaKind& MediaKind::screenshots()
{
    static const MediaKind kind{
        {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic")},
        {QStringLiteral("stitch-")},
        {},
        300,
        Media::images};
    return kind;
}

bool MediaKind::isSupported(const QString& path) const
{
    const QFileInfo info(path);
    const QString name = info.fileName().toLower();
    if (name.isEmpty())
        return false;
    if (!extensions.contains(info.suffix().toLower()))
        return false;
    for (const QString& prefix : excludedPrefixes) {
        if (name.startsWith(prefix))
            return false;
    }
    const QString base = info.completeBaseName().toLower();
    for (const QString& suffix : excludedBaseSuffixes) {
        if (base.endsWith(suffix))
            return false;
    }
    return true;
}

} // namespace vantrel
