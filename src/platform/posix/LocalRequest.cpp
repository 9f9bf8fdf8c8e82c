/*
 * Sends one request over a Unix stream socket and returns what the peer writes until it closes the
 * connection. The socket does not block: connecting, sending and receiving each go on until the
 * kernel would make them wait, then wait in poll() against one deadline that they share. Before
 * the first byte goes out, the peer's user is compared with this process's. Failures come back as
 * text built from errno, which the waiting helper sets too.
 */
#include "platform/LocalRequest.h"

#include "platform/posix/FileDescriptor.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Answers here are a line or two; more is not an answer to our request.
constexpr qsizetype kLongestAnswer = 4096;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Waits until `fd` is ready for `events`; false with errno ETIMEDOUT at the deadline.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    // The time left is worked out anew on each turn, so a signal that interrupts poll() does not
    // lengthen the wait.
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        // An error or a hang-up on the socket also counts as ready; the caller's next call on it
        // brings out which.
        if (ready > 0)
            return true;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

} // namespace

std::expected<QByteArray, QString> sendLocalRequest(const QString& socketPath, QByteArrayView request,
                                                    std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, since a terminating zero must fit: with the 108 bytes Linux has
    // here, the longest path is 107. The zeroed address supplies that byte.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return std::unexpected(QStringLiteral("the socket path %1 is too long").arg(socketPath));
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));

    // Closed when the request ends, whichever way.
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return std::unexpected(QStringLiteral("no socket: %1").arg(systemError(errno)));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR)
            return std::unexpected(QStringLiteral("cannot connect to %1: %2").arg(socketPath, systemError(errno)));
        // Holds the connection's own result. It stays 0 when the wait or getsockopt() itself
        // fails, and the message then takes errno instead.
        int error = 0;
        socklen_t length = sizeof(error);
        if (!waitFor(socket.get(), POLLOUT, deadline)
            || ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return std::unexpected(
                QStringLiteral("cannot connect to %1: %2").arg(socketPath, systemError(error ? error : errno)));
    }
    // The request goes only to a process of this user's: anyone may have made the socket.
    ucred peer{};
    socklen_t peerLength = sizeof(peer);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0)
        return std::unexpected(QStringLiteral("cannot tell who listens on %1: %2").arg(socketPath, systemError(errno)));
    if (peer.uid != ::geteuid())
        return std::unexpected(
            QStringLiteral("%1 belongs to another user's process (user %2)").arg(socketPath).arg(peer.uid));

    qsizetype sent = 0;
    while (sent < request.size()) {
        // The kernel may take only part: of 10 bytes it may accept 4, and the next turn offers the
        // other 6. With MSG_NOSIGNAL a peer that has gone shows as EPIPE instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(socket.get(), request.data() + sent, std::size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // When the wait runs out, errno is ETIMEDOUT by now, so the message below names the
        // timeout and not EAGAIN.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket.get(), POLLOUT, deadline))
            continue;
        return std::unexpected(QStringLiteral("cannot send to %1: %2").arg(socketPath, systemError(errno)));
    }

    QByteArray answer;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (n > 0) {
            answer.append(buffer, n);
            // Exactly 4096 bytes still pass. Checking after each piece of at most 256 bytes bounds
            // the memory a talkative peer can take up.
            if (answer.size() > kLongestAnswer)
                return std::unexpected(QStringLiteral("the answer from %1 is too long").arg(socketPath));
            continue;
        }
        // The peer closed its side, which is the only mark of a complete answer; one of no bytes
        // counts as success.
        if (n == 0)
            return answer;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket.get(), POLLIN, deadline))
            continue;
        return std::unexpected(QStringLiteral("no answer from %1: %2").arg(socketPath, systemError(errno)));
    }
}

} // namespace vantrel
