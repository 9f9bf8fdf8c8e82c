#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace vantrel {

// A fast PNG encoder for screen-sized pictures: 8-bit RGB (opaque images) or RGBA (images
// with an alpha channel), each row filtered Sub or Up (whichever is smaller), deflated at a
// fast zlib level in horizontal strips on several threads at once. The strips together form
// the one zlib stream PNG asks for, so any PNG reader decodes the file. Lossless.
//
// Images this encoder does not cover (a colour space or text keys to keep, an invalid
// image) give none, and the caller uses another encoder. Any thread.
namespace PngEncoder {

std::optional<QByteArray> encode(const QImage& image);

} // namespace PngEncoder
} // namespace vantrel
