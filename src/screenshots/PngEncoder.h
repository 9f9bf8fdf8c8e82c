#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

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

// Readies the encoder for a picture of `size` that is about to come (the full-screen wait):
// the strips' threads started, their deflaters and buffers made and the output's memory
// mapped, kept for `keepSec`. The strips' threads end by themselves about a second after
// the last encode or once `keepSec` has passed, and let the memory go with them. Returns at
// once; the work is done on those threads. Any thread.
void prepare(QSize size, bool alpha, double keepSec);

// The strips' threads alive now (tests).
int runningThreads();

} // namespace PngEncoder
} // namespace vantrel
