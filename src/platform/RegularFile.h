#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace vantrel {

// Why RegularFile::read gave no bytes.
struct FileReadError {
    enum class Kind {
        missing,    // nothing at the name: none, a link that leads nowhere, a file where a folder should be
        unopened,   // there, but it could not be opened (no permission, a folder, a loop of links)
        notRegular, // a pipe, a device or a socket: opened without waiting, never read
        tooLarge,   // larger than the bound, as it stood or as it grew while it was read
        readFailed, // the read stopped with an error
    };
    Kind kind = Kind::missing;
    int code = 0;        // errno, for missing, unopened and readFailed
    qint64 maxBytes = 0; // the bound, for tooLarge

    // What stands at the name was opened and is no document of ours, whatever it holds: not a
    // regular file, or one larger than the bound.
    bool isNoDocument() const { return kind == Kind::notRegular || kind == Kind::tooLarge; }
    // For the log: the system's text, "not a regular file" or "larger than <bound> bytes".
    QString message() const;
};

// The one way the program reads a file it keeps in its own folders (the settings, the stitch
// tray's document, the records of unfinished writes and of crashes, the autostart entry). The
// open never waits (a pipe under the name would hold it until something wrote to it) and never
// makes a terminal the program's; only a regular file is read, and only up to a bound far above
// any real size of that file: a larger one, or one that grows past the bound while it is read
// (a link to a device that never ends would), reads as too large after at most the bound and one
// byte were allocated and read.
namespace RegularFile {

enum class Links {
    follow, // a link at the name is followed, as a plain open does
    refuse, // a link at the name is not opened (unopened, ELOOP)
};

// The whole of the regular file at `path`, at most `maxBytes` bytes; any thread.
std::expected<QByteArray, FileReadError> read(const QString& path, qint64 maxBytes, Links links);

} // namespace RegularFile

} // namespace vantrel
