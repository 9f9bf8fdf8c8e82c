#include "tray/engine/TrayPersistence.h"

#include "library/log/ScreenshotLog.h"
#include "platform/FilePlacement.h"
#include "tray/engine/ImageImport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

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

// The tray's files are this account's alone.
constexpr mode_t trayFileMode = 0600;

// A hidden file beside `path`, renamed over it: a link at `path` is replaced, never followed.
std::expected<void, QString> writeAtomically(const QString& path, const QByteArray& bytes)
{
    if (auto written = FilePlacement::writeReplacing(path, bytes, trayFileMode); !written)
        return std::unexpected(written.error().message());
    return {};
}

// Removes every entry of `folder` that `keep` does not name. A symbolic link is removed
// itself, never what it points to, and a subfolder's links likewise; failures are ignored.
void removeOrphans(const QString& folder, const QSet<QString>& keep)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(folder.toStdString());
    if (fs::is_symlink(fs::symlink_status(root, error)))
        return;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const QString name = QString::fromStdString(it->path().filename().string());
        if (keep.contains(name))
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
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
    : QObject(parent), directory_(std::move(directory)), encoder_(encoder ? std::move(encoder) : ImageEncoder(qtPng))
{
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("app.vantrel.tray-persistence"));
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start(QThread::LowPriority);

    timer_.setSingleShot(true);
    timer_.setInterval(debounce);
    connect(&timer_, &QTimer::timeout, this, [this] { dispatch(Qt::QueuedConnection); });
}

TrayPersistence::~TrayPersistence()
{
    timer_.stop();
    thread_->quit();
    thread_->wait();
}

std::optional<TrayState> TrayPersistence::load()
{
    const QDir dir(directory_);
    const QString documentPath = dir.filePath(kDocumentName);
    if (!QFileInfo(documentPath).exists())
        return std::nullopt;

    QFile file(documentPath);
    std::expected<TrayDocumentData, QString> document = std::unexpected(QString());
    if (file.open(QIODevice::ReadOnly))
        document = TrayDocumentData::decoded(file.readAll());
    else
        document = std::unexpected(file.errorString());
    file.close();
    if (!document) {
        qCWarning(ScreenshotLog::logger()).noquote() << "khay: không đọc được tray.json —" << document.error();
        // Kept aside, not overwritten: the next save would otherwise delete every image the
        // unreadable document named.
        const QString suffix = unreadableSuffix();
        const bool documentMoved = QFile::rename(documentPath, documentPath + suffix);
        const QString shotsPath = dir.filePath(kShotsName);
        const bool shotsMoved = !QFileInfo::exists(shotsPath) || QFile::rename(shotsPath, shotsPath + suffix);
        qCWarning(ScreenshotLog::logger()).noquote()
            << (documentMoved && shotsMoved ? "khay: tray.json và shots được giữ lại với đuôi"
                                            : "khay: không giữ lại được tray.json và shots với đuôi")
            << suffix;
        return std::nullopt;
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
        std::optional<QImage> image;
        if (TrayDocumentData::isBareFileName(record.file)) {
            if (auto read = ImageImport::loadImage(dir.filePath(kShotsName + u'/' + record.file)))
                image = std::move(*read);
        }
        if (image)
            state.images.insert(record.id, std::move(*image));
        else
            qCWarning(ScreenshotLog::logger()).noquote() << "khay: bỏ ảnh thiếu/hỏng" << record.file;
    }
    state.data.shots = std::move(records);
    qCInfo(ScreenshotLog::logger()).noquote()
        << QStringLiteral("khay: khôi phục %1/%2 ảnh").arg(state.images.size()).arg(state.data.shots.size());
    return state;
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
    if (pending_)
        timer_.start();
}

void TrayPersistence::flush()
{
    if (!restored_ || !pending_)
        return;
    timer_.stop();
    dispatch(Qt::BlockingQueuedConnection);
}

void TrayPersistence::dispatch(Qt::ConnectionType connection)
{
    if (!pending_)
        return;
    QPointer<TrayPersistence> self(this);
    // The worker thread outlives every write (the destructor waits for it), so `this` is
    // safe to use there; the reply goes back only while the object lives.
    QMetaObject::invokeMethod(
        worker_,
        [this, self, state = std::move(*pending_)] {
            const auto written = write(state);
            QString error;
            if (!written) {
                error = written.error();
                qCWarning(ScreenshotLog::logger()).noquote() << "khay: lưu thất bại —" << error;
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, error] {
                    if (self)
                        emit self->saveFinished(error);
                },
                Qt::QueuedConnection);
        },
        connection);
    pending_.reset();
}

std::expected<void, QString> TrayPersistence::write(const TrayState& state) const
{
    const QDir dir(directory_);
    const QString shotsPath = dir.filePath(kShotsName);
    if (!QDir().mkpath(shotsPath))
        return std::unexpected(tr("Could not create the folder %1").arg(shotsPath));

    QSet<QString> names;
    for (const TrayDocumentData::ShotRecord& record : state.data.shots) {
        if (TrayDocumentData::isBareFileName(record.file))
            names.insert(record.file);
    }

    for (const TrayDocumentData::ShotRecord& record : state.data.shots) {
        if (!TrayDocumentData::isBareFileName(record.file))
            continue;
        const QString path = shotsPath + u'/' + record.file;
        // A link in our own folder is replaced by the image itself, never written through.
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        const auto image = state.images.constFind(record.id);
        if (QFileInfo::exists(path) || image == state.images.cend())
            continue;
        const auto png = encoder_(*image);
        if (!png) {
            //: Stitch tray save failure; the argument is the start of the image's id
            return std::unexpected(
                tr("Could not encode tray image %1.").arg(record.id.toString(QUuid::WithoutBraces).toUpper().left(8)));
        }
        if (auto written = writeAtomically(path, *png); !written)
            return written;
    }

    removeOrphans(shotsPath, names);

    const auto bytes = state.data.encoded();
    if (!bytes)
        return std::unexpected(bytes.error());
    return writeAtomically(dir.filePath(kDocumentName), *bytes);
}

} // namespace vantrel
