#include "tray/engine/TrayPersistence.h"

#include "screenshots/log/ScreenshotLog.h"
#include "platform/FilePlacement.h"
#include "platform/RegularFile.h"
#include "core/ThreadNames.h"
#include "tray/engine/ImageImport.h"
#include "tray/engine/TrayLogLines.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace vantrel {
namespace {

const QString kDocumentName = QStringLiteral("tray.json");
const QString kShotsName = QStringLiteral("shots");

std::expected<QByteArray, QString> qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::unexpected(writer.errorString());
    return bytes;
}

// Owner only: the tray's folders and files hold the user's screenshots.
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr mode_t trayFileMode = 0600;

// A hidden file beside `path`, renamed over it: a link at `path` is replaced, never followed.
std::expected<void, QString> writeAtomically(const QString& path, const QByteArray& bytes)
{
    // The reason first, then the file: a line cut at its width still shows why.
    if (auto written = FilePlacement::writeReplacing(path, bytes, trayFileMode); !written)
        return std::unexpected(written.error().reason() + QStringLiteral(" (") + written.error().path + u')');
    return {};
}

// Sets `mode` on `path` when it is a real folder or file of ours, never through a link.
void tighten(const std::filesystem::path& path, std::filesystem::perms mode, std::filesystem::file_type type)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() != type || (status.permissions() & fs::perms::mask) == mode)
        return;
    fs::permissions(path, mode, fs::perm_options::replace, error);
}

// Makes the tray's folder and its "shots" private, and every file directly in them.
void tightenFolder(const QString& directory)
{
    namespace fs = std::filesystem;
    constexpr auto folderMode = fs::perms::owner_all;
    constexpr auto fileMode = fs::perms::owner_read | fs::perms::owner_write;
    const fs::path root(directory.toStdString());
    for (const fs::path& folder : {root, root / kShotsName.toStdString()}) {
        std::error_code error;
        if (fs::symlink_status(folder, error).type() != fs::file_type::directory)
            continue;
        tighten(folder, folderMode, fs::file_type::directory);
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            tighten(it->path(), fileMode, fs::file_type::regular);
    }
}

// Creates `path` private when it is not there; a folder already there is left to the load's
// tightening.
bool makeFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    return QDir().mkdir(path, kPrivateFolder);
}

// Removes the entries of `folder` that `names` lists. A symbolic link is removed itself,
// never what it points to; failures are ignored.
void removeFiles(const QString& folder, const QSet<QString>& names)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(folder.toStdString());
    if (fs::is_symlink(fs::symlink_status(root, error)))
        return;
    for (const QString& name : names) {
        const fs::path path = root / name.toStdString();
        if (fs::symlink_status(path, error).type() == fs::file_type::directory)
            continue;
        fs::remove(path, error);
    }
}

QString unreadableSuffix()
{
    return QStringLiteral(".unreadable-") + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz");
}

} // namespace

QString TrayPersistence::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vantrel/tray");
}

TrayPersistence::TrayPersistence(QString directory, std::chrono::milliseconds debounce, ImageEncoder encoder,
                                 QObject* parent)
    : QObject(parent),
      directory_(std::move(directory)),
      encoder_(encoder ? std::move(encoder) : ImageEncoder(qtPng)),
      writer_(ThreadNames::traySave, 1)
{
    timer_.setSingleShot(true);
    timer_.setInterval(debounce);
    connect(&timer_, &QTimer::timeout, this, &TrayPersistence::dispatch);
}

// The writer, declared last, is joined first: a save not yet started is dropped, one under
// way finishes.
TrayPersistence::~TrayPersistence()
{
    timer_.stop();
}

QString TrayPersistence::documentPath() const
{
    return QDir(directory_).filePath(kDocumentName);
}

std::optional<TrayState> TrayPersistence::load()
{
    return take(read(directory_, {}, nullptr, beforeImages_));
}

std::optional<TrayPersistence::Loaded> TrayPersistence::Reading::documentOnly(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    read_.wait_for(lock, wait, [this] { return document_.has_value(); });
    return document_;
}

void TrayPersistence::Reading::documentRead(const Loaded& loaded)
{
    {
        std::lock_guard lock(mutex_);
        document_ = loaded;
    }
    read_.notify_all();
}

TrayPersistence::Loaded TrayPersistence::read(const QString& directory, std::stop_token stop, Reading* reading,
                                              const std::function<void()>& beforeImages)
{
    Loaded loaded;
    const auto known = [reading](const Loaded& document) {
        if (reading)
            reading->documentRead(document);
        return document;
    };
    tightenFolder(directory);
    const QDir dir(directory);
    const QString documentPath = dir.filePath(kDocumentName);
    std::error_code statusError;
    // Whatever is there, a link that leads nowhere too, is a document to read.
    if (std::filesystem::symlink_status(documentPath.toStdString(), statusError).type()
        == std::filesystem::file_type::not_found)
        return known(loaded);

    // A link at the name is followed; the open never waits (a pipe), and only a regular file of
    // at most the bound is read.
    const auto bytes = RegularFile::read(documentPath, maxDocumentBytes, RegularFile::Links::follow);
    if (!bytes && !bytes.error().isNoDocument()) {
        // Nothing says the document is damaged: it stays where it is, and nothing is written
        // over it this run, or its shots would be lost to a tray that never read them.
        const QString error = bytes.error().message();
        qCWarning(ScreenshotLog::logger()).noquote() << TrayLogLines::documentUnreadable << error;
        qCWarning(ScreenshotLog::logger()).noquote()
            << "tray: tray.json could not be opened or read, so the tray is not kept this run";
        loaded.unopenedReason = error;
        return known(loaded);
    }
    // What stands there and is no document (a pipe, a device, a file past the bound) is kept
    // aside as a document that does not parse is.
    std::expected<TrayDocumentData, QString> document = bytes ? TrayDocumentData::decoded(*bytes)
                                                              : std::unexpected(bytes.error().message());
    if (!document) {
        qCWarning(ScreenshotLog::logger()).noquote() << TrayLogLines::documentUnreadable << document.error();
        // Kept aside, not overwritten: the next save would otherwise delete every image the
        // unreadable document named.
        const QString suffix = unreadableSuffix();
        const bool documentMoved = QFile::rename(documentPath, documentPath + suffix);
        const QString shotsPath = dir.filePath(kShotsName);
        const bool shotsMoved = !QFileInfo::exists(shotsPath) || QFile::rename(shotsPath, shotsPath + suffix);
        qCWarning(ScreenshotLog::logger()).noquote()
            << (documentMoved && shotsMoved ? "tray: tray.json and shots were kept aside with the suffix"
                                            : "tray: could not keep tray.json and shots aside with the suffix")
            << suffix;
        return known(loaded);
    }

    TrayState state;
    state.data = std::move(*document);
    QSet<QUuid> seen;
    QList<TrayDocumentData::ShotRecord> records;
    for (const TrayDocumentData::ShotRecord& record : std::as_const(state.data.shots)) {
        if (seen.contains(record.id))
            continue;
        seen.insert(record.id);
        records.append(record);
        // Until its image is read.
        loaded.heldBack.insert(record.id);
    }
    state.data.shots = records;
    loaded.storedRecords = records;
    loaded.state = std::move(state);
    // The tray as stored without its images: all a quit needs to keep it.
    known(loaded);
    if (beforeImages)
        beforeImages();

    for (const TrayDocumentData::ShotRecord& record : std::as_const(records)) {
        // A quit, or the tray gone: the records left stay held back, unread.
        if (stop.stop_requested())
            break;
        std::optional<QImage> image;
        if (TrayDocumentData::isBareFileName(record.file)) {
            if (auto read = ImageImport::loadImage(dir.filePath(kShotsName + u'/' + record.file)))
                image = std::move(*read);
        }
        if (image) {
            loaded.state->images.insert(record.id, std::move(*image));
            loaded.heldBack.remove(record.id);
            loaded.ownFiles.insert(record.file);
        } else {
            // Not shown, but kept with its file: it may be readable at the next launch.
            qCWarning(ScreenshotLog::logger()).noquote() << TrayLogLines::imageDropped << record.file;
        }
    }
    qCInfo(ScreenshotLog::logger()).noquote()
        << QString::fromUtf8(TrayLogLines::restored).arg(loaded.state->images.size()).arg(records.size());
    return loaded;
}

std::optional<TrayState> TrayPersistence::take(Loaded loaded)
{
    storedRecords_ = std::move(loaded.storedRecords);
    heldBack_ = std::move(loaded.heldBack);
    ownFiles_ = std::move(loaded.ownFiles);
    unopenedReason_ = std::move(loaded.unopenedReason);
    return std::move(loaded.state);
}

void TrayPersistence::scheduleSave(TrayState state)
{
    pending_ = std::move(state);
    if (restored_)
        timer_.start();
}

void TrayPersistence::restoreFinished()
{
    restored_ = true;
    notKeptReason_ = unopenedReason_;
    if (notKeptReason_)
        emit problemChanged();
    if (pending_)
        timer_.start();
}

void TrayPersistence::flush()
{
    if (!restored_)
        return;
    timer_.stop();
    // The writes under way first: after them, failed_ says whether the last one failed.
    settle();
    // Nothing newer waits: the failed write is tried once more, and at most one write runs
    // here.
    if (!pending_)
        pending_ = std::exchange(failed_, std::nullopt);
    dispatch();
    settle();
}

void TrayPersistence::settle()
{
    writer_.waitForDone();
    // The writes' answers are queued to this object: taken now, saveError() tells how the
    // last one went.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TrayPersistence::dispatch()
{
    if (!pending_)
        return;
    TrayState state = std::move(*pending_);
    pending_.reset();
    if (notKeptReason_)
        return;
    // The writer outlives every write (it is joined before the other members go), so `this`
    // is safe to use there; the answer comes back only while the object lives, with the
    // state written (its images shared, not copied), kept while the write failed.
    auto task = [this, state] {
        // Saving gives way to what the user is doing.
        QThread::currentThread()->setPriority(QThread::LowPriority);
        const auto written = write(state);
        return written ? QString() : written.error();
    };
    writer_.runThenCallback(std::move(task), this, [this, state = std::move(state)](const QString& error) mutable {
        finishWrite(error, std::move(state));
    });
}

void TrayPersistence::finishWrite(const QString& error, TrayState state)
{
    // The writes finish in the order they were asked for: this one is the newest so far.
    if (error.isEmpty()) {
        failed_.reset();
    } else {
        failed_ = std::move(state);
        qCWarning(ScreenshotLog::logger()).noquote() << TrayLogLines::saveFailed << error;
    }
    if (saveError_ != error) {
        saveError_ = error;
        emit problemChanged();
    }
    emit saveFinished(error);
}

QList<TrayDocumentData::ShotRecord> TrayPersistence::withHeldBackRecords(
    QList<TrayDocumentData::ShotRecord> shots) const
{
    QSet<QUuid> placed;
    for (const TrayDocumentData::ShotRecord& record : std::as_const(shots))
        placed.insert(record.id);
    // Each held-back record goes right after the nearest record stored before it that is still
    // there, or first when none is; records placed earlier count, so a run of them keeps its
    // order.
    for (qsizetype i = 0; i < storedRecords_.size(); ++i) {
        const TrayDocumentData::ShotRecord& record = storedRecords_.at(i);
        if (!heldBack_.contains(record.id) || placed.contains(record.id))
            continue;
        qsizetype at = 0;
        for (qsizetype before = i - 1; before >= 0; --before) {
            const QUuid& previous = storedRecords_.at(before).id;
            if (!placed.contains(previous))
                continue;
            const auto it = std::ranges::find(shots, previous, &TrayDocumentData::ShotRecord::id);
            at = std::distance(shots.begin(), it) + 1;
            break;
        }
        shots.insert(at, record);
        placed.insert(record.id);
    }
    return shots;
}

std::expected<void, QString> TrayPersistence::write(const TrayState& state)
{
    const QDir dir(directory_);
    const QString shotsPath = dir.filePath(kShotsName);
    if (!QDir().mkpath(QFileInfo(directory_).absolutePath()) || !makeFolder(directory_) || !makeFolder(shotsPath))
        return std::unexpected(tr("Could not create the folder %1").arg(shotsPath));

    TrayDocumentData document = state.data;
    if (state.keepHeldBack)
        document.shots = withHeldBackRecords(state.data.shots);

    QSet<QString> names;
    for (const TrayDocumentData::ShotRecord& record : std::as_const(document.shots)) {
        if (TrayDocumentData::isBareFileName(record.file))
            names.insert(record.file);
    }

    for (const TrayDocumentData::ShotRecord& record : state.data.shots) {
        if (!TrayDocumentData::isBareFileName(record.file))
            continue;
        const auto image = state.images.constFind(record.id);
        if (image == state.images.cend())
            continue;
        const QString path = shotsPath + u'/' + record.file;
        // A link in our own folder is replaced by the image itself, never written through.
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        if (!QFileInfo::exists(path)) {
            const auto png = encoder_(*image);
            if (!png) {
                //: Stitch tray save failure; the argument is the start of the image's id
                return std::unexpected(tr("Could not encode tray image %1.")
                                           .arg(record.id.toString(QUuid::WithoutBraces).toUpper().left(8)));
            }
            if (auto written = writeAtomically(path, *png); !written)
                return written;
        }
        ownFiles_.insert(record.file);
    }

    const auto bytes = document.encoded();
    if (!bytes)
        return std::unexpected(bytes.error());
    if (auto written = writeAtomically(dir.filePath(kDocumentName), *bytes); !written)
        return written;

    // Only once the document no longer names them: the images of shots the user removed.
    const QSet<QString> dropped = QSet<QString>(ownFiles_).subtract(names);
    removeFiles(shotsPath, dropped);
    ownFiles_.subtract(dropped);
    return {};
}

} // namespace vantrel

#include "moc_TrayPersistence.cpp"
