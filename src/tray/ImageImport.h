#pragma once

#include "tray/ImageImportError.h"

#include <QImage>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

class QObject;

namespace vantrel {

// Turns image files into pictures for the stitch tray. Every road decodes by one rule:
// the first image of the file at its full size, upright (an EXIF orientation applied), HEIC
// through libheif; a header stating more than the tray's cap (20,000 pixels a side or
// 200 megapixels) is refused before any pixel is decoded.
namespace ImageImport {

// Decodes one file by the rule above on the calling thread.
std::expected<QImage, ImageImportError> loadImage(const QString& path);

using DecodeDone = std::function<void(std::optional<QImage>)>;

// Decodes one file by the rule above on a pool thread and hands the image, or none, to
// `done` on the main thread. A failure is logged to the screenshot log. When `receiver` is
// destroyed first, the file is not read if it was not yet, and `done` never runs. Call on the
// main thread; a null receiver gets nothing either.
void decodeImage(const QString& path, QObject* receiver, DecodeDone done);

// Lets Qt's image readers hold a whole image up to the cap: by default they refuse one past
// 256 MB, about 64 megapixels. Process-wide; call once on the main thread before any decode.
void allowImagesUpToTheCap();

} // namespace ImageImport
} // namespace vantrel
