/*
 * Decides which files of a save folder a library shows and in what order. A scan walks the
 * directory with the POSIX calls, keeps the regular files and hands them to arrange, which applies
 * the name rules, sorts by date and name, and cuts the list. The name rules are held by two
 * constant kinds, one for videos and one for screenshots, so the same code serves both. A folder
 * that cannot be opened comes back as an error value, worded according to the kind of media.
 */
#include "library/MediaKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <vector>

namespace vantrel {
namespace {

// Closes the directory stream on every way out of scan. The descriptor from dirfd belongs to that
// stream and must not be closed separately.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

QDateTime modificationTime(const struct stat& status)
{
    // Cut down to whole milliseconds: 1,999,999 ns counts as 1 ms. Files written within the same
    // millisecond therefore tie and are ordered by name.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(status.st_mtim.tv_sec) * 1000
                                          + status.st_mtim.tv_nsec / 1'000'000);
}

} // namespace

const MediaKind& MediaKind::videos()
{
    // With these rules "clip.mp4" is listed and "clip_edited.mp4" is not.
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
    // A path that ends in a slash has no file name.
    if (name.isEmpty())
        return false;
    if (!extensions.contains(info.suffix().toLower()))
        return false;
    for (const QString& prefix : excludedPrefixes) {
        if (name.startsWith(prefix))
            return false;
    }
    // Everything before the last dot: "a.b_edited.mp4" has the base "a.b_edited" and is left out.
    const QString base = info.completeBaseName().toLower();
    for (const QString& suffix : excludedBaseSuffixes) {
        if (base.endsWith(suffix))
            return false;
    }
    return true;
}

std::expected<QList<MediaLibraryEntry>, MediaLibraryError> MediaKind::scan(const QString& directory,
                                                                           std::optional<int> limit) const
{
    const QString folder = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    const std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return std::unexpected(MediaLibraryError{folder, media});

    QList<MediaLibraryEntry> entries;
    const int dirFd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        // Hidden files (and "." and "..") are not listed.
        if (item->d_name[0] == '.')
            continue;
        // The look-up is relative to the open directory, and an entry that has vanished since
        // readdir is skipped instead of failing the whole scan.
        struct stat status {};
        // lstat: a symbolic link is not followed and, not being a regular file, not listed.
        if (fstatat(dirFd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode))
            continue;
        const QString name = QFile::decodeName(item->d_name);
        entries.append(MediaLibraryEntry{QDir::cleanPath(folder + QLatin1Char('/') + name), modificationTime(status),
                                         static_cast<qint64>(status.st_size)});
    }
    return arrange(std::move(entries), limit);
}

QList<MediaLibraryEntry> MediaKind::arrange(QList<MediaLibraryEntry> entries, std::optional<int> limit) const
{
    entries.removeIf([this](const MediaLibraryEntry& entry) { return !isSupported(entry.path); });

    // UTF-8 bytes order as code points do (UTF-16 units do not, above U+FFFF).
    std::vector<QByteArray> names;
    // Built once here, as normalizing inside the comparison would repeat it for every pair.
    // names[i] belongs to entries[i], so the sort below moves indices and leaves both lists in
    // place.
    names.reserve(static_cast<size_t>(entries.size()));
    for (const MediaLibraryEntry& entry : entries)
        names.push_back(QFileInfo(entry.path).fileName().normalized(QString::NormalizationForm_C).toUtf8());
    std::vector<qsizetype> order(static_cast<size_t>(entries.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const QDateTime& da = entries[a].modified;
        const QDateTime& db = entries[b].modified;
        if (da != db)
            return da > db;
        return names[static_cast<size_t>(a)] > names[static_cast<size_t>(b)];
    });

    // With 12 entries, a limit of 300 gives 12 and a limit of -1 gives 0.
    const qsizetype cut = std::clamp<qsizetype>(limit.value_or(defaultLimit), 0, entries.size());
    QList<MediaLibraryEntry> arranged;
    arranged.reserve(cut);
    // Each index occurs once in `order`, so no entry is moved from twice.
    for (qsizetype i = 0; i < cut; ++i)
        arranged.append(std::move(entries[order[static_cast<size_t>(i)]]));
    return arranged;
}

QString MediaLibraryError::message() const
{
    const QString name = QFileInfo(directory).fileName();
    switch (media) {
    case MediaKind::Media::images:
        //: Media library error
        return tr("Could not read the images folder: %1").arg(name);
    case MediaKind::Media::videos:
        //: Media library error
        return tr("Could not read the videos folder: %1").arg(name);
    }
    // Reached only if `media` holds a value outside the enum.
    return {};
}

} // namespace vantrel
