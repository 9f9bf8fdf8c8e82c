#include "platform/ProcessState.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace vantrel {

bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (command) state ...": the command may hold spaces and parentheses, so the state is
    // the letter after the last closing parenthesis.
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0 || end + 2 >= text.size())
        return false;
    const char state = text.at(end + 2);
    return state != 'Z' && state != 'X' && state != 'x';
}

namespace {

// Whether `fd` turns readable within `timeoutMs` (0: only now).
bool readable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, timeoutMs);
        if (result < 0 && errno == EINTR)
            continue;
        return result > 0;
    }
}

} // namespace

std::expected<ProcessHandle, QString> ProcessHandle::open(qint64 pid)
{
    if (pid <= 0)
        return std::unexpected(QStringLiteral("no process id"));
    // glibc 2.36 has no wrapper in the headers this builds with: the system call itself (its
    // descriptor is closed on exec).
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (fd < 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    return ProcessHandle(static_cast<int>(fd));
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ProcessHandle::hasEnded() const
{
    return readable(fd_, 0);
}

bool ProcessHandle::kill(std::chrono::milliseconds limit) const
{
    if (hasEnded())
        return true;
    ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0u);
    return readable(fd_, static_cast<int>(limit.count()));
}

} // namespace vantrel
