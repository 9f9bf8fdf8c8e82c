/*
 * Bounds the size of a single image in two places that share kTrayMaxImagePixels: Qt's own
 * allocation ceiling is raised to fit it, and readCappedImage compares the header's size with it
 * before decoding.
 */
#include "tray/engine/TrayImageLimit.h"

#include <QImageReader>

namespace vantrel {

void raiseImageReaderLimit()
{
    // In mebibytes, at the reader's 4 bytes a pixel, rounded up.
    constexpr std::int64_t bytes = kTrayMaxImagePixels * 4;
    // 800,000,000 bytes are about 762.9 MiB, so this gives 763.
    constexpr int mebibytes = int((bytes + (1 << 20) - 1) >> 20);
    QImageReader::setAllocationLimit(mebibytes);
}

std::expected<QImage, QString> readCappedImage(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::unexpected(reader.errorString());
    // Multiplied in 64 bits, as 50000 × 50000 would overflow an int.
    if (std::int64_t(size.width()) * size.height() > kTrayMaxImagePixels)
        return std::unexpected(QStringLiteral("%1 × %2 pixels is over the limit").arg(size.width()).arg(size.height()));
    reader.jumpToImage(0);
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(reader.errorString());
    return image;
}

} // namespace vantrel
