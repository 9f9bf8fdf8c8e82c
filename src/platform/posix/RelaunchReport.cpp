#include "platform/RelaunchReport.h"

#include "platform/FilePlacement.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <string>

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

namespace {

std::expected<void, QString> createReport(const QString& path)
{
    // Made exclusively, never through a link planted under the name.
    const auto created = FilePlacement::createExclusive(path, 0600);
    if (!created)
        return std::unexpected(QStringLiteral("cannot create %1").arg(created.error().message()));
    const int fd = *created;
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

} // namespace

std::expected<void, QString> reportStarted(const QString& path)
{
    return createReport(path);
}

QString readyPath(const QString& path)
{
    return path + QStringLiteral(".ready");
}

std::expected<void, QString> reportReady(const QString& path)
{
    return createReport(readyPath(path));
}

} // namespace vantrel::RelaunchReport
