#include "platform/RegularFile.h"

#include "platform/posix/FileDescriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

QString FileReadError::message() const
{
    switch (kind) {
    case Kind::notRegular:
        return QStringLiteral("not a regular file");
    case Kind::tooLarge:
        return QStringLiteral("larger than %1 bytes").arg(maxBytes);
    case Kind::missing:
    case Kind::unopened:
    case Kind::readFailed:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(code));
}

namespace RegularFile {

std::expected<QByteArray, FileReadError> read(const QString& path, qint64 maxBytes, Links links)
{
    using Kind = FileReadError::Kind;
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    FileDescriptor fd;
    do {
        fd = FileDescriptor(::open(native.constData(), flags));
    } while (!fd && errno == EINTR);
    if (!fd)
        return std::unexpected(
            FileReadError{errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::unopened, errno});

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(FileReadError{Kind::readFailed, errno});
    // A folder opens for reading on Linux, but it is no file to read: as an open that failed.
    if (S_ISDIR(info.st_mode))
        return std::unexpected(FileReadError{Kind::unopened, EISDIR});
    if (!S_ISREG(info.st_mode))
        return std::unexpected(FileReadError{Kind::notRegular});
    if (info.st_size > maxBytes)
        return std::unexpected(FileReadError{Kind::tooLarge, 0, maxBytes});

    // Room for the size it has now and one byte more, so that the end shows at once; a file
    // that grows gets more room, up to one byte past the bound, which tells that it grew too large.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (size > maxBytes)
                return std::unexpected(FileReadError{Kind::tooLarge, 0, maxBytes});
            bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(size) * 2)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + size, std::size_t(bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(FileReadError{Kind::readFailed, errno});
        if (n == 0)
            break;
        size += n;
    }
    bytes.truncate(size);
    return bytes;
}

} // namespace RegularFile

} // namespace vantrel
