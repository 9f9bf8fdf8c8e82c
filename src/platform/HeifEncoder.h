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
// give the pixels as stored. An image whose header states a size past ImageCap is refused
// before it is decoded, and so is one whose pixels cannot be allocated. The error is a
// developer text.
std::expected<QImage, QString> decode(const QByteArray& bytes, Transforms transforms = Transforms::applied);

// A picture of the primary image for a thumbnail, upright, at least `minSide` on its longer
// side unless the image itself is smaller: the smallest thumbnail the file holds that is that
// large, else the primary image itself (held to ImageCap as decode() is). The error is a
// developer text.
std::expected<QImage, QString> decodeForThumbnail(const QByteArray& bytes, int minSide);

// The primary image's size as its header states it, without decoding the image. The error
// is a developer text.
std::expected<QSize, QString> primarySize(const QByteArray& bytes);

} // namespace HeifEncoder
} // namespace vantrel
