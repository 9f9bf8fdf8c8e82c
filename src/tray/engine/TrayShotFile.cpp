/*
 * Decodes one stored image file, handing each failure back as text instead of a null image.
 */
#include "tray/engine/TrayShotFile.h"

#include "annotation/model/AnnotationFlattening.h"

#include <QImageReader>

namespace vantrel {

std::expected<QImage, QString> readStoredShot(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // A missing file or unknown format also stops here, because the reader then reports no valid
    // size.
    if (!size.isValid() || size.isEmpty())
        return std::unexpected(reader.errorString());
    if (AnnotationBaker::exceedsCap(size))
        return std::unexpected(QStringLiteral("%1 × %2 pixels is over the limit").arg(size.width()).arg(size.height()));
    reader.jumpToImage(0);
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(reader.errorString());
    return image;
}

} // namespace vantrel
