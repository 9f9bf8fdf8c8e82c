#include "platform/FilePlacement.h"

#include "platform/UnfinishedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantrel {

QString FileError::reason() const
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString FileError::message() const
{
    return path + QStringLiteral(": ") + reason();
}

namespace FilePlacement {
namespace {

std::atomic<int> refusedRename{0};
std::atomic<int> refusedLink{0};
std::atomic<bool> refusedNameless{false};
// Set by a test before any writer starts.
std::function<void()> holdWritten;
std::function<void()> holdNameReserved;

std::unexpected<FileError> failure(int code, const QString& path)
{
    return std::unexpected(FileError{path, code});
}

// The errors of a file system that lacks the call altogether (not of this one name).
bool unsupportedRename(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool unsupportedLink(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (const int refused = refusedRename.load())
        return refused;
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int hardLink(const QByteArray& from, const QByteArray& to)
{
    if (const int refused = refusedLink.load())
        return refused;
    return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Links the open file `fd` in under `to` (a nameless one too); 0 or the error number.
int linkDescriptor(int fd, const QByteArray& to)
{
    if (const int refused = refusedLink.load())
        return refused;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // A link never replaces a name and never follows one planted there.
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A file that could not be recorded is still written: it is removed on every way out but a
// kill.
void warnNotRecorded(const QString& path, const FileError& error)
{
    qWarning().noquote()
        << QStringLiteral("%1 is not recorded for removal after a crash: %2").arg(path, error.message());
}

// How many random hidden names are tried before giving up.
constexpr int hiddenNameAttempts = 100;

// ".<file name>.<six random letters>" beside `finalPath`, or ".<file name>.<kind>-<letters>".
QString hiddenNameBeside(const QString& finalPath, const QString& kind)
{
    const QFileInfo info(finalPath);
    QString name = info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    if (!kind.isEmpty())
        name += kind + QLatin1Char('-');
    return name + randomLetters(6);
}

bool nameIsOurs(int fd, const QByteArray& path)
{
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || ::lstat(path.constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The umask, read without changing it (another thread creating a file meanwhile would get a
// wrong mode): from /proc, else by setting and restoring it once, early.
mode_t readUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return static_cast<mode_t>(value & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask & 0777;
}

int syncDescriptor(int fd)
{
    while (::fsync(fd) != 0) {
        // EINVAL: a descriptor that cannot be synced (no disk behind it): nothing to wait for.
        if (errno == EINVAL)
            return 0;
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // a file system that takes nothing and says nothing: never loop on it
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Writes `data` at the descriptor's position, as much of it as the file system takes straight to
// the disk (O_DIRECT) in whole blocks through an aligned buffer, the rest through the page
// cache. 0 or the error number.
int writeDirect(int fd, const char* data, std::size_t size)
{
    constexpr auto block = std::size_t(directBlock); // the largest logical block size in common use
    constexpr std::size_t chunk = std::size_t(1) << 20;
    std::size_t done = 0;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    const int flags = ::fcntl(fd, F_GETFL);
    if (start >= 0 && start % off_t(block) == 0 && flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
        struct FreeAligned {
            void operator()(void* p) const { std::free(p); }
        };
        std::unique_ptr<void, FreeAligned> buffer(std::aligned_alloc(block, chunk));
        while (buffer && size - done >= block) {
            const std::size_t length = std::min(chunk, (size - done) / block * block);
            std::memcpy(buffer.get(), data + done, length);
            const ssize_t written = ::write(fd, buffer.get(), length);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP)
                    break; // no direct writes here after all: the rest goes through the cache
                const int error = errno;
                (void)::fcntl(fd, F_SETFL, flags);
                return error;
            }
            if (written == 0)
                break; // nothing taken this way: the rest goes through the cache
            done += static_cast<std::size_t>(written);
            if (static_cast<std::size_t>(written) % block != 0)
                break; // no longer on a block boundary
        }
        (void)::fcntl(fd, F_SETFL, flags);
    }
    return writeAll(fd, data + done, size - done);
}

// Copies every byte of `from` (read from its start, whatever its position) to `to` at its
// position.
int copyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (const int error = writeAll(to, buffer.data(), static_cast<std::size_t>(got)))
            return error;
        offset += got;
    }
}

// Gives the whole, synced file at the hidden name `hidden` (open as `fd`) the name `target`
// on a file system that can neither rename without replacing nor link. The name is first
// created exclusively (O_EXCL holds on every file system), empty, which fails with EEXIST on
// a taken name; the plain rename then replaces that empty file of ours and nothing else,
// both names checked just before. Only a whole file ever shows under `target`. The empty
// placeholder is recorded until the rename replaced it: a process killed between the two
// calls leaves it, and the next launch's sweep removes it while it is still empty. 0, EEXIST
// for a taken name, or the error.
int renameOverReservedName(int fd, const QByteArray& hidden, const QString& target, bool record)
{
    auto reserved = createExclusive(target, 0600);
    if (!reserved)
        return reserved.error().code;
    std::expected<QString, FileError> recorded;
    if (record)
        recorded = UnfinishedFiles::record(*reserved, target, UnfinishedFiles::Kind::placeholder);
    if (!recorded)
        warnNotRecorded(target, recorded.error());
    if (holdNameReserved && record)
        holdNameReserved();
    const QByteArray name = QFile::encodeName(target);
    int error = 0;
    if (!nameIsOurs(*reserved, name) || !nameIsOurs(fd, hidden))
        error = EIO; // something replaced one of the names meanwhile: neither is touched
    else if (::rename(hidden.constData(), name.constData()) != 0)
        error = errno == EEXIST ? EIO : errno; // EEXIST would read as a taken name
    if (error != 0 && nameIsOurs(*reserved, name))
        (void)::unlink(name.constData());
    ::close(*reserved);
    UnfinishedFiles::forget(recorded.value_or(QString()));
    return error;
}

// A new hidden file for the bytes of one whose hidden name is no longer ours: always under a
// name (it is renamed), of the same kind, so that a clean-up looking for its own files finds
// it too, and recorded when it has no kind and `record`.
std::expected<HiddenFile, FileError> freshHiddenFile(const QString& finalPath, mode_t mode, const QString& kind,
                                                     bool record = true)
{
    return kind.isEmpty() && record ? HiddenFile::beside(finalPath, mode, Leftover::recorded)
                                    : HiddenFile::kept(finalPath, mode, kind);
}

} // namespace

bool nameIsOurs(int fd, const QString& path)
{
    return nameIsOurs(fd, QFile::encodeName(path));
}

mode_t newDocumentMode()
{
    static const mode_t mode = 0666 & ~readUmask();
    return mode;
}

mode_t documentModeFor(const QString& target)
{
    struct stat info {};
    // The permission bits only: a replaced file's setuid, setgid and sticky bits never pass
    // to what takes its place.
    if (::lstat(QFile::encodeName(target).constData(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 0777;
    return newDocumentMode();
}

QString randomLetters(int count)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return text;
}

int linkName(const QString& from, const QString& to)
{
    return hardLink(QFile::encodeName(from), QFile::encodeName(to));
}

QString kindOf(const QString& hiddenPath, const QString& finalPath)
{
    // ".<file name>.<kind>-<letters>": the kind is what stands between the name and the dash.
    const QString stem = QLatin1Char('.') + QFileInfo(finalPath).fileName() + QLatin1Char('.');
    const QString name = QFileInfo(hiddenPath).fileName();
    if (!name.startsWith(stem))
        return {};
    const QString rest = name.mid(stem.size());
    const qsizetype dash = rest.lastIndexOf(u'-');
    return dash > 0 ? rest.left(dash) : QString();
}

QString numberedPath(const QString& path, int number)
{
    if (number <= 1)
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString suffix = QStringLiteral("-%1").arg(number);
    // A dot that starts the file name (".hidden") or sits in a folder name is no extension.
    if (dot <= nameStart)
        return path + suffix;
    return path.left(dot) + suffix + path.mid(dot);
}

namespace {

// Makes the file nameless, locks it and only then gives it its name, so that nobody ever sees
// the name without the lock (another instance looking for files left behind skips a locked
// one). -1 with errno EEXIST when the name is taken; -1 with another errno when the file
// system (or a missing /proc) does not allow it.
int createLockedUnderName(const QString& path, mode_t mode)
{
    auto nameless = createNameless(QFileInfo(path).path(), mode);
    if (!nameless) {
        errno = nameless.error().code;
        return -1;
    }
    const int fd = *nameless;
    const int error = linkDescriptor(fd, QFile::encodeName(path));
    if (error == 0)
        return fd;
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

std::expected<int, FileError> createNameless(const QString& folder, mode_t mode)
{
    if (refusedNameless.load())
        return failure(EOPNOTSUPP, folder);
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure(errno, folder);
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

bool isNameless(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_nlink == 0;
}

std::expected<int, FileError> createExclusive(const QString& path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = createLockedUnderName(path, mode);
    if (fd >= 0)
        return fd;
    if (errno == EEXIST)
        return failure(EEXIST, path);
    // A file system without nameless files or links: the name shows a moment before the lock.
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure(errno, path);
    // Marks the file as being written by this process while the descriptor is open. Another
    // process's clean-up may hold the lock for the moment it looks at the new, empty file (and
    // leaves it, as it leaves every young empty one): waited for. Advisory, so a failure
    // changes nothing.
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return fd;
}

namespace {

// placeNew(); without `record` (a record's own file) neither a fresh hidden file nor a
// placeholder is recorded.
std::expected<QString, FileError> placeNewRecording(int fd, const QString& hiddenPath, const QString& finalPath,
                                                    int firstNumber, bool record)
{
    if (const int error = syncDescriptor(fd))
        return failure(error, hiddenPath);
    const QByteArray hidden = QFile::encodeName(hiddenPath);
    enum class Way { rename, link, copy };
    // A name that is no longer our file is never renamed or linked: the bytes are copied
    // from the descriptor instead, and whatever stands at the hidden name stays there.
    const bool nameless = isNameless(fd);
    const bool ours = !nameless && nameIsOurs(fd, hidden);
    // A nameless file has only the link to take a name by (then the copy).
    Way way = nameless ? Way::link : ours ? Way::rename : Way::copy;
    std::optional<HiddenFile> fresh;
    for (int number = std::max(firstNumber, 1); number <= maxAttempts; ++number) {
        const QString candidate = numberedPath(finalPath, number);
        const QByteArray target = QFile::encodeName(candidate);
        int error = 0;
        if (way == Way::rename) {
            error = renameNoReplace(hidden, target);
            if (error == 0) {
                syncFolderOf(candidate);
                return candidate;
            }
            if (unsupportedRename(error))
                way = Way::link;
        }
        if (way == Way::link) {
            error = nameless ? linkDescriptor(fd, target) : hardLink(hidden, target);
            if (error == 0) {
                if (!nameless)
                    (void)::unlink(hidden.constData());
                syncFolderOf(candidate);
                return candidate;
            }
            if (unsupportedLink(error))
                way = Way::copy;
        }
        if (way == Way::copy) {
            // The hidden name is no longer our file: the bytes go into a fresh hidden file
            // first, synced, so that the final name only ever gets a whole file.
            if (!ours && !fresh) {
                struct stat info {};
                const mode_t mode = ::fstat(fd, &info) == 0 ? (info.st_mode & 0777) : 0644;
                auto made = freshHiddenFile(finalPath, mode, kindOf(hiddenPath, finalPath), record);
                if (!made)
                    return std::unexpected(made.error());
                fresh = std::move(*made);
                if (::fchmod(fresh->fd(), mode) != 0 && errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
                    return failure(errno, fresh->path());
                if (const int copied = copyBytes(fd, fresh->fd()))
                    return failure(copied, fresh->path());
                if (const int synced = syncDescriptor(fresh->fd()))
                    return failure(synced, fresh->path());
            }
            error = ours ? renameOverReservedName(fd, hidden, candidate, record)
                         : renameOverReservedName(fresh->fd(), QFile::encodeName(fresh->path()), candidate, record);
            if (error == 0) {
                if (fresh)
                    ::close(fresh->release());
                syncFolderOf(candidate);
                return candidate;
            }
        }
        if (error != EEXIST)
            return failure(error, candidate);
    }
    return failure(EEXIST, finalPath);
}

} // namespace

std::expected<QString, FileError> placeNew(int fd, const QString& hiddenPath, const QString& finalPath, int firstNumber)
{
    return placeNewRecording(fd, hiddenPath, finalPath, firstNumber, true);
}

std::expected<void, FileError> placeOver(int fd, const QString& hiddenPath, const QString& target, mode_t mode)
{
    if (::fchmod(fd, mode) != 0 && errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return failure(errno, hiddenPath);
    if (const int error = syncDescriptor(fd))
        return failure(error, hiddenPath);
    QByteArray hidden = QFile::encodeName(hiddenPath);
    // A nameless file takes a hidden name beside the target for the moment of the rename,
    // recorded first, so that a process that dies in between leaves nothing for good.
    bool linkedHere = false;
    QString record;
    if (isNameless(fd)) {
        for (int attempt = 0; attempt < hiddenNameAttempts && !linkedHere; ++attempt) {
            const QString candidate = hiddenNameBeside(target, {});
            auto recorded = UnfinishedFiles::record(fd, candidate);
            if (!recorded)
                warnNotRecorded(candidate, recorded.error());
            const QByteArray name = QFile::encodeName(candidate);
            const int error = linkDescriptor(fd, name);
            if (error == 0) {
                hidden = name;
                linkedHere = true;
                record = recorded.value_or(QString());
            } else {
                UnfinishedFiles::forget(recorded.value_or(QString()));
                if (error != EEXIST)
                    break;
            }
        }
    }
    if (!nameIsOurs(fd, hidden)) {
        // Something was put at the hidden name: the bytes go through a new hidden file.
        auto fresh = freshHiddenFile(target, mode, kindOf(hiddenPath, target));
        if (!fresh)
            return std::unexpected(fresh.error());
        if (const int error = copyBytes(fd, fresh->fd()))
            return failure(error, fresh->path());
        return fresh->placeOver(target, mode);
    }
    const bool renamed = ::rename(hidden.constData(), QFile::encodeName(target).constData()) == 0;
    const int error = renamed ? 0 : errno;
    if (!renamed && linkedHere)
        (void)::unlink(hidden.constData());
    UnfinishedFiles::forget(record);
    if (!renamed)
        return failure(error, target);
    syncFolderOf(target);
    return {};
}

namespace {

// A descriptor that only holds the file; `follow` for the descriptor links of /proc.
int openAnchor(const QByteArray& path, bool follow = false)
{
    return ::open(path.constData(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

} // namespace

HiddenFile::HiddenFile(int fd, QString path)
    : fd_(fd), path_(std::move(path)), anchor_(openAnchor("/proc/self/fd/" + QByteArray::number(fd), true))
{
}

std::expected<HiddenFile, FileError> HiddenFile::named(const QString& finalPath, mode_t mode, const QString& kind)
{
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        const QString path = hiddenNameBeside(finalPath, kind);
        auto fd = createExclusive(path, mode);
        if (fd)
            return HiddenFile(*fd, path);
        if (fd.error().code != EEXIST)
            return std::unexpected(fd.error());
    }
    return failure(EEXIST, finalPath);
}

void HiddenFile::recordUnlessKept(Leftover leftover)
{
    isRecord_ = leftover == Leftover::unrecorded;
    if (path_.isEmpty() || leftover == Leftover::kept || leftover == Leftover::unrecorded)
        return;
    // Recorded before a byte is written.
    if (auto recorded = UnfinishedFiles::record(fd_, path_))
        record_ = *recorded;
    else
        warnNotRecorded(path_, recorded.error());
}

std::expected<HiddenFile, FileError> HiddenFile::beside(const QString& finalPath, mode_t mode, Leftover leftover)
{
    std::expected<HiddenFile, FileError> file = failure(EOPNOTSUPP, finalPath);
    if (leftover == Leftover::none || leftover == Leftover::unrecorded) {
        if (auto fd = createNameless(QFileInfo(finalPath).path(), mode))
            file = HiddenFile(*fd, QString());
    }
    if (!file)
        file = named(finalPath, mode, {});
    if (file) {
        file->for_ = finalPath;
        file->recordUnlessKept(leftover);
    }
    return file;
}

std::expected<HiddenFile, FileError> HiddenFile::kept(const QString& finalPath, mode_t mode, const QString& kind)
{
    return named(finalPath, mode, kind);
}

std::expected<HiddenFile, FileError> HiddenFile::forNew(const QString& finalPath, mode_t mode, Leftover leftover)
{
    auto file = beside(finalPath, mode, leftover);
    if (!file)
        return std::unexpected(file.error());
    // The mode as asked, whatever the umask.
    if (::fchmod(file->fd(), mode) != 0 && errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return failure(errno, file->path());
    return file;
}

std::expected<HiddenFile, FileError> HiddenFile::at(const QString& hiddenPath, bool numbered, mode_t mode,
                                                    Leftover leftover)
{
    if (leftover == Leftover::none || leftover == Leftover::unrecorded) {
        if (auto fd = createNameless(QFileInfo(hiddenPath).path(), mode)) {
            HiddenFile file(*fd, QString());
            file.for_ = hiddenPath;
            file.isRecord_ = leftover == Leftover::unrecorded;
            return file;
        }
    }
    const int last = numbered ? maxAttempts : 1;
    for (int number = 1; number <= last; ++number) {
        const QString path = numberedPath(hiddenPath, number);
        auto fd = createExclusive(path, mode);
        if (fd) {
            HiddenFile file(*fd, path);
            file.recordUnlessKept(leftover);
            return file;
        }
        if (fd.error().code != EEXIST)
            return std::unexpected(fd.error());
    }
    return failure(EEXIST, hiddenPath);
}

HiddenFile::HiddenFile(HiddenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, QString())),
      anchor_(std::exchange(other.anchor_, -1)),
      for_(std::exchange(other.for_, QString())),
      record_(std::exchange(other.record_, QString())),
      isRecord_(other.isRecord_)
{
}

HiddenFile& HiddenFile::operator=(HiddenFile&& other) noexcept
{
    if (this != &other) {
        drop();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, QString());
        anchor_ = std::exchange(other.anchor_, -1);
        for_ = std::exchange(other.for_, QString());
        record_ = std::exchange(other.record_, QString());
        isRecord_ = other.isRecord_;
    }
    return *this;
}

HiddenFile::~HiddenFile()
{
    drop();
}

void HiddenFile::drop()
{
    // Dropped while being written: never placed, so it goes.
    if (fd_ >= 0)
        (void)remove();
    dropAnchor();
}

const QString& HiddenFile::shownPath() const
{
    return path_.isEmpty() ? for_ : path_;
}

void HiddenFile::forgetRecord()
{
    UnfinishedFiles::forget(std::exchange(record_, QString()));
}

void HiddenFile::anchorAt(const QString& placed)
{
    // Where no link or rename was possible the name holds a copy made just now, not our file.
    if (nameIsOurs(fd_, placed))
        return;
    dropAnchor();
    anchor_ = openAnchor(QFile::encodeName(placed));
}

void HiddenFile::dropAnchor()
{
    if (anchor_ >= 0)
        ::close(std::exchange(anchor_, -1));
}

std::expected<void, FileError> HiddenFile::write(const QByteArray& bytes, Route route)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    const bool direct = route == Route::directToDisk && size >= directMinimum;
    if (const int error = direct ? writeDirect(fd_, bytes.constData(), size) : writeAll(fd_, bytes.constData(), size))
        return failure(error, shownPath());
    if (holdWritten && !isRecord_)
        holdWritten();
    return {};
}

std::expected<void, FileError> HiddenFile::writePart(QByteArrayView part, Route route)
{
    const auto size = static_cast<std::size_t>(part.size());
    const char* data = part.data();
    if (const int error = route == Route::directToDisk ? writeDirect(fd_, data, size) : writeAll(fd_, data, size))
        return failure(error, shownPath());
    if (holdWritten && !isRecord_)
        holdWritten();
    return {};
}

std::expected<QString, FileError> HiddenFile::placeNew(const QString& finalPath, int firstNumber)
{
    auto placed = placeNewRecording(fd_, path_, finalPath, firstNumber, !isRecord_);
    if (placed) {
        anchorAt(*placed);
        ::close(std::exchange(fd_, -1));
        path_ = *placed;
        forgetRecord();
    }
    return placed;
}

std::expected<void, FileError> HiddenFile::placeOver(const QString& target, mode_t mode)
{
    auto placed = FilePlacement::placeOver(fd_, path_, target, mode);
    if (placed) {
        anchorAt(target);
        ::close(std::exchange(fd_, -1));
        path_ = target;
        forgetRecord();
    }
    return placed;
}

std::expected<void, FileError> HiddenFile::close()
{
    if (fd_ < 0)
        return {};
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
        return failure(errno, shownPath());
    return {};
}

std::expected<void, FileError> HiddenFile::remove()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    std::expected<void, FileError> removed;
    if (!path_.isEmpty()) {
        const QByteArray native = QFile::encodeName(path_);
        // Only the file this object made goes, never one someone put under its name since.
        if (anchor_ >= 0 && nameIsOurs(anchor_, native) && ::unlink(native.constData()) != 0 && errno != ENOENT)
            removed = failure(errno, path_);
    }
    dropAnchor();
    forgetRecord();
    // The name is forgotten, so a later call can never remove a new file someone made under it.
    path_.clear();
    return removed;
}

int HiddenFile::release()
{
    path_.clear();
    dropAnchor();
    forgetRecord();
    return std::exchange(fd_, -1);
}

std::expected<QString, FileError> writeNew(const QString& finalPath, const QByteArray& bytes, mode_t mode,
                                           int firstNumber, Route route)
{
    auto file = HiddenFile::forNew(finalPath, mode);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->write(bytes, route); !written)
        return std::unexpected(written.error());
    return file->placeNew(finalPath, firstNumber);
}

std::expected<void, FileError> writeReplacing(const QString& target, const QByteArray& bytes, mode_t mode)
{
    auto file = HiddenFile::beside(target, mode);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written)
        return std::unexpected(written.error());
    return file->placeOver(target, mode);
}

void syncFolderOf(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    (void)::fsync(folder);
    ::close(folder);
}

namespace testing {

void refuseCalls(int renameError, int linkError)
{
    refusedRename.store(renameError);
    refusedLink.store(linkError);
}

void refuseNameless(bool refuse)
{
    refusedNameless.store(refuse);
}

void holdAt(Moment moment, std::function<void()> hold)
{
    (moment == Moment::written ? holdWritten : holdNameReserved) = std::move(hold);
}

} // namespace testing

} // namespace FilePlacement

} // namespace vantrel
