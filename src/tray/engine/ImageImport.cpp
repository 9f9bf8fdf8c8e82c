#include "tray/engine/ImageImport.h"

#include "core/BackgroundWork.h"
#include "library/ThumbnailDecoder.h"
#include "screenshots/log/ScreenshotLog.h"
#include "platform/ClipboardPicture.h"
#include "platform/HeifEncoder.h"
#include "core/ThreadNames.h"
#include "platform/posix/FileDescriptor.h"
#include "tray/engine/TrayLogLines.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QObject>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <variant>

namespace vantrel::ImageImport {
namespace {

// An ISO base media file (HEIC, HEIF and their kin): its first box is "ftyp". Qt reads none of
// them; libheif says whether it is one it can decode.
bool isIsoMediaFile(const QByteArray& head)
{
    return head.size() >= 12 && head.mid(4, 4) == "ftyp";
}

std::expected<QImage, ImageImportError> loadHeif(QIODevice& device, const QString& name)
{
    const auto unreadable = std::unexpected(ImageImportError::unreadable(name));
    const auto read = ThumbnailDecoder::readHeifFile(device);
    if (!read)
        return unreadable;
    const QByteArray& bytes = *read;
    const auto size = HeifEncoder::primarySize(bytes);
    if (!size || size->isEmpty() || ThumbnailDecoder::exceedsCap(*size))
        return unreadable;
    const ThumbnailDecoder::DecodeSlot slot(*size);
    auto image = HeifEncoder::decode(bytes, HeifEncoder::Transforms::ignored);
    if (!image || image->isNull())
        return unreadable;
    return std::move(*image);
}

bool isImageType(const QMimeType& type)
{
    const auto isImage = [](const QString& name) { return name.startsWith(QLatin1String("image/")); };
    return isImage(type.name()) || std::ranges::any_of(type.allAncestors(), isImage);
}

void logSkipped(const ImageImportError& error)
{
    qCWarning(ScreenshotLog::logger).noquote()
        << QString::fromUtf8(TrayLogLines::importSkipped).arg(QFileInfo(error.path()).fileName(), error.description());
}

// The image formats a clipboard or a drop offers its picture in: PNG first, then the others
// in their order. Each is fetched from the owner only when asked for.
QStringList imageFormats(const QMimeData& data)
{
    const QString png = QStringLiteral("image/png");
    QStringList formats;
    if (data.hasFormat(png))
        formats << png;
    for (const QString& format : data.formats())
        if (format.startsWith(QLatin1String("image/")) && format != png)
            formats << format;
    return formats;
}

std::expected<QImage, ImageImportError> decodeBytes(const QByteArray& bytes, const QString& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return loadImage(buffer, format);
}

// The picture's bytes in the first format whose header a reader takes (nothing is decoded).
std::optional<std::pair<QString, QByteArray>> firstReadableImageData(const QMimeData& data)
{
    for (const QString& format : imageFormats(data)) {
        QByteArray bytes = data.data(format);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (isIsoMediaFile(bytes.left(12)) || QImageReader(&buffer).canRead())
            return std::pair{format, std::move(bytes)};
    }
    return std::nullopt;
}

// Drops decode one after the other on their own thread, so that their results come back in
// the order the drops came.
BackgroundPool& dropQueue()
{
    return BackgroundPool::application(ThreadNames::imageDrops, 1);
}

} // namespace

std::expected<QImage, ImageImportError> loadImage(QIODevice& device, const QString& name)
{
    const auto unreadable = std::unexpected(ImageImportError::unreadable(name));
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return unreadable;
    if (isIsoMediaFile(device.peek(12)))
        return loadHeif(device, name);

    QImageReader reader(&device);
    // As stored: the tray shows the pixels the file holds, whatever orientation it records.
    reader.setAutoTransform(false);
    // The header's size and pixel format first: a whole decode allocates every pixel it states,
    // 8 bytes each for 16 bits a channel.
    const QSize stated = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (stated.isValid() && ThumbnailDecoder::exceedsCap(stated, format))
        return unreadable;
    const ThumbnailDecoder::DecodeSlot slot(stated);
    // The tray's own limit, the cap, without touching Qt's process-wide one: the image is
    // allocated here at the size and in the format the header states, and Qt's PNG and JPEG
    // readers, handed an image of that size and format, decode into it as it is. Other formats
    // are held to Qt's limit.
    QImage image;
    const QByteArray type = reader.format();
    const bool decodesInPlace = type == "png" || type == "jpeg" || type == "jpg";
    if (decodesInPlace && stated.isValid() && !stated.isEmpty() && format != QImage::Format_Invalid) {
        image = QImage(stated, format);
        if (image.isNull())
            return unreadable;
    }
    // A fresh reader gives the first image of a file that holds several.
    if (!reader.read(&image) || image.isNull() || ThumbnailDecoder::exceedsCap(image.size()))
        return unreadable;
    return image;
}

std::expected<QImage, ImageImportError> loadImage(const QString& path)
{
    const auto unreadable = std::unexpected(ImageImportError::unreadable(path));
    // The open never waits, and only a regular file is read: a pipe under an image's name
    // would hold the open until something wrote to it, a device or a socket gives no picture.
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor fd;
    do {
        fd = FileDescriptor(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!fd && errno == EINTR);
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return unreadable;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return unreadable;
    (void)fd.release();
    return loadImage(file, path);
}

const QStringList& allowedNameFilters()
{
    static const QStringList filters = [] {
        QStringList patterns;
        for (const QMimeType& type : QMimeDatabase().allMimeTypes())
            if (isImageType(type))
                patterns += type.globPatterns();
        patterns.sort();
        patterns.removeDuplicates();
        //: Stitch tray: the file dialog's filter for image files; the argument is their patterns
        return QStringList{QCoreApplication::translate("ImageImport", "Images (%1)").arg(patterns.join(u' '))};
    }();
    return filters;
}

QList<ShotSource> loadSources(const QStringList& paths)
{
    QList<ShotSource> sources;
    for (const QString& path : paths) {
        auto image = loadImage(path);
        if (image)
            sources.append(ShotSource{std::move(*image), path});
        else
            logSkipped(image.error());
    }
    return sources;
}

QStringList imageFilePaths(const QMimeData& data)
{
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    const QMimeDatabase types;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        if (isImageType(types.mimeTypeForFile(info)))
            paths.append(path);
    }
    return paths;
}

QList<ShotSource> sources(const QMimeData& data)
{
    const QStringList files = imageFilePaths(data);
    if (!files.isEmpty())
        return loadSources(files);
    for (const QString& format : imageFormats(data))
        if (auto image = decodeBytes(data.data(format), format))
            return {ShotSource{std::move(*image), std::nullopt}};
    return {};
}

namespace {

// A local file, or a picture's format and bytes.
using Item = std::variant<QString, std::pair<QString, QByteArray>>;

// Decodes `items` on the drop thread, in order; an item that cannot be decoded is left out,
// logged when `logFailures`.
void loadItems(QList<Item> items, bool logFailures, QObject* receiver, SourcesDone done)
{
    dropQueue().runThenCallback(
        [items = std::move(items), logFailures](std::stop_token receiverGone) {
            QList<ShotSource> sources;
            for (const Item& item : items) {
                if (receiverGone.stop_requested())
                    break;
                if (const auto* path = std::get_if<QString>(&item)) {
                    if (auto image = loadImage(*path))
                        sources.append(ShotSource{std::move(*image), *path});
                    else if (logFailures)
                        logSkipped(image.error());
                } else if (const auto& [format, bytes] = std::get<1>(item); auto image = decodeBytes(bytes, format)) {
                    sources.append(ShotSource{std::move(*image), std::nullopt});
                }
            }
            return sources;
        },
        receiver,
        [done = std::move(done)](QList<ShotSource> sources) {
            if (done)
                done(std::move(sources));
        });
}

// What `data` brings, read now (the data of a drop is gone once its event ends, the
// clipboard's may change): each local image file, or else the first picture whose header a
// reader takes.
QList<Item> itemsOf(const QMimeData& data)
{
    QList<Item> items;
    for (const QString& path : imageFilePaths(data))
        items.append(path);
    if (items.isEmpty()) {
        if (auto picture = firstReadableImageData(data))
            items.append(std::move(*picture));
    }
    return items;
}

} // namespace

void loadDroppedSources(const QMimeData& data, QObject* receiver, SourcesDone done)
{
    loadItems(itemsOf(data), false, receiver, std::move(done));
}

void loadFiles(const QStringList& paths, QObject* receiver, SourcesDone done)
{
    QList<Item> items;
    for (const QString& path : paths)
        items.append(path);
    loadItems(std::move(items), true, receiver, std::move(done));
}

void loadPastedSources(const QMimeData& data, QObject* receiver, SourcesDone done)
{
    loadItems(itemsOf(data), true, receiver, std::move(done));
}

void loadClipboard(QObject* receiver, SourcesDone done)
{
    const auto throughToolkit = [receiver](SourcesDone done) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data)
            loadPastedSources(*data, receiver, std::move(done));
        else if (done)
            done({});
    };
    // Our own copy is at hand without a transfer.
    if (QGuiApplication::clipboard()->ownsClipboard()) {
        throughToolkit(std::move(done));
        return;
    }
    // One read at a time, each on the same named thread.
    BackgroundPool& reads = BackgroundPool::application(ThreadNames::paste, 1);
    reads.runThenCallback(
        [](std::stop_token stop) { return ClipboardPicture::read(std::move(stop)); }, receiver,
        [receiver, done = std::move(done),
         throughToolkit](std::expected<std::optional<ClipboardPicture::Picture>, QString> read) mutable {
            if (!read) {
                qCWarning(ScreenshotLog::logger).noquote()
                    << QStringLiteral("paste: the clipboard's picture was not read: %1").arg(read.error());
                if (done)
                    done({});
            } else if (!*read) {
                throughToolkit(std::move(done));
            } else {
                loadItems({std::pair{(*read)->format, std::move((*read)->bytes)}}, true, receiver, std::move(done));
            }
        });
}

void decodeImage(const QString& path, QObject* receiver, DecodeDone done)
{
    runThenCallback(
        [path](std::stop_token receiverGone) -> std::optional<QImage> {
            if (receiverGone.stop_requested())
                return std::nullopt;
            auto image = loadImage(path);
            if (!image) {
                logSkipped(image.error());
                return std::nullopt;
            }
            return std::move(*image);
        },
        receiver,
        [done = std::move(done)](std::optional<QImage> image) {
            if (done)
                done(std::move(image));
        });
}

} // namespace vantrel::ImageImport
