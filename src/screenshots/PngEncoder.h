#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

namespace vantrel {

// A fast PNG encoder for screen-sized pictures: 8-bit RGB (opaque images) or RGBA (images
// with an alpha channel), each row filtered Sub or Up (whichever is smaller), deflated at a
// fast zlib level in horizontal strips on several threads at once, each strip in an IDAT
// chunk of its own. The strips together form the one zlib stream PNG asks for, so any PNG
// reader decodes the file. Lossless.
//
// Images this encoder does not cover (a colour space or text keys to keep, an invalid
// image) give none, and the caller uses another encoder. Any thread, while a
// QCoreApplication exists: the strips run on a pool of the application's.
namespace PngEncoder {

std::optional<QByteArray> encode(const QImage& image);

// The file so far, each time a part of it is done: its first `size()` bytes, which stay as
// they are; `last` for the whole file. On the caller's thread, while later parts are still
// being encoded (a caller writes them to the file meanwhile). False when it wants no more.
using Sink = std::function<bool(QByteArrayView soFar, bool last)>;
// encode() that hands the file to `sink` as it is made. None when the image is not covered
// (the sink was never called) or the encoding failed (the sink may have had a part).
std::optional<QByteArray> encode(const QImage& image, const Sink& sink);

// Readies the encoder for a picture of `size` that is about to come (the full-screen wait):
// the strips' threads started, their deflaters and buffers made and the output's memory
// mapped, kept for `keepSec`; meanwhile the threads sleep until the picture comes. They end
// by themselves about a second after the last encode or once `keepSec` has passed, and let
// the memory go with them. Returns at once; the work is done on those threads, which the
// application owns (a QCoreApplication must exist). Any thread.
void prepare(QSize size, bool alpha, double keepSec);

// The strips' threads alive now (tests).
int runningThreads();
// The buffers readied by prepare() that an encode has taken since the start, and the room
// of the one readied now, none when 0 (tests).
int readiedBuffersTaken();
qsizetype readiedBufferBytes();

} // namespace PngEncoder
} // namespace vantrel
