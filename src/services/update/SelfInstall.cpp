#include "services/update/SelfInstall.h"

#include "platform/FilePlacement.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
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

QString previousName(const QString& folder, const QString& name)
{
    static const QLatin1String letters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += letters[QRandomGenerator::global()->bounded(int(letters.size()))];
    return folder + QStringLiteral("/.") + name + QStringLiteral(".previous-") + suffix;
}

// An open, locked descriptor of the regular file at `path`, without following a link; -1 when
// it cannot be had (`wait`: false gives up at once when another holds the lock).
int lockFile(const QByteArray& path, bool wait)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A copy of `source` under a new hidden name, for file systems without hard links.
std::expected<QString, UpdateError> copyPrevious(const QString& source, const QString& folder, const QString& name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return std::unexpected(UpdateError{QStringLiteral("cannot read %1: %2").arg(source, in.errorString())});
    QTemporaryFile out(folder + QStringLiteral("/.") + name + QStringLiteral(".previous-XXXXXX"));
    if (!out.open())
        return std::unexpected(
            UpdateError{QStringLiteral("cannot keep the present program: %1").arg(out.errorString())});
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return std::unexpected(
                UpdateError{QStringLiteral("cannot keep the present program: %1").arg(out.errorString())});
    }
    if (!out.flush() || ::fsync(out.handle()) != 0 || !out.setPermissions(in.permissions()))
        return std::unexpected(
            UpdateError{QStringLiteral("cannot keep the present program: %1").arg(out.errorString())});
    out.setAutoRemove(false);
    return out.fileName();
}

// Keeps the program at `path` under a hidden name beside it; the name and the locked descriptor.
std::expected<std::pair<QString, int>, UpdateError> keepPrevious(const QString& path, const QString& folder,
                                                                 const QString& name)
{
    const QByteArray source = QFile::encodeName(path);
    QString kept;
    for (int attempt = 0; attempt < 100 && kept.isEmpty(); ++attempt) {
        const QString candidate = previousName(folder, name);
        if (::link(source.constData(), QFile::encodeName(candidate).constData()) == 0) {
            kept = candidate;
        } else if (errno != EEXIST) {
            // No hard links here (many FUSE and network file systems): a copy does.
            auto copied = copyPrevious(path, folder, name);
            if (!copied)
                return std::unexpected(copied.error());
            kept = *copied;
        }
    }
    if (kept.isEmpty())
        return std::unexpected(UpdateError{QStringLiteral("cannot find a free name beside %1").arg(path)});
    const int lock = lockFile(QFile::encodeName(kept), true);
    if (lock < 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(kept).constData());
        return std::unexpected(
            UpdateError{QStringLiteral("cannot keep the present program: %1").arg(systemError(error))});
    }
    return std::pair{kept, lock};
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
    ::unlink(QFile::encodeName(previous_).constData());
    unlock();
}

std::expected<void, UpdateError> Installation::restore()
{
    if (ended_)
        return {};
    ended_ = true;
    const int result = ::rename(QFile::encodeName(previous_).constData(), QFile::encodeName(executable_).constData());
    const int error = errno;
    unlock();
    if (result != 0)
        return std::unexpected(UpdateError{
            QStringLiteral("cannot put the previous program back from %1: %2").arg(previous_, systemError(error))});
    syncFolder(QFileInfo(executable_).absolutePath());
    return {};
}

std::expected<std::unique_ptr<Installation>, UpdateError> install(const QString& executable, const QByteArray& program,
                                                                  const User& user)
{
    if (const auto why = whyNotReplaceable(executable, user))
        return std::unexpected(UpdateError{*why});
    const QFileInfo target(executable);
    const QString path = target.absoluteFilePath();
    const QString folder = target.absolutePath();
    // The old program's permission bits, and executable by its owner.
    struct stat old {};
    if (::stat(QFile::encodeName(path).constData(), &old) != 0)
        return std::unexpected(UpdateError{QStringLiteral("%1 cannot be read").arg(executable)});
    const mode_t mode = (old.st_mode & 0777) | S_IXUSR;
    // The new program goes into a hidden file beside the old one (locked while it is written,
    // so that another copy's clean-up leaves it alone), written through the descriptor that
    // created it, and takes the name only when complete.
    auto staged = FilePlacement::HiddenFile::beside(path, mode, QStringLiteral("update"));
    if (!staged)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write beside %1: %2").arg(executable, staged.error().reason())});
    if (auto written = staged->write(program); !written)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write the new program: %1").arg(written.error().reason())});
    auto previous = keepPrevious(path, folder, target.fileName());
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
        // A file of another user, a link, or one an installation holds is not ours to remove.
        const int fd = lockFile(path, false);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && ::unlink(path.constData()) == 0)
            removed << name;
        ::close(fd);
    }
    return removed;
}

} // namespace vantrel::SelfInstall
