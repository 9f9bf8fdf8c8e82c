#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <expected>

namespace vantrel {

// HEIC files through libheif (HEVC, its built-in x265 encoder). Any thread.
namespace HeifEncoder {

// Whether an HEVC encoder is available.
bool isAvailable();

// The whole file for one opaque image; `quality` 0 to 1 becomes the encoder's lossy quality
// (0 to 100). The error is a developer text.
std::expected<QByteArray, QString> encode(const QImage& image, double quality);

// How a decode treats the rotation, mirroring and crop the file records.
enum class Transforms { applied, ignored };

// Reads an HEIC file's primary image back (for checks and thumbnails): upright unless told to
// give the pixels as stored. The error is a developer text.
std::expected<QImage, QString> decode(const QByteArray& bytes, Transforms transforms = Transforms::applied);

// The primary image's size as its header states it, without decoding the image. The error
// is a developer text.
std::expected<QSize, QString> primarySize(const QByteArray& bytes);

} // namespace HeifEncoder
} // namespace vantrel
