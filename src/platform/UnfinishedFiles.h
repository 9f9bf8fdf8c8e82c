#pragma once

#include "platform/FilePlacement.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace vantrel {

// Files that must not outlive the process writing them, on a file system that cannot make a
// file without a name (see FilePlacement::HiddenFile): before a byte goes in, the file is
// recorded (its path, device and inode) in "unfinished" in the state folder; the record goes
// when the file is placed or removed. The same holds for the empty placeholder that holds a
// final name until a rename replaces it, where the file system has neither a no-replace
// rename nor hard links. The next launch sweeps the records left by a process that died: a
// recorded file that nobody holds locked and that is still the same file (device and inode)
// is removed, a placeholder only while it is also still empty; any other file under that name
// is left alone. The records are written without a record of their own: the sweep removes
// what a process that died while writing one left in the folder.
namespace UnfinishedFiles {

// "<state folder>/unfinished".
QString folder();

// What a record stands for.
enum class Kind {
    file,        // a file being written
    placeholder, // an empty file holding a final name, removed only while still empty
};

// Records the file open as `fd` (locked by the caller) under `path`; returns the record's
// path, for forget().
std::expected<QString, FileError> record(int fd, const QString& path, Kind kind = Kind::file);
// Removes a record made by record(); an empty path does nothing.
void forget(const QString& record);

// What a record says: the file's device, inode and absolute path.
struct Record {
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray path; // as the file system has it
};
// The largest record file read: a path is at most PATH_MAX (4096) bytes. A larger file, or
// one at a record's name that is not a regular file, is left where it is, unread.
inline constexpr qint64 maxRecordBytes = 64 * 1024;

// A record's bytes read back; none when they are not a record.
std::optional<Record> parseRecord(const QByteArray& bytes);

struct Swept {
    QStringList removed;  // recorded files removed
    QStringList held;     // recorded files still locked by a running process: kept, and their records
    QStringList replaced; // another file (or none, or a placeholder no longer empty) under the
                          // recorded name: left alone, record dropped
};
// Goes through the records, as described above. A build for tests holds it first, for good, on
// the pipe VANTREL_TEST_HOLD_SWEEP names, if any, until something opens that pipe to write.
Swept sweep();

} // namespace UnfinishedFiles

} // namespace vantrel
