#include "platform/SessionBus.h"

#include "platform/posix/FileDescriptor.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vantrel::SessionBus {
namespace {

using Clock = std::chrono::steady_clock;

const char* const addressVariable = "DBUS_SESSION_BUS_ADDRESS";
// What the process's bus address becomes when its bus is set aside: a transport libdbus does
// not know, so every connection fails at once.
const char* const noBus = "vantrel-set-aside:";

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true; // the read or write that follows says what is wrong
    }
}

// The key-value pairs of one entry of a D-Bus address list, unescaped ("%2f" and the like).
struct Entry {
    QString transport;
    QMap<QString, QByteArray> values;
};

std::optional<Entry> firstEntry(const QString& address)
{
    const QString first = address.section(QLatin1Char(';'), 0, 0);
    const qsizetype colon = first.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    Entry entry{first.left(colon), {}};
    for (const QString& pair : first.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return std::nullopt;
        entry.values.insert(pair.left(equals), QByteArray::fromPercentEncoding(pair.mid(equals + 1).toLatin1()));
    }
    return entry;
}

// A socket connecting (or connected) to the bus of `entry`, or none where none can be had;
// `full` tells a local bus whose queue of connections waiting to be taken is full.
FileDescriptor connectTo(const Entry& entry, bool& full)
{
    if (entry.transport == QLatin1String("unix")) {
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        QByteArray path;
        bool abstract = false;
        if (entry.values.contains(QStringLiteral("path"))) {
            path = entry.values.value(QStringLiteral("path"));
        } else if (entry.values.contains(QStringLiteral("abstract"))) {
            path = entry.values.value(QStringLiteral("abstract"));
            abstract = true;
        } else if (entry.values.value(QStringLiteral("runtime")) == "yes") {
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            if (runtime.isEmpty())
                return {};
            path = runtime + "/bus";
        } else {
            return {};
        }
        const std::size_t offset = abstract ? 1 : 0;
        if (path.isEmpty() || std::size_t(path.size()) + offset >= sizeof where.sun_path)
            return {};
        std::memcpy(where.sun_path + offset, path.constData(), std::size_t(path.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(path.size())
                                           + (abstract ? 0 : 1));
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            return {};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), length) != 0) {
            full = errno == EAGAIN;
            return {};
        }
        return fd;
    }
    if (entry.transport == QLatin1String("tcp")) {
        const QByteArray host = entry.values.value(QStringLiteral("host"), "localhost");
        const QByteArray port = entry.values.value(QStringLiteral("port"));
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (port.isEmpty() || ::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
            return {};
        FileDescriptor fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const bool started = fd
                             && (::connect(fd.get(), found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS);
        ::freeaddrinfo(found);
        if (!started)
            return {};
        return fd;
    }
    return {};
}

} // namespace

Answer probe(const QString& address, std::chrono::milliseconds limit)
{
    const std::optional<Entry> entry = firstEntry(address);
    if (!entry)
        return Answer::unreached;
    bool full = false;
    const FileDescriptor socket = connectTo(*entry, full);
    if (!socket)
        return full ? Answer::silent : Answer::unreached;
    const Clock::time_point deadline = Clock::now() + limit;

    // The first words of every D-Bus client: a zero byte, then an authentication request. Any
    // line back (OK, REJECTED, an error) is an answer; the bus is then left at once.
    const QByteArray uid = QByteArray::number(::getuid()).toHex();
    const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    qsizetype sent = 0;
    while (sent < hello.size()) {
        if (!waitFor(socket.get(), POLLOUT, deadline))
            return Answer::silent;
        const ssize_t n = ::send(socket.get(), hello.constData() + sent, std::size_t(hello.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return Answer::unreached;
        sent += n;
    }
    for (;;) {
        if (!waitFor(socket.get(), POLLIN, deadline))
            return Answer::silent;
        char byte = 0;
        const ssize_t n = ::recv(socket.get(), &byte, 1, 0);
        if (n == 1)
            return Answer::answers;
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return Answer::unreached; // hung up
    }
}

std::optional<QString> setAsideIfSilent(std::chrono::milliseconds limit)
{
    const QString address = qEnvironmentVariable(addressVariable);
    if (address.isEmpty() || probe(address, limit) != Answer::silent)
        return std::nullopt;
    qputenv(addressVariable, noBus);
    return address;
}

} // namespace vantrel::SessionBus
