#include "platform/media/ExclusiveFile.h"

#include <QFile>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel::media {

std::expected<ExclusiveFile, MediaError> ExclusiveFile::create(const QString& path, int firstNumber)
{
    for (int number = std::max(firstNumber, 1); number <= maxAttempts; ++number) {
        auto file = createAt(numberedPath(path, number));
        if (file || file.error().code != AVERROR(EEXIST))
            return file;
    }
    return std::unexpected(MediaError::fromErrno(EEXIST, path));
}

namespace {

// Makes the file nameless, locks it and only then gives it its name, so that nobody ever sees
// the name without the lock. -1 with errno EEXIST when the name is taken; -1 with another
// errno when the file system (or a missing /proc) does not allow it.
int createLockedUnderName(const QByteArray& native)
{
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // A link never replaces a name and never follows one planted there.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native.constData(), AT_SYMLINK_FOLLOW) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

std::expected<ExclusiveFile, MediaError> ExclusiveFile::createAt(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // The lock marks the file as being written by this process while the descriptor is open:
    // another instance looking for files left behind skips it. It is taken before the name
    // appears, so no search meets the file unlocked.
    int fd = createLockedUnderName(native);
    if (fd < 0 && errno == EEXIST)
        return std::unexpected(MediaError::fromErrno(EEXIST, path));
    if (fd < 0) {
        // A file system without nameless files: the name shows a moment before the lock.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return std::unexpected(MediaError::fromErrno(errno, path));
        (void)::flock(fd, LOCK_EX | LOCK_NB);
    }
    return ExclusiveFile(fd, path);
}

QString ExclusiveFile::numberedPath(const QString& path, int number)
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

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<void, MediaError> ExclusiveFile::close()
{
    if (fd_ < 0)
        return {};
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(MediaError::fromErrno(errno, path_));
    return {};
}

std::expected<void, std::error_code> ExclusiveFile::remove()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (path_.isEmpty())
        return {};
    const QByteArray native = QFile::encodeName(path_);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    // Forget the name, so a later call can never remove a new file someone made under it.
    path_.clear();
    return {};
}

} // namespace vantrel::media
