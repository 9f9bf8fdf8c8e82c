#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <expected>

namespace vantrel {

// The largest image the tray reads, on every road: 200 million pixels.
inline constexpr std::int64_t kTrayMaxImagePixels = 200'000'000;

// Raises QImageReader's allocation limit (128 MB by default, counted at 4 bytes a pixel,
// about 5800² pixels) so that every image within kTrayMaxImagePixels reads. Process-wide;
// the application calls it once at start, before any image is read.
void raiseImageReaderLimit();

// Reads the first frame of the image file at `path`, as stored (no EXIF turn). The header's
// size is checked first: an image over kTrayMaxImagePixels is refused without being decoded.
// The error is a one-line reason for the log.
std::expected<QImage, QString> readCappedImage(const QString& path);

} // namespace vantrel
