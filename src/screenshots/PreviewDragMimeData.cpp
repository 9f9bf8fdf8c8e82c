/*
 * Serves a dragged image as PNG bytes or as the URL of a PNG file, doing the work only when a
 * receiver asks. Requests arrive in retrieveData(): the byte format goes to pngBytes(), the file
 * format to fileForDrag(), which takes its own bytes from pngBytes(). Both keep their result in
 * mutable members, so a repeated request costs no second encode or file. A failure is logged but
 * not kept, so the next request tries again.
 */
#include "screenshots/PreviewDragMimeData.h"

#include "screenshots/ImageExport.h"
#include "screenshots/log/ScreenshotLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace vantrel {
namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString png = QStringLiteral("image/png");

} // namespace

PreviewDragMimeData::PreviewDragMimeData(QImage image, ImageExport::Encoder encoder)
    : image_(std::move(image)), encoder_(std::move(encoder))
{
}

QStringList PreviewDragMimeData::formats() const
{
    return {uriList, png};
}

bool PreviewDragMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == uriList || mimeType == png;
}

QString PreviewDragMimeData::temporaryFolder()
{
    // Made on first use; removed with its files when the application quits.
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        // Without an application object the folder lasts until static objects are destroyed.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { folder.reset(); });
    }
    // An empty path tells fileForDrag() that there is no usable folder.
    return folder && folder->isValid() ? folder->path() : QString();
}

std::optional<QByteArray> PreviewDragMimeData::pngBytes() const
{
    if (!png_) {
        // Counts attempts, so a failed encode is included.
        ++encodeCount_;
        auto bytes = encoder_ ? encoder_(image_, ImageFormat::png, 0.9)
                              : ImageExport::encode(image_, ImageFormat::png, 0.9);
        if (!bytes) {
            qCWarning(ScreenshotLog::logger()).noquote() << bytes.error().localizedDescription();
            return std::nullopt;
        }
        png_ = *bytes;
    }
    return png_;
}

std::optional<QString> PreviewDragMimeData::fileForDrag() const
{
    if (file_)
        return file_;
    // The name's time is the moment the receiver asked, before the encode.
    const QDateTime asked = QDateTime::currentDateTime();
    const QString folder = temporaryFolder();
    const auto bytes = pngBytes();
    if (folder.isEmpty() || !bytes)
        return std::nullopt;
    auto saved = ImageExport::saveNew(*bytes, folder, ImageFormat::png, QStringLiteral("screenshot"), asked);
    if (!saved) {
        qCWarning(ScreenshotLog::logger()).noquote() << saved.error().localizedDescription();
        return std::nullopt;
    }
    file_ = saved->toLocalFile();
    return file_;
}

QVariant PreviewDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == png) {
        if (const auto bytes = pngBytes())
            return *bytes;
        return {};
    }
    if (mimeType == uriList) {
        if (const auto path = fileForDrag()) {
            const QUrl url = QUrl::fromLocalFile(*path);
            // Raw bytes carry the encoded URL closed by CRLF, the line ending text/uri-list
            // prescribes; other requests get a list of variants, the form QMimeData::urls() reads.
            if (type.id() == QMetaType::QByteArray)
                return QByteArray(url.toEncoded() + "\r\n");
            return QVariant::fromValue(QList<QVariant>{url});
        }
        return {};
    }
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace vantrel

#include "moc_PreviewDragMimeData.cpp"
