#pragma once

#include "tray/engine/ImageImportError.h"
#include "tray/engine/ShotSource.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

class QIODevice;
class QMimeData;
class QObject;

namespace vantrel {

// Turns image files and image data into pictures for the stitch tray. Every road (files, the
// clipboard, a drop, the library, the restore) decodes by one rule: the size the header states
// first, and nothing past the tray's cap (20,000 pixels a side or 200 megapixels, and 800 MB of
// pixels in the format it decodes to, so 100 megapixels at 16 bits a channel) is decoded, nor
// allocated; a HEIC file, read whole before its header, is refused past 256 MB before any of it
// is read; an image under the cap is decoded into an image allocated by the import, so
// Qt's process-wide allocation limit stays as it is (a format whose header states no size or
// pixel format is held to it); at most two large images decode at once (DecodeSlot);
// then the first image of the file, at its full size, as stored (an EXIF orientation is not
// applied); HEIC through libheif. Nothing shows an error to the user.
namespace ImageImport {

// Decodes one file by the rule above on the calling thread. The open never waits: anything
// but a regular file (a pipe, a device, a socket) is unreadable, as a missing file is.
std::expected<QImage, ImageImportError> loadImage(const QString& path);

// Decodes the bytes `device` gives by the rule above on the calling thread; `name` is what an
// error names. `device` is opened for reading when it is not yet.
std::expected<QImage, ImageImportError> loadImage(QIODevice& device, const QString& name);

// The file dialog's filter for files to add: every image type, as one "Images (…)" entry.
// Built once.
const QStringList& allowedNameFilters();

// Decodes each file in order; one that cannot be read is logged to the screenshot log and
// left out.
QList<ShotSource> loadSources(const QStringList& paths);

// The local image files `data` names, in its order: file URLs whose type (by name and
// content) is an image. Web addresses and other files are left out.
QStringList imageFilePaths(const QMimeData& data);

// What a paste of `data` brings, decoded on the calling thread. With any local image files,
// those files and only those (an unreadable one logged and left out, even when none is left and
// the clipboard holds a picture too); otherwise the picture's bytes in the clipboard, if one
// of its image formats decodes; otherwise nothing.
QList<ShotSource> sources(const QMimeData& data);

using SourcesDone = std::function<void(QList<ShotSource>)>;

// What a drop of `data` brings: each local image file is one item, and the picture's bytes are
// one item only when there is no such file. `data` is read at once; the items are decoded on a
// worker, one drop after the other, and `done` gets them in the drop's order on the main
// thread. An item that cannot be decoded is left out silently. When `receiver` is destroyed
// first, `done` never runs. Call on the main thread.
void loadDroppedSources(const QMimeData& data, QObject* receiver, SourcesDone done);

// Decodes each file in order on the drops' worker, after the drops before them, and hands
// the images to `done` on the main thread; one that cannot be read is logged and left out.
// When `receiver` is destroyed first, `done` never runs. Call on the main thread.
void loadFiles(const QStringList& paths, QObject* receiver, SourcesDone done);

// What a paste of `data` brings, as sources() tells, but decoded on the drops' worker, after
// the drops before it: `data` is read at once (the picture's bytes in the first format whose
// header a reader takes), and `done` gets the sources on the main thread. A file that cannot
// be read is logged and left out. When `receiver` is destroyed first, `done` never runs. Call
// on the main thread.
void loadPastedSources(const QMimeData& data, QObject* receiver, SourcesDone done);

// What a paste of the clipboard brings, as loadPastedSources() tells, without the main
// thread ever waiting for another program: a picture another program holds is read on a
// worker over a connection of its own (ClipboardPicture), however slow its transfer, and
// decoded as a paste is; files, anything else, and a clipboard this program owns are read
// through the toolkit's clipboard as before. A picture whose transfer fails, or passes
// ClipboardPicture's byte limit (1 GiB), is logged and brings nothing. When `receiver` is
// destroyed first, `done` never runs. Call on the main thread.
void loadClipboard(QObject* receiver, SourcesDone done);

using DecodeDone = std::function<void(std::optional<QImage>)>;

// Decodes one file by the rule above on a pool thread and hands the image, or none, to
// `done` on the main thread. A failure is logged to the screenshot log. When `receiver` is
// destroyed first, the file is not read if it was not yet, and `done` never runs. Call on the
// main thread; a null receiver gets nothing either.
void decodeImage(const QString& path, QObject* receiver, DecodeDone done);

} // namespace ImageImport
} // namespace vantrel
