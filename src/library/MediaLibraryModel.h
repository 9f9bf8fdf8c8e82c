#pragma once

#include "library/MediaKind.h"
#include "library/MediaLibraryEntry.h"
#include "library/MediaThumbnailCache.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class Workspace;

// The list of one save folder, newest first. It never watches the folder: it changes when
// somebody asks for a rescan, when the application notes a file it wrote, when a file is
// kept out while being recorded, and when an entry is trashed or forgotten. The folder is
// listed on a worker thread; everything else, and every field, lives on the main thread.
class MediaLibraryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::MediaLibraryEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(std::optional<QString> errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QSet<QString> addingURLs READ addingURLs NOTIFY addingURLsChanged)

public:
    using DirectoryProvider = std::function<QString()>;
    using LogCategory = const QLoggingCategory& (*)();

    MediaLibraryModel(MediaKind kind, std::shared_ptr<MediaThumbnailCache> thumbnails, LogCategory log,
                      DirectoryProvider directory, Workspace& workspace, QObject* parent = nullptr);
    ~MediaLibraryModel() override;

    const QList<MediaLibraryEntry>& entries() const { return entries_; }
    bool isScanning() const { return isScanning_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    // The clean absolute paths being added to a timeline or to the stitch tray right now.
    const QSet<QString>& addingURLs() const { return addingURLs_; }
    const MediaKind& kind() const { return kind_; }
    MediaThumbnailCache& thumbnails() const { return *thumbnails_; }
    const std::shared_ptr<MediaThumbnailCache>& sharedThumbnails() const { return thumbnails_; }
    // The folder, asked of the provider at every use, in clean absolute form.
    QString directory() const;

    // Starts a rescan (or joins the one of the same folder in flight) and returns at once.
    void refresh();
    // Rescans, or joins a scan of the same folder in flight; `done` runs on the main thread
    // once the list is current (not when the model is gone first).
    void refreshNow(std::function<void()> done = {});

    // A file the application has just written: listed first (once), the list kept within
    // its limit by dropping the last entry, the error cleared. None when the file does not
    // belong to this list or is the one kept out.
    std::optional<MediaLibraryEntry> note(const QString& savedPath);
    // Removes every entry of this file (compared in clean absolute form).
    void forget(const QString& path);
    // Keeps this file (or none) out of the list from now on.
    void suppress(const std::optional<QString>& path);
    // The cached picture of an entry; never decodes.
    std::optional<QImage> cached(const MediaLibraryEntry& entry) const;

    // False when the path is being added already; else marks it.
    bool beginAdding(const QString& path);
    void endAdding(const QString& path);
    void setError(std::optional<QString> text);

    // Shows a file-viewer window with the entry's file selected; failures are not reported.
    void revealInFinder(const MediaLibraryEntry& entry);
    // Opens the folder in the file viewer; it is not created; failures are not reported.
    void openDirectory();
    // Moves the file to the trash without asking and drops its entries, or names the
    // failure in errorText.
    void trash(const MediaLibraryEntry& entry);

signals:
    void entriesChanged();
    void isScanningChanged();
    void errorTextChanged();
    void addingURLsChanged();

protected:
    const QLoggingCategory& log() const { return log_(); }

private:
    struct Scan;
    void startScan(const QString& folder, std::function<void()> done);
    void runScan(const QString& folder, const std::shared_ptr<Scan>& scan);
    void applyScan(const QString& folder, const std::shared_ptr<Scan>& scan,
                   std::expected<QList<MediaLibraryEntry>, MediaLibraryError> result);
    void logListing(const char* what, const QString& folder) const;
    QList<MediaLibraryEntry> applySuppression(QList<MediaLibraryEntry> list) const;
    void setEntries(QList<MediaLibraryEntry> entries);
    void setScanning(bool scanning);
    void setErrorText(std::optional<QString> text);

    MediaKind kind_;
    std::shared_ptr<MediaThumbnailCache> thumbnails_;
    LogCategory log_;
    DirectoryProvider directoryProvider_;
    Workspace& workspace_;
    QList<MediaLibraryEntry> entries_;
    bool isScanning_ = false;
    std::optional<QString> errorText_;
    QSet<QString> addingURLs_;
    std::shared_ptr<Scan> scanTask_;
    std::optional<QString> scanningDirectory_;
    std::optional<QString> lastScannedDirectory_;
    std::optional<QString> suppressed_;
};

} // namespace vantrel
