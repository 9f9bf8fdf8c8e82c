#include "services/update/SelfInstall.h"

#include "platform/FilePlacement.h"
#include "platform/posix/FileDescriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::SelfInstall {

namespace {

// Whether the permission bits grant `user` `otherBits` (S_IWOTH-style bits shifted into place).
bool granted(const struct stat& info, const User& user, mode_t otherBits)
{
    mode_t bits = otherBits;
    if (info.st_uid == user.uid)
        bits = otherBits << 6;
    else if (info.st_gid == user.gid)
        bits = otherBits << 3;
    return (info.st_mode & bits) == bits;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An open, locked descriptor of the regular file at `path`, without following a link; -1 when
// it cannot be had (`wait`: false gives up at once when another holds the lock). The open never
// waits: a pipe under that name would hold it until something wrote to it.
int lockFile(const QByteArray& path, bool wait)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
    if (error == 0 && ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

UpdateError cannotKeep(const QString& why)
{
    return UpdateError{QStringLiteral("cannot keep the present program: %1").arg(why)};
}

// A copy of `source` under a new hidden name, for file systems without hard links (its
// permission bits only: a setuid or setgid bit never comes back with a restore): made
// exclusively and locked from the moment its name appears, written through its descriptor.
std::expected<std::pair<QString, int>, UpdateError> copyPrevious(const QString& source)
{
    const FileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return std::unexpected(UpdateError{QStringLiteral("cannot read %1: %2").arg(source, systemError(errno))});
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return std::unexpected(cannotKeep(systemError(errno)));
    auto out = FilePlacement::HiddenFile::kept(source, info.st_mode & 0777, QStringLiteral("previous"));
    if (!out)
        return std::unexpected(cannotKeep(out.error().reason()));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    std::optional<UpdateError> failure;
    for (;;) {
        const ssize_t got = ::read(in.get(), chunk.data(), static_cast<std::size_t>(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = UpdateError{QStringLiteral("cannot read %1: %2").arg(source, systemError(errno))};
            break;
        }
        if (got == 0)
            break;
        if (auto written = out->write(chunk.left(got)); !written) {
            failure = cannotKeep(written.error().reason());
            break;
        }
    }
    if (!failure && (::fchmod(out->fd(), info.st_mode & 0777) != 0 || ::fsync(out->fd()) != 0))
        failure = cannotKeep(systemError(errno));
    if (failure)
        return std::unexpected(*failure); // the hidden copy goes with `out`
    const QString name = out->path();
    return std::pair{name, out->release()};
}

// Keeps the program at `path` under a hidden name beside it; the name and the locked descriptor.
std::expected<std::pair<QString, int>, UpdateError> keepPrevious(const QString& path, const QString& name)
{
    const QByteArray source = QFile::encodeName(path);
    const QString stem = QFileInfo(path).absolutePath() + QStringLiteral("/.") + name + QStringLiteral(".previous-");
    // The lock belongs to the file, not to a name: taken on the program before the second
    // name is made, it holds that name from the moment it appears, so another copy's
    // clean-up (which skips locked files) never removes it.
    FileDescriptor lock(lockFile(source, true));
    if (!lock)
        return std::unexpected(cannotKeep(systemError(errno)));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = stem + FilePlacement::randomLetters();
        const int linked = FilePlacement::linkName(path, candidate);
        if (linked == 0) {
            // The program may have been replaced between the lock and the link: then the name
            // holds another file, unlocked, which is no previous program of ours.
            if (FilePlacement::nameIsOurs(lock.get(), candidate))
                return std::pair{candidate, lock.release()};
            ::unlink(QFile::encodeName(candidate).constData());
            return std::unexpected(cannotKeep(QStringLiteral("%1 changed while it was being kept").arg(path)));
        }
        if (linked != EEXIST) {
            // No hard links here (many FUSE and network file systems): a copy does, once the
            // program's lock is let go.
            lock = FileDescriptor();
            return copyPrevious(path);
        }
    }
    return std::unexpected(UpdateError{QStringLiteral("cannot find a free name beside %1").arg(path)});
}

} // namespace

User User::effective()
{
    return {::geteuid(), ::getegid()};
}

std::optional<QString> whyNotReplaceable(const QString& executable, const User& user)
{
    const QFileInfo file(executable);
    if (!file.isFile() || file.isSymLink())
        return QStringLiteral("%1 is not a plain file").arg(executable);
    if (user.uid == 0)
        return QStringLiteral("a copy run by the superuser never replaces itself");
    struct stat program {};
    struct stat folder {};
    if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &program) != 0
        || ::stat(QFile::encodeName(file.absolutePath()).constData(), &folder) != 0)
        return QStringLiteral("cannot look at %1").arg(executable);
    if (program.st_uid != user.uid)
        return QStringLiteral("%1 belongs to another user").arg(executable);
    // The bits decide, not whether someone could override them: a copy marked read-only stays.
    if (!granted(program, user, S_IWOTH) || !granted(folder, user, S_IWOTH | S_IXOTH))
        return QStringLiteral("%1 or its folder is not writable").arg(executable);
    return std::nullopt;
}

bool canReplace(const QString& executable, const User& user)
{
    return !whyNotReplaceable(executable, user).has_value();
}

Installation::Installation(QString executable, QString previous, int previousLock)
    : executable_(std::move(executable)), previous_(std::move(previous)), previousLock_(previousLock)
{
}

Installation::~Installation()
{
    unlock();
}

void Installation::unlock()
{
    if (previousLock_ >= 0)
        ::close(previousLock_);
    previousLock_ = -1;
}

void Installation::keep()
{
    if (ended_)
        return;
    ended_ = true;
    if (FilePlacement::nameIsOurs(previousLock_, previous_))
        ::unlink(QFile::encodeName(previous_).constData());
    unlock();
}

std::expected<void, UpdateError> Installation::restore()
{
    if (ended_)
        return {};
    ended_ = true;
    // Only the file this installation kept goes back, never one put under its name since.
    if (!FilePlacement::nameIsOurs(previousLock_, previous_)) {
        unlock();
        return std::unexpected(
            UpdateError{QStringLiteral("cannot put the previous program back: %1 is no longer it").arg(previous_)});
    }
    const int result = ::rename(QFile::encodeName(previous_).constData(), QFile::encodeName(executable_).constData());
    const int error = errno;
    unlock();
    if (result != 0)
        return std::unexpected(UpdateError{
            QStringLiteral("cannot put the previous program back from %1: %2").arg(previous_, systemError(error))});
    FilePlacement::syncFolderOf(executable_);
    return {};
}

std::expected<std::unique_ptr<Installation>, UpdateError> install(const QString& executable, const QByteArray& program,
                                                                  const User& user)
{
    if (const auto why = whyNotReplaceable(executable, user))
        return std::unexpected(UpdateError{*why});
    const QFileInfo target(executable);
    const QString path = target.absoluteFilePath();
    // The old program's permission bits, and executable by its owner.
    struct stat old {};
    if (::stat(QFile::encodeName(path).constData(), &old) != 0)
        return std::unexpected(UpdateError{QStringLiteral("%1 cannot be read").arg(executable)});
    const mode_t mode = (old.st_mode & 0777) | S_IXUSR;
    // The new program goes into a hidden file beside the old one (locked while it is written,
    // so that another copy's clean-up leaves it alone), written through the descriptor that
    // created it, and takes the name only when complete.
    auto staged = FilePlacement::HiddenFile::kept(path, mode, QStringLiteral("update"));
    if (!staged)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write beside %1: %2").arg(executable, staged.error().reason())});
    if (auto written = staged->write(program); !written)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write the new program: %1").arg(written.error().reason())});
    auto previous = keepPrevious(path, target.fileName());
    if (!previous)
        return std::unexpected(previous.error());
    auto installation = std::make_unique<Installation>(path, previous->first, previous->second);
    if (auto placed = staged->placeOver(path, mode); !placed) {
        installation->keep(); // nothing was replaced: the kept name goes
        return std::unexpected(
            UpdateError{QStringLiteral("cannot put the new program in place: %1").arg(placed.error().reason())});
    }
    return installation;
}

QStringList removeLeftovers(const QString& executable)
{
    const QFileInfo target(executable);
    const QRegularExpression ours(QStringLiteral("^\\.%1\\.(update|previous)-[A-Za-z0-9]{6}$")
                                      .arg(QRegularExpression::escape(target.fileName())));
    QStringList removed;
    const QDir folder(target.absolutePath());
    const QStringList names = folder.entryList({QStringLiteral(".") + target.fileName() + QStringLiteral(".*")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        // A file of another user, a link, anything but a regular file (a pipe, a device), or
        // one an installation holds is not ours to remove.
        const int fd = lockFile(path, false);
        if (fd < 0)
            continue;
        struct stat info {};
        // Where the file system has neither nameless files nor links, an installation's file
        // shows empty a moment before its lock: an empty one made within the last minute may
        // be that moment, and is left to a later start.
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()
            && !(info.st_size == 0 && std::abs(std::time(nullptr) - info.st_mtime) < 60)
            && ::unlink(path.constData()) == 0)
            removed << name;
        ::close(fd);
    }
    return removed;
}

} // namespace vantrel::SelfInstall
