// An image from outside (PNG, JPEG, GIF, HEIC, …): decoded whole by the stitch tray's import,
// which holds it to the tray's cap, and scaled as a library thumbnail from its file.

#include "FuzzSupport.h"

#include "library/ThumbnailDecoder.h"
#include "tray/engine/ImageImport.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    QByteArray input = fuzz::bytes(data, size);
    QBuffer buffer(&input);
    (void)ImageImport::loadImage(buffer, QStringLiteral("fuzz"));
    (void)ThumbnailDecoder::decodeSync(fuzz::writeScratchFile(QStringLiteral("image"), input), 128);
    return 0;
}
