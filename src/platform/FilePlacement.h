#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace vantrel {

// What went wrong placing a file: the file or name concerned and the system's error number.
struct FileError {
    QString path;
    int code = 0; // errno

    // The system's text for code.
    QString reason() const;
    // "<path>: <reason>".
    QString message() const;
};

// The one way every file this program writes reaches its name. The bytes go into a file of
// their own in the destination folder, created exclusively (never an existing file, never
// through a link planted under the name) and written only through the descriptor that created
// it; the file is synced to the disk and only then given its name, in one of two ways:
//
//  - a new file takes the first free name "<base><.ext>", "<base>-2<.ext>", "<base>-3<.ext>" …
//    and never replaces anything: a rename that refuses an existing name, else a hard link,
//    else (a file system with neither, such as SMB/CIFS and many FUSE mounts) the final name
//    is itself created exclusively, empty, as a placeholder that the plain rename then
//    replaces;
//  - a file this program owns is replaced in one step by a rename over it, which replaces
//    a link standing at the name, never the file it points to.
//
// The folder is synced afterwards, so the name survives a power cut. The final name never
// shows a partial file. What a process that dies before the naming leaves is never left for
// good (HiddenFile): the file being written has no name where the file system allows it, else
// it has a hidden one that is recorded (UnfinishedFiles) before its first byte, and so is the
// placeholder; the next launch's sweep removes a recorded file while it is still the same file
// that nobody holds, and a placeholder only while it is still empty. Only files kept under a
// hidden name on purpose, which their own recovery or clean-up finds (Leftover::kept), stay.
namespace FilePlacement {

// How many numbered names are tried before giving up.
inline constexpr int maxAttempts = 10000;

// Whether the name `path` itself (never a link's target) is still the file open as `fd`, not
// something put there since.
bool nameIsOurs(int fd, const QString& path);

// The permission bits of a new user document (a screenshot, an export): 0666 less the user's
// umask, read once. Files of this program's own (the tray, the settings) choose their bits.
mode_t newDocumentMode();
// The bits a user document written to `target` gets: those of the regular file standing
// there, which it replaces (a file the user made private stays private), else
// newDocumentMode().
mode_t documentModeFor(const QString& target);

// The name tried on attempt `number`: the path itself for 1, else "-<number>" put before the
// extension of the file name (its last dot, not a leading one).
QString numberedPath(const QString& path, int number);

// Creates exactly `path` for reading and writing (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC) and
// locks it (flock) so that another process looking for files left behind skips it while it
// is open. Fails with EEXIST when anything, a link too, is there. Returns the descriptor.
std::expected<int, FileError> createExclusive(const QString& path, mode_t mode = 0666);

// A new file without a name in `folder` (O_TMPFILE), open for reading and writing and
// locked (flock): until placeNew() or placeOver() give it a name, a process that dies leaves
// nothing of it. Fails (EOPNOTSUPP, EISDIR and the like) on a file system without nameless
// files. Returns the descriptor.
std::expected<int, FileError> createNameless(const QString& folder, mode_t mode = 0666);
// Whether the file open as `fd` has no name (nameless, or all its names removed).
bool isNameless(int fd);

// Syncs `fd` and gives the hidden file `hiddenPath` (open as `fd`, readable) the first free
// name from numberedPath(finalPath, firstNumber) on; returns the name taken. The hidden name
// is gone afterwards; the descriptor stays open (the caller closes it). On failure the hidden
// file is left as it is and no file is left under a final name. A nameless file (`hiddenPath`
// is then unused) is linked straight in under the final name. Without a no-replace rename or
// a hard link, the placeholder made at the final name is recorded until the rename replaced
// it, so that a process that dies in between leaves nothing there after the next launch.
std::expected<QString, FileError> placeNew(int fd, const QString& hiddenPath, const QString& finalPath,
                                           int firstNumber = 1);

// Syncs `fd`, gives the file `mode` and renames the hidden file over `target`. When something
// other than our file stands at the hidden name by now, the bytes are first copied through
// the descriptor into a new hidden file of the same kind (see HiddenFile::kept), so what
// takes the name is always what was written. A nameless file is first linked in under a
// hidden name beside `target`, recorded for the moment until the rename, which it leaves again
// if the rename fails.
std::expected<void, FileError> placeOver(int fd, const QString& hiddenPath, const QString& target, mode_t mode);

// The kind in a hidden name made by HiddenFile::kept(`finalPath`, …, kind): "update" for
// ".<file name>.update-<six letters>"; empty for one made without a kind (or no such name).
QString kindOf(const QString& hiddenPath, const QString& finalPath);

// A second name `to` for the file at `from` (a hard link: never replaces, never follows a link
// at `to`); 0 or the error number. A file system without hard links fails with EPERM, ENOTSUP
// and the like (see testing::refuseCalls).
int linkName(const QString& from, const QString& to);

// How written bytes reach the file. Every file is synced before it takes its name, so its
// bytes go to the disk at once either way; `directToDisk` sends a large file (directMinimum
// bytes or more) straight there, in whole blocks without the page cache (O_DIRECT), where
// the file system allows it, and the rest through the cache. That spares allocating and
// dirtying cache pages for bytes that are written out immediately, which on a machine short
// of memory costs more than the disk write, and keeps a large picture from pushing other
// files out of the cache. `pageCache` is the usual buffered write.
enum class Route { pageCache, directToDisk };
inline constexpr qsizetype directMinimum = qsizetype(1) << 20;
// The block the direct way writes in: a part of a file written in whole blocks of it keeps
// the next part on the direct way.
inline constexpr qsizetype directBlock = 4096;

// Six random letters and digits, as the hidden names end with.
QString randomLetters(int count = 6);

// What a process that dies before a file being written is placed leaves of it.
enum class Leftover {
    // Nothing after the next launch: the file has no name where the file system allows it,
    // else it has a hidden one, recorded (UnfinishedFiles) before its first byte.
    none,
    // The same, but always under a hidden name (a file that must have one to be renamed).
    recorded,
    // Nothing where the file system allows nameless files, else a hidden name without a
    // record: the records themselves, whose folder their sweep clears.
    unrecorded,
    // Its hidden name, on purpose: the caller's own recovery or clean-up finds the file (the
    // crash-safe movie, the updater's staged and previous programs).
    kept,
};

// The one owner of a file being written: made exclusively (never an existing file, never
// through a link planted under the name), written through its descriptor and placed once;
// removed when it goes while still open and unplaced. Locked (flock) while open, so that the
// sweep of a later launch and another instance's clean-up leave it alone. It also holds the
// file itself (a descriptor that neither reads nor locks) until it is removed, so that remove()
// after close() or after placing still takes only this file, never one put under its name
// since. One thread at a time.
class HiddenFile {
public:
    // A file for `finalPath` that leaves `leftover`: nameless in its folder (path() is
    // empty), or ".<file name>.<six random letters>" there, or, with `kind` (only for
    // Leftover::kept, for a clean-up that looks for its own files),
    // ".<file name>.<kind>-<six random letters>".
    static std::expected<HiddenFile, FileError> beside(const QString& finalPath, mode_t mode = 0666,
                                                       Leftover leftover = Leftover::none);
    // beside() with Leftover::kept and `kind`.
    static std::expected<HiddenFile, FileError> kept(const QString& finalPath, mode_t mode, const QString& kind);
    // beside() for a new file that is to have exactly `mode`, whatever the umask.
    static std::expected<HiddenFile, FileError> forNew(const QString& finalPath, mode_t mode,
                                                       Leftover leftover = Leftover::none);
    // Exactly `hiddenPath`, or, when `numbered`, the first free numberedPath(hiddenPath, n);
    // kept under that name on purpose unless `leftover` says otherwise (then nameless in its
    // folder where the file system allows).
    static std::expected<HiddenFile, FileError> at(const QString& hiddenPath, bool numbered = false, mode_t mode = 0666,
                                                   Leftover leftover = Leftover::kept);

    HiddenFile(HiddenFile&& other) noexcept;
    HiddenFile& operator=(HiddenFile&& other) noexcept;
    HiddenFile(const HiddenFile&) = delete;
    HiddenFile& operator=(const HiddenFile&) = delete;
    ~HiddenFile();

    // The open descriptor, -1 once closed or placed.
    int fd() const { return fd_; }
    // The name the file has: its hidden name, or the name it was placed at; empty while
    // nameless and once removed.
    const QString& path() const { return path_; }

    // Writes all of `bytes` at the descriptor's position, by `route`.
    std::expected<void, FileError> write(const QByteArray& bytes, Route route = Route::pageCache);
    // The same for one part of a file written while it is being made: with `directToDisk` the
    // part goes the direct way whatever its size (the caller knows the file is large), and
    // the position stays on a block boundary when the part is whole blocks.
    std::expected<void, FileError> writePart(QByteArrayView part, Route route);
    // placeNew()/placeOver() with this file; the descriptor closes on success and path() is
    // the name taken. On failure the file stays open as it was.
    std::expected<QString, FileError> placeNew(const QString& finalPath, int firstNumber = 1);
    std::expected<void, FileError> placeOver(const QString& target, mode_t mode);
    // Closes the descriptor, reporting a failed close (late write errors surface there). The
    // file stays under its name (a nameless one is gone), with its record if it has one.
    std::expected<void, FileError> close();
    // Closes the descriptor and removes the file, the placed one too; a file already gone
    // counts as removed, and so does a file put under the name since (it is not ours: it
    // stays). Afterwards path() is empty and a second call does nothing.
    std::expected<void, FileError> remove();
    // Hands the open descriptor (and with it the file and its lock) to the caller, who closes
    // it, and drops the file's record: the file stays under its hidden name.
    int release();

private:
    HiddenFile(int fd, QString path);
    static std::expected<HiddenFile, FileError> named(const QString& finalPath, mode_t mode, const QString& kind);
    // Records a file under a hidden name (Leftover::none and recorded) before its first byte.
    void recordUnlessKept(Leftover leftover);
    // After placing: holds the file now under `placed` (ours, or the copy made of it).
    void anchorAt(const QString& placed);
    void dropAnchor();
    void forgetRecord();
    // What the destructor does: an open file that was never placed goes.
    void drop();

    // The name errors give: path(), or while nameless the name it is written for.
    const QString& shownPath() const;

    int fd_ = -1;
    QString path_;
    // The file itself (O_PATH), until it is removed.
    int anchor_ = -1;
    // The name the file is written for (beside()) or at (at()).
    QString for_;
    // The record of a hidden file that stands in for a nameless one (UnfinishedFiles).
    QString record_;
    // A record's own file, which a test's hold leaves alone (testing::holdAt).
    bool isRecord_ = false;
};

// `bytes` as a new file with exactly `mode` under the first free name from `finalPath` on,
// written by `route`; returns the name.
std::expected<QString, FileError> writeNew(const QString& finalPath, const QByteArray& bytes,
                                           mode_t mode = newDocumentMode(), int firstNumber = 1,
                                           Route route = Route::pageCache);
// `bytes` in place of `target` (created when missing), with `mode`.
std::expected<void, FileError> writeReplacing(const QString& target, const QByteArray& bytes, mode_t mode);

// Syncs the folder holding `path` to the disk. Failures are ignored.
void syncFolderOf(const QString& path);

namespace testing {
// Makes the no-replace rename and the hard link fail with these error numbers instead of
// being tried (0: the real call), as a file system without them does. Process-wide.
void refuseCalls(int renameError, int linkError);
// Makes createNameless() fail as on a file system without nameless files. Process-wide.
void refuseNameless(bool refuse);
// Where a writer is held for a test that kills it there: once bytes went into a file being
// written (HiddenFile::write(), writePart()), and once a placeholder holds the final name
// before the rename replaces it. `hold` runs on the writing thread, each time; an empty one
// holds nothing. Set before any writer starts.
enum class Moment { written, nameReserved };
void holdAt(Moment moment, std::function<void()> hold);
} // namespace testing

} // namespace FilePlacement

} // namespace vantrel
