#include "platform/RelaunchReport.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel::RelaunchReport {

std::optional<QString> takeFromEnvironment(QString* ignored)
{
    const QString value = qEnvironmentVariable(environmentVariable);
    ::unsetenv(environmentVariable);
    if (value.isEmpty())
        return std::nullopt;
    if (!QDir::isAbsolutePath(value)) {
        if (ignored)
            *ignored = value;
        return std::nullopt;
    }
    return value;
}

std::expected<void, QString> reportStarted(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return std::unexpected(
            QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    const std::string text = std::to_string(::getpid()) + '\n';
    // The file's existence is the report; the process id is a help for whoever reads it, so
    // a failed write (a full disk) leaves the report standing.
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

} // namespace vantrel::RelaunchReport
