#include "tray/ImageImport.h"

#include "library/ThumbnailDecoder.h"
#include "library/log/ScreenshotLog.h"
#include "platform/HeifEncoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace vantrel::ImageImport {
namespace {

// An ISO base media file (HEIC, HEIF and their kin): its first box is "ftyp". Qt reads none of
// them; libheif says whether it is one it can decode.
bool isIsoMediaFile(const QByteArray& head)
{
    return head.size() >= 12 && head.mid(4, 4) == "ftyp";
}

std::expected<QImage, ImageImportError> loadHeif(QFile& file)
{
    const auto unreadable = std::unexpected(ImageImportError::unreadable(file.fileName()));
    const QByteArray bytes = file.readAll();
    const auto size = HeifEncoder::primarySize(bytes);
    if (!size || size->isEmpty() || ThumbnailDecoder::exceedsCap(*size))
        return unreadable;
    // libheif applies the file's rotation and mirroring: the picture comes out upright.
    auto image = HeifEncoder::decode(bytes);
    if (!image || image->isNull())
        return unreadable;
    return std::move(*image);
}

void logSkipped(const ImageImportError& error)
{
    qCWarning(ScreenshotLog::logger).noquote()
        << QStringLiteral("nhập ảnh: bỏ qua %1 — %2").arg(QFileInfo(error.path()).fileName(), error.description());
}

} // namespace

std::expected<QImage, ImageImportError> loadImage(const QString& path)
{
    const auto unreadable = std::unexpected(ImageImportError::unreadable(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable;
    if (isIsoMediaFile(file.peek(12)))
        return loadHeif(file);

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // The header's size first: a scaled or whole decode would hold every pixel it states.
    const QSize stated = reader.size();
    if (stated.isValid() && ThumbnailDecoder::exceedsCap(stated))
        return unreadable;
    QImage image = reader.read();
    if (image.isNull() || ThumbnailDecoder::exceedsCap(image.size()))
        return unreadable;
    return image;
}

void allowImagesUpToTheCap()
{
    // 32-bit pixels of the largest image taken, in MiB, rounded up.
    constexpr qint64 bytes = ThumbnailDecoder::capPixels * 4;
    QImageReader::setAllocationLimit(static_cast<int>((bytes + (1 << 20) - 1) >> 20));
}

void decodeImage(const QString& path, QObject* receiver, DecodeDone done)
{
    if (!receiver)
        return;
    // Set on the main thread when the receiver goes; read by the worker before it opens the
    // file. The continuation itself checks the receiver on the main thread.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto watch = std::make_shared<QMetaObject::Connection>(
        QObject::connect(receiver, &QObject::destroyed, [gone] { gone->store(true); }));
    auto guard = std::make_shared<QPointer<QObject>>(receiver);

    QThreadPool::globalInstance()->start([path, gone, watch, guard, done = std::move(done)]() mutable {
        std::optional<QImage> result;
        if (!gone->load()) {
            auto image = loadImage(path);
            if (image)
                result = std::move(*image);
            else
                logSkipped(image.error());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [result = std::move(result), watch, guard, done = std::move(done)]() mutable {
                QObject::disconnect(*watch);
                if (!*guard || !done)
                    return;
                done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace vantrel::ImageImport
