#include "screenshots/ImageExport.h"

#include "platform/FilePlacement.h"
#include "platform/HeifEncoder.h"
#include "screenshots/PngEncoder.h"
#include "screenshots/log/ScreenshotLog.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLocale>
#include <QMimeData>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/types.h>

namespace vantrel::ImageExport {
namespace {

// PNG is lossless: the quality a caller passes does not reach it. PngEncoder writes the
// usual pictures (8-bit RGB or RGBA) on several threads; the rest goes through Qt's writer
// at a fixed, fast zlib level (Qt maps its quality 0–100 onto levels 9–0), since
// screenshots are written while the user waits.
constexpr int pngWriterQuality = 70;

// The clipboard's TIFF is LZW-compressed (Qt's TIFF writer: compression 1): the clipboard
// holds it for as long as the image stays copied, and a screen of flat areas and text
// shrinks to a fraction of its uncompressed size, which is as large as the picture itself.
constexpr int tiffLzwCompression = 1;

std::optional<QByteArray> encodeWithQt(const QImage& image, const char* format, int quality, int compression = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (compression >= 0)
        writer.setCompression(compression);
    if (!writer.write(image)) {
        qCWarning(ScreenshotLog::logger).noquote()
            << "encoding the image as" << format << "failed:" << writer.errorString();
        return std::nullopt;
    }
    buffer.close();
    return bytes;
}

int qtQuality(double quality)
{
    if (!std::isfinite(quality))
        return 100;
    return static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
}

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

QString makeName(ImageFormat format, const QString& prefix, const QDateTime& moment)
{
    // Fixed pattern in the C locale: digits, a 24-hour clock, whatever the user's settings.
    const QString stamp = QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return prefix + QLatin1Char('-') + stamp + QLatin1Char('.') + fileExtension(format);
}

QString makeName(ImageFormat format, const QString& prefix)
{
    return makeName(format, prefix, QDateTime::currentDateTime());
}

QString numberedName(const QString& fileName, int number)
{
    return FilePlacement::numberedPath(fileName, number);
}

void prepareEncode(ImageFormat format, QSize size, double comesInSec)
{
    // Kept long enough for the grab; the threads end by themselves afterwards.
    constexpr double keepSec = 2.0;
    if (format == ImageFormat::png) // a screenshot is opaque: RGB
        PngEncoder::prepare(size, false, comesInSec + keepSec);
}

std::expected<QByteArray, ImageExportError> encode(const QImage& image, ImageFormat format, double quality)
{
    if (image.isNull())
        return std::unexpected(ImageExportError::encodeFailed());
    std::optional<QByteArray> bytes;
    switch (format) {
    case ImageFormat::png:
        bytes = PngEncoder::encode(image);
        if (!bytes)
            bytes = encodeWithQt(image, "png", pngWriterQuality);
        break;
    case ImageFormat::jpeg:
        bytes = encodeWithQt(image, "jpeg", qtQuality(quality));
        break;
    case ImageFormat::heic: {
        auto heic = HeifEncoder::encode(image, quality);
        if (heic)
            bytes = std::move(*heic);
        else
            qCWarning(ScreenshotLog::logger).noquote() << "HEIC encoding failed:" << heic.error();
        break;
    }
    }
    if (!bytes || bytes->isEmpty())
        return std::unexpected(ImageExportError::encodeFailed());
    return std::move(*bytes);
}

ImageFormat formatForPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return ImageFormat::jpeg;
    if (extension == QLatin1String("heic"))
        return ImageFormat::heic;
    return ImageFormat::png;
}

std::expected<void, ImageExportError> writeBytes(const QByteArray& bytes, const QUrl& destination)
{
    // Never creates the folder. A link at the destination is replaced, never followed. A
    // picture is the user's document: the bits the user's umask gives, or those of the file
    // it replaces.
    const QString path = localPath(destination);
    if (auto written = FilePlacement::writeReplacing(path, bytes, FilePlacement::documentModeFor(path)); !written) {
        qCWarning(ScreenshotLog::logger).noquote() << "writing the image failed:" << written.error().message();
        return std::unexpected(ImageExportError::writeFailed(destination));
    }
    return {};
}

std::expected<void, ImageExportError> write(const QImage& image, const QUrl& destination, double quality)
{
    auto bytes = encode(image, formatForPath(localPath(destination)), quality);
    if (!bytes)
        return std::unexpected(bytes.error());
    return writeBytes(*bytes, destination);
}

std::expected<QUrl, ImageExportError> saveNew(const QByteArray& bytes, const QString& folder, ImageFormat format,
                                              const QString& prefix, const QDateTime& moment)
{
    const QDir dir(folder);
    const QString name = makeName(format, prefix, moment);
    const QUrl firstTried = QUrl::fromLocalFile(dir.filePath(name));
    const auto failed = std::unexpected(ImageExportError::writeFailed(firstTried));

    if (!dir.exists())
        return failed;
    // The whole file goes into a hidden file first, then takes a free name in one step: the
    // name never shows a partial file and never replaces another.
    // The file is synced before it takes its name: a large one goes straight to the disk.
    auto saved = FilePlacement::writeNew(dir.filePath(name), bytes, FilePlacement::newDocumentMode(), 1,
                                         FilePlacement::Route::directToDisk);
    if (!saved) {
        qCWarning(ScreenshotLog::logger).noquote() << "saving the image failed:" << saved.error().message();
        return failed;
    }
    return QUrl::fromLocalFile(*saved);
}

namespace {

// A new PNG file written while the image is encoded: the parts the encoder has done go to
// the hidden file (straight to the disk, in whole blocks, once the file is large) while it
// encodes the rest; then the file is synced and named as saveNew() does. None when the
// encoder does not cover the image (nothing written, the hidden file gone).
std::optional<NewFile> encodeAndSavePngNew(const QImage& image, const QString& folder, const QString& prefix,
                                           const QDateTime& moment)
{
    const QDir dir(folder);
    const QString path = dir.filePath(makeName(ImageFormat::png, prefix, moment));
    const auto failed = std::unexpected(ImageExportError::writeFailed(QUrl::fromLocalFile(path)));
    std::optional<FilePlacement::HiddenFile> file;
    if (dir.exists()) {
        auto made = FilePlacement::HiddenFile::forNew(path, FilePlacement::newDocumentMode());
        if (made)
            file = std::move(*made);
        else
            qCWarning(ScreenshotLog::logger).noquote() << "saving the image failed:" << made.error().message();
    }
    qsizetype written = 0;
    const auto sink = [&](QByteArrayView soFar, bool last) {
        if (!file)
            return false;
        // Whole blocks while more is coming; a file that stays small goes through the cache
        // whole at the end, as saveNew() writes it.
        const qsizetype upTo = last ? soFar.size()
                                    : soFar.size() / FilePlacement::directBlock * FilePlacement::directBlock;
        if (!last && upTo < FilePlacement::directMinimum)
            return true;
        const bool small = written == 0 && soFar.size() < FilePlacement::directMinimum;
        auto done = file->writePart(soFar.sliced(written, upTo - written),
                                    small ? FilePlacement::Route::pageCache : FilePlacement::Route::directToDisk);
        if (!done) {
            qCWarning(ScreenshotLog::logger).noquote() << "saving the image failed:" << done.error().message();
            file.reset();
            return false;
        }
        written = upTo;
        return true;
    };
    auto bytes = PngEncoder::encode(image, sink);
    if (!bytes)
        return std::nullopt;
    NewFile saved{std::move(*bytes), failed};
    if (file && written == saved.bytes->size()) {
        if (auto placed = file->placeNew(path); placed)
            saved.url = QUrl::fromLocalFile(*placed);
        else
            qCWarning(ScreenshotLog::logger).noquote() << "saving the image failed:" << placed.error().message();
    }
    return saved;
}

} // namespace

NewFile encodeAndSaveNew(const QImage& image, ImageFormat format, double quality, const QString& folder,
                         const QString& prefix, const Encoder& encoder, const QDateTime& moment)
{
    // The name's time is the moment asked, not the end of an encode that may take seconds.
    QDir().mkpath(folder); // a failure shows in the write below
    if (format == ImageFormat::png && !encoder && !image.isNull()) {
        if (auto saved = encodeAndSavePngNew(image, folder, prefix, moment))
            return std::move(*saved);
    }
    NewFile file{encoder ? encoder(image, format, quality) : encode(image, format, quality),
                 std::unexpected(ImageExportError::encodeFailed())};
    file.url = file.bytes ? saveNew(*file.bytes, folder, format, prefix, moment) : std::unexpected(file.bytes.error());
    return file;
}

ClipboardImage clipboardForms(const QImage& image, std::optional<QByteArray> png)
{
    ClipboardImage forms;
    if (image.isNull())
        return forms;
    if (!png || png->isEmpty())
        png = PngEncoder::encode(image);
    if (!png)
        png = encodeWithQt(image, "png", pngWriterQuality);
    forms.png = std::move(png);
    forms.tiff = encodeWithQt(image, "tiff", -1, tiffLzwCompression);
    return forms;
}

bool putOnClipboard(const ClipboardImage& forms)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || (!forms.png && !forms.tiff))
        return false; // nothing to offer: the clipboard keeps what it holds

    auto* data = new QMimeData;
    if (forms.png)
        data->setData(QStringLiteral("image/png"), *forms.png);
    if (forms.tiff)
        data->setData(QStringLiteral("image/tiff"), *forms.tiff);
    clipboard->setMimeData(data, QClipboard::Clipboard); // the clipboard owns `data` now
    // The copy took only when the clipboard hands back our data: on X11 that means this
    // process became the selection's owner.
    const bool copied = clipboard->mimeData(QClipboard::Clipboard) == data;
    if (!copied)
        qCWarning(ScreenshotLog::logger) << "could not copy the image to the clipboard";
    return copied;
}

bool copyToPasteboard(const QImage& image, std::optional<QByteArray> png)
{
    if (!QGuiApplication::clipboard() || image.isNull())
        return false;
    return putOnClipboard(clipboardForms(image, std::move(png)));
}

} // namespace vantrel::ImageExport
