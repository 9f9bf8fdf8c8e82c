#pragma once

#include "library/MediaKind.h"
#include "library/MediaLibraryEntry.h"
#include "library/MediaThumbnailCache.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The list of one save folder, newest first, kept current by the files the application
// writes. This form holds what the screenshot road needs: noting a new file, keeping one
// file out of the list, and the thumbnail cache it shares with its panel. Main thread only.
class MediaLibraryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::MediaLibraryEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(std::optional<QString> errorText READ errorText NOTIFY errorTextChanged)

public:
    using DirectoryProvider = std::function<QString()>;

    MediaLibraryModel(MediaKind kind, std::shared_ptr<MediaThumbnailCache> thumbnails, DirectoryProvider directory,
                      QObject* parent = nullptr);
    ~MediaLibraryModel() override;

    const QList<MediaLibraryEntry>& entries() const { return entries_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const MediaKind& kind() const { return kind_; }
    MediaThumbnailCache& thumbnails() const { return *thumbnails_; }
    // The folder, asked for at every use, in clean absolute form.
    QString directory() const;

    // A file the application has just written: listed first (once), the list kept within
    // its limit by dropping the last entry. None when the file does not belong to this
    // list or is the one kept out.
    std::optional<MediaLibraryEntry> note(const QString& savedPath);
    // Removes every entry of this file.
    void forget(const QString& path);
    // Keeps this file (or none) out of the list from now on.
    void suppress(const std::optional<QString>& path);
    // The cached picture of an entry; never decodes.
    std::optional<QImage> cached(const MediaLibraryEntry& entry) const;

signals:
    void entriesChanged();
    void errorTextChanged();

private:
    void setEntries(QList<MediaLibraryEntry> entries);
    void setErrorText(std::optional<QString> text);

    MediaKind kind_;
    std::shared_ptr<MediaThumbnailCache> thumbnails_;
    DirectoryProvider directoryProvider_;
    QList<MediaLibraryEntry> entries_;
    std::optional<QString> errorText_;
    std::optional<QString> suppressed_;
};

} // namespace vantrel
