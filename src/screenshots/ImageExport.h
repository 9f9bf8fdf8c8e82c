#pragma once

#include "screenshots/ImageExportError.h"
#include "screenshots/ImageFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

namespace vantrel {

// Encoding images to PNG, JPEG and HEIC, naming and filing the image files the application
// makes, and the clipboard copy. Stateless: every function may run on any thread except
// copyToPasteboard() and putOnClipboard(), which belong to the main thread.
namespace ImageExport {

// "<prefix>-yyyy-MM-dd_HH-mm-ss.<ext>" for the moment given (local time, 24-hour clock,
// whatever the user's locale): "screenshot-2025-03-07_09-05-03.jpg". No folder.
QString makeName(ImageFormat format, const QString& prefix, const QDateTime& moment);
// The same for the current moment.
QString makeName(ImageFormat format, const QString& prefix);

// The name tried on attempt `number` for `fileName`: the name itself for 1, else "-<number>"
// put before its extension ("shot.png" → "shot-2.png").
QString numberedName(const QString& fileName, int number);

// Encodes an image for its file as encode() does; a test may put one in that watches or
// slows the encoding.
using Encoder = std::function<std::expected<QByteArray, ImageExportError>(const QImage&, ImageFormat, double)>;

// Readies encode() for an image of `size` that is to come in about `comesInSec` (the
// full-screen wait), so that it starts with its threads and memory ready; nothing for
// formats that have nothing to ready. Returns at once.
void prepareEncode(ImageFormat format, QSize size, double comesInSec);

// The whole encoded file. PNG ignores the quality (the same bytes whatever is passed);
// JPEG and HEIC hand it to the encoder unchanged (0 to 1).
std::expected<QByteArray, ImageExportError> encode(const QImage& image, ImageFormat format, double quality);

// The format a destination's extension names, compared in lower case: "png" PNG, "jpg" and
// "jpeg" JPEG, "heic" HEIC, anything else (or none) PNG.
ImageFormat formatForPath(const QString& path);

// Encodes in the format the destination's extension names and writes the file atomically
// (FilePlacement: a hidden file beside it, then renamed over it): an existing file of that
// name is replaced whole, a link there is replaced and never followed, a failed write leaves
// no partial file. Never creates folders.
std::expected<void, ImageExportError> write(const QImage& image, const QUrl& destination, double quality);

// Writes `bytes` atomically to `destination`, replacing a file there. A failure gives
// writeFailed(destination).
std::expected<void, ImageExportError> writeBytes(const QByteArray& bytes, const QUrl& destination);

// Files a new image in `folder` under makeName(format, prefix, moment) without ever
// replacing a file: when the name is taken, "-2", "-3", … goes before the extension. The
// file appears whole or not at all (FilePlacement::writeNew), also on file systems without
// a no-replace rename or hard links. Never creates the folder. Returns the file written;
// a failure gives writeFailed with the first name tried.
std::expected<QUrl, ImageExportError> saveNew(const QByteArray& bytes, const QString& folder, ImageFormat format,
                                              const QString& prefix,
                                              const QDateTime& moment = QDateTime::currentDateTime());

// What encodeAndSaveNew() made: the encoded bytes (kept also when the write failed) and the
// file they went to.
struct NewFile {
    std::expected<QByteArray, ImageExportError> bytes;
    std::expected<QUrl, ImageExportError> url;
};

// Files `image` as a new file in `folder`: makes the folder (and those above it) when it is
// missing, encodes the image with `encoder` (encode() when none) and writes the bytes with
// saveNew() under `prefix`, never replacing a file. The name's time is `moment`: the moment
// of the call unless the caller's clock gives one, taken before the encode either way. A PNG
// without an `encoder` of the caller's is written while it is encoded (its first parts reach
// the disk while the rest is encoded), to the same file saveNew() would make. A folder that
// cannot be made shows as the write's failure; a failed encode leaves both parts with its
// error. Any thread; the screenshot road and the preview cards run it on their save threads,
// never the GUI thread.
NewFile encodeAndSaveNew(const QImage& image, ImageFormat format, double quality, const QString& folder,
                         const QString& prefix, const Encoder& encoder = {},
                         const QDateTime& moment = QDateTime::currentDateTime());

// The clipboard's forms of an image: its PNG and its LZW-compressed TIFF, each none when it
// could not be made.
struct ClipboardImage {
    std::optional<QByteArray> png;
    std::optional<QByteArray> tiff;
};

// Makes the clipboard's forms of `image`; `png`, when given, is the image already encoded as
// PNG (the file just saved) and is taken as it is. Any thread: the screenshot road makes them
// on its save thread, so that a large image's TIFF never holds up the GUI thread.
ClipboardImage clipboardForms(const QImage& image, std::optional<QByteArray> png = std::nullopt);

// Replaces the clipboard's contents with `forms`, PNG data first, then TIFF data ("image/png",
// "image/tiff"). Returns true only when the clipboard now holds them; with neither form the
// clipboard keeps what it had. On X11 the image lives in this process: it leaves the clipboard
// when the application quits unless a clipboard manager keeps a copy. Main thread.
bool putOnClipboard(const ClipboardImage& forms);

// putOnClipboard(clipboardForms(image, png)); false for a null image. Main thread.
bool copyToPasteboard(const QImage& image, std::optional<QByteArray> png = std::nullopt);

} // namespace ImageExport
} // namespace vantrel
