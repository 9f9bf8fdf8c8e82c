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

std::expected<ExclusiveFile, MediaError> ExclusiveFile::createAt(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(MediaError::fromErrno(errno, path));
    // Marks the file as being written by this process while the descriptor is open (another
    // instance looking for files left behind skips it); advisory, so a failure changes nothing.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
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
