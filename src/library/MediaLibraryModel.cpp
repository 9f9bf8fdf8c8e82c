#include "library/MediaLibraryModel.h"

#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>

namespace vantrel {
namespace {

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

struct MediaLibraryModel::Scan {};

MediaLibraryModel::MediaLibraryModel(MediaKind kind, std::shared_ptr<MediaThumbnailCache> thumbnails, LogCategory log,
                                     DirectoryProvider directory, Workspace& workspace, QObject* parent)
    : QObject(parent),
      kind_(std::move(kind)),
      thumbnails_(std::move(thumbnails)),
      log_(log),
      directoryProvider_(std::move(directory)),
      workspace_(workspace)
{
}

// Placeholders until the scan lands.
void MediaLibraryModel::refresh() {}
void MediaLibraryModel::refreshNow(std::function<void()> done)
{
    if (done)
        done();
}
bool MediaLibraryModel::beginAdding(const QString&)
{
    return false;
}
void MediaLibraryModel::endAdding(const QString&) {}
void MediaLibraryModel::setError(std::optional<QString> text)
{
    setErrorText(std::move(text));
}
void MediaLibraryModel::revealInFinder(const MediaLibraryEntry& entry)
{
    workspace_.reveal(entry.path);
}
void MediaLibraryModel::openDirectory()
{
    workspace_.open(directory());
}
void MediaLibraryModel::trash(const MediaLibraryEntry&) {}

MediaLibraryModel::~MediaLibraryModel() = default;

QString MediaLibraryModel::directory() const
{
    return directoryProvider_ ? standardized(directoryProvider_()) : QString();
}

std::optional<MediaLibraryEntry> MediaLibraryModel::note(const QString& savedPath)
{
    const QString path = standardized(savedPath);
    if (!kind_.isSupported(path))
        return std::nullopt;
    if (suppressed_ && *suppressed_ == path)
        return std::nullopt;

    const QFileInfo info(path);
    const bool readable = info.exists() && info.isFile();
    MediaLibraryEntry entry;
    entry.path = path;
    entry.modified = readable ? info.lastModified() : QDateTime::currentDateTime();
    if (!entry.modified.isValid())
        entry.modified = QDateTime::currentDateTime();
    entry.byteSize = readable ? info.size() : 0;

    QList<MediaLibraryEntry> next = entries_;
    next.removeIf([&](const MediaLibraryEntry& e) { return e.path == path; });
    next.prepend(entry);
    if (next.size() > kind_.defaultLimit)
        next.removeLast();
    setEntries(std::move(next));
    setErrorText(std::nullopt);
    return entry;
}

void MediaLibraryModel::forget(const QString& path)
{
    const QString clean = standardized(path);
    QList<MediaLibraryEntry> next = entries_;
    if (next.removeIf([&](const MediaLibraryEntry& e) { return e.path == clean; }) > 0)
        setEntries(std::move(next));
}

void MediaLibraryModel::suppress(const std::optional<QString>& path)
{
    suppressed_ = path ? std::optional<QString>(standardized(*path)) : std::nullopt;
    if (suppressed_)
        forget(*suppressed_);
}

std::optional<QImage> MediaLibraryModel::cached(const MediaLibraryEntry& entry) const
{
    return thumbnails_->image(entry);
}

void MediaLibraryModel::setEntries(QList<MediaLibraryEntry> entries)
{
    entries_ = std::move(entries);
    emit entriesChanged();
}

void MediaLibraryModel::setErrorText(std::optional<QString> text)
{
    if (errorText_ == text)
        return;
    errorText_ = std::move(text);
    emit errorTextChanged();
}

} // namespace vantrel
