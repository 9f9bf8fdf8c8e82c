/*
 * Keeps the list of one media folder up to date from scans, newly written files and removals, and
 * signals when a value really changed. A refresh starts a scan or waits on the one in flight; the
 * folder is listed off the main thread, and applyScan then installs the result and runs the
 * waiting callbacks. Paths are brought to one clean absolute form before they are compared, so
 * plain string equality is enough. The file kept out of the list is filtered again on each scan
 * result, because the scan itself knows nothing of it.
 */
#include "library/MediaLibraryModel.h"

#include "core/BackgroundWork.h"
#include "library/LibraryLogLines.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QMetaObject>

namespace vantrel {
namespace {

// Gives one spelling to paths that differ only in form: "/a/./b/../c.png" becomes "/a/c.png".
// Symbolic links are not resolved, so two links to one file remain two paths.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

// One folder listing in flight: who waits for it, the refresh that started it first, then
// the refreshes that joined it in the order they came.
struct MediaLibraryModel::Scan {
    // Holds no empty function: startScan checks before adding and refreshNow adds a wrapper, so
    // applyScan calls each one unchecked.
    std::vector<std::function<void()>> whenDone;
};

// The workspace is kept by reference and must outlive the model.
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

MediaLibraryModel::~MediaLibraryModel() = default;

QString MediaLibraryModel::directory() const
{
    return directoryProvider_ ? standardized(directoryProvider_()) : QString();
}

void MediaLibraryModel::refresh()
{
    refreshNow();
}

void MediaLibraryModel::refreshNow(std::function<void()> done)
{
    // Asked once per request, so a provider that changes its answer later does not alter what this
    // request waits for.
    const QString folder = directory();
    if (!scanTask_) {
        startScan(folder, std::move(done));
        return;
    }
    // A scan is running: when it was of this folder, its result serves this request too;
    // else this request starts its own once that one has ended.
    const QString running = scanningDirectory_.value_or(QString());
    QPointer<MediaLibraryModel> self(this);
    // Both folder names are copied into the callback because startScan overwrites
    // scanningDirectory_. A request for /b made while /a is being scanned starts its own scan of
    // /b when the one of /a has been applied.
    scanTask_->whenDone.push_back([self, running, folder, done = std::move(done)]() mutable {
        if (!self)
            return;
        if (running == folder) {
            if (done)
                done();
            return;
        }
        self->startScan(folder, std::move(done));
    });
}

void MediaLibraryModel::startScan(const QString& folder, std::function<void()> done)
{
    // The first scan also counts as a change, since an unset optional equals no folder. Keys hold
    // the full path, so old pictures could not be mistaken for new ones; clearing them frees their
    // room for the new folder.
    if (lastScannedDirectory_ != folder)
        thumbnails_->removeAll();
    scanningDirectory_ = folder;
    setScanning(true);
    auto scan = std::make_shared<Scan>();
    if (done)
        scan->whenDone.push_back(std::move(done));
    scanTask_ = scan;
    runScan(folder, scan);
}

// The worker's function gets its own copies of the kind and the folder, so it reads no field of
// the model from another thread.
void MediaLibraryModel::runScan(const QString& folder, const std::shared_ptr<Scan>& scan)
{
    // Applied on the main thread; a model that has gone by then does nothing.
    runThenCallback([kind = kind_, folder] { return kind.scan(folder); }, this,
                    [this, folder, scan](std::expected<QList<MediaLibraryEntry>, MediaLibraryError> result) {
                        applyScan(folder, scan, std::move(result));
                    });
}

void MediaLibraryModel::applyScan(const QString& folder, const std::shared_ptr<Scan>& scan,
                                  std::expected<QList<MediaLibraryEntry>, MediaLibraryError> result)
{
    // Set after a failure too, so retrying the same folder does not clear the thumbnails.
    lastScannedDirectory_ = folder;
    setScanning(false);
    if (result) {
        setEntries(applySuppression(std::move(*result)));
        setErrorText(std::nullopt);
    } else {
        const QString message = result.error().message();
        setEntries({});
        setErrorText(message);
        qCWarning(log_).noquote() << QString::fromUtf8(LibraryLogLines::scanFailed).arg(message);
    }
    logListing("listed", folder);

    // A newer scan may have taken this place already, and its record must stay. The reset comes
    // before the callbacks run: a refresh made from one of them then starts a new scan and does
    // not join this finished one.
    if (scanTask_ == scan)
        scanTask_.reset();
    // Moved to a local because a callback may delete the model, which is why `self` is checked
    // again before each call.
    const auto waiting = std::move(scan->whenDone);
    scan->whenDone.clear();
    QPointer<MediaLibraryModel> self(this);
    for (const auto& next : waiting) {
        if (!self)
            return;
        next();
    }
}

void MediaLibraryModel::logListing(const char* what, const QString& folder) const
{
    // Leaves before the names are gathered, so a listing costs nearly nothing while debug output
    // is off.
    if (!log_().isDebugEnabled())
        return;
    QStringList names;
    names.reserve(entries_.size());
    for (const MediaLibraryEntry& entry : entries_)
        names.append(QFileInfo(entry.path).fileName());
    // One arg call with all four values fills the markers in a single pass, so a file name that
    // contains "%1" is printed as it is.
    qCDebug(log_).noquote() << QStringLiteral("library %1 %2 in %3: %4")
                                   .arg(QLatin1String(what), QString::number(entries_.size()), folder,
                                        names.join(QStringLiteral(", ")));
}

std::optional<MediaLibraryEntry> MediaLibraryModel::note(const QString& savedPath)
{
    const QString path = standardized(savedPath);
    if (!kind_.isSupported(path))
        return std::nullopt;
    if (suppressed_ && *suppressed_ == path)
        return std::nullopt;

    const QFileInfo info(path);
    // A file that cannot be found is still listed, with the current time and a size of 0.
    const bool readable = info.exists() && info.isFile();
    MediaLibraryEntry entry;
    entry.path = path;
    entry.modified = readable ? info.lastModified() : QDateTime::currentDateTime();
    if (!entry.modified.isValid())
        entry.modified = QDateTime::currentDateTime();
    entry.byteSize = readable ? info.size() : 0;

    // An older entry of the same file is removed first, so a file saved again moves to the top and
    // does not appear twice.
    QList<MediaLibraryEntry> next = entries_;
    next.removeIf([&](const MediaLibraryEntry& e) { return e.path == path; });
    next.prepend(entry);
    // At most one entry was added, so dropping one is enough: 300 entries and a new one make 301,
    // cut back to 300.
    if (next.size() > kind_.defaultLimit)
        next.removeLast();
    setEntries(std::move(next));
    setErrorText(std::nullopt);
    logListing("noted", directory());
    return entry;
}

void MediaLibraryModel::forget(const QString& path)
{
    // Copied before the list changes, as `path` may belong to one of the entries being removed.
    const QString clean = standardized(path);
    QList<MediaLibraryEntry> next = entries_;
    if (next.removeIf([&](const MediaLibraryEntry& e) { return e.path == clean; }) > 0)
        setEntries(std::move(next));
}

// Takes the file out at once. Lifting the suppression does not bring it back by itself; the next
// scan or note does.
void MediaLibraryModel::suppress(const std::optional<QString>& path)
{
    suppressed_ = path ? std::optional<QString>(standardized(*path)) : std::nullopt;
    setEntries(applySuppression(entries_));
}

QList<MediaLibraryEntry> MediaLibraryModel::applySuppression(QList<MediaLibraryEntry> list) const
{
    if (suppressed_)
        list.removeIf([&](const MediaLibraryEntry& e) { return e.path == *suppressed_; });
    return list;
}

std::optional<QImage> MediaLibraryModel::cached(const MediaLibraryEntry& entry) const
{
    return thumbnails_->image(entry);
}

// Pair each true result with endAdding: until then the path stays marked and further attempts are
// refused.
bool MediaLibraryModel::beginAdding(const QString& path)
{
    const QString clean = standardized(path);
    if (addingURLs_.contains(clean))
        return false;
    addingURLs_.insert(clean);
    emit addingURLsChanged();
    return true;
}

void MediaLibraryModel::endAdding(const QString& path)
{
    if (addingURLs_.remove(standardized(path)))
        emit addingURLsChanged();
}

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

void MediaLibraryModel::trash(const MediaLibraryEntry& entry)
{
    // The trash of the home file system lives in the data folder, which a new account may
    // not have yet; the desktop's trash would refuse every file then.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QFile file(entry.path);
    if (file.moveToTrash()) {
        forget(entry.path);
        // `entry` may refer into the list that forget has just replaced, so it is not read after
        // that call.
        return;
    }
    //: Media library error
    setErrorText(tr("Could not delete %1").arg(QFileInfo(entry.path).fileName()));
    // The text shown names only the file; the system's reason goes to the log.
    qCWarning(log_).noquote() << QString::fromUtf8(LibraryLogLines::deleteFailed).arg(file.errorString());
}

// Compares paths, dates and sizes, so a rescan that finds nothing new emits no signal. As in the
// two setters below, the value is stored before the signal, so a slot reads the new one.
void MediaLibraryModel::setEntries(QList<MediaLibraryEntry> entries)
{
    if (entries_ == entries)
        return;
    entries_ = std::move(entries);
    emit entriesChanged();
}

void MediaLibraryModel::setScanning(bool scanning)
{
    if (isScanning_ == scanning)
        return;
    isScanning_ = scanning;
    emit isScanningChanged();
}

void MediaLibraryModel::setErrorText(std::optional<QString> text)
{
    if (errorText_ == text)
        return;
    errorText_ = std::move(text);
    emit errorTextChanged();
}

} // namespace vantrel

#include "moc_MediaLibraryModel.cpp"
