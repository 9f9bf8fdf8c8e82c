#include "platform/SessionBus.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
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

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vantrel::SessionBus {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const addressVariable = "DBUS_SESSION_BUS_ADDRESS";
// What the process's bus address becomes when its bus is set aside: a transport libdbus does
// not know, so every connection fails at once.
const char* const noBus = "vantrel-set-aside:";

// The address the session gave, where this process set it aside; the programs it starts get
// it back. Written at launch only, before any other thread runs.
std::optional<QString>& setAsideAddress()
{
    static std::optional<QString> address;
    return address;
}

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

std::optional<Entry> parseEntry(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    Entry entry{text.left(colon), {}};
    for (const QString& pair : text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return std::nullopt;
        entry.values.insert(pair.left(equals), QByteArray::fromPercentEncoding(pair.mid(equals + 1).toLatin1()));
    }
    return entry;
}

// What connecting to one entry came to: a connected socket, nothing (the entry cannot be
// reached: the next one is tried), or the deadline, still waiting for the bus to take it.
struct Connection {
    FileDescriptor socket;
    bool timedOut = false;
};

Connection timedOut()
{
    return {FileDescriptor(), true};
}

Connection connectToUnix(const Entry& entry, Clock::time_point deadline)
{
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
    for (;;) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            return {};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), length) == 0)
            return {std::move(fd), false};
        if (errno != EAGAIN)
            return {};
        // The bus's queue of connections waiting to be taken is full: a busy bus, which may
        // take one in a moment (a client of libdbus waits there for good).
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return timedOut();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, 20ms));
    }
}

std::function<void()>& beforeLookup()
{
    static std::function<void()> hook;
    return hook;
}

using Addresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// A name lookup, which getaddrinfo() cannot bound, on a pool of its own: one that outlasts its
// caller's deadline is given up (BackgroundPool::giveUp()), finishes alone and frees what it
// found itself, and the end of main() knows that it may still be under way.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    addrinfo* found = nullptr;
};

// The addresses of `host`, or none; `late` tells a lookup that did not end by `deadline`.
Addresses resolve(const QByteArray& host, const QByteArray& port, Clock::time_point deadline, bool& late)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    // A numeric host needs no lookup.
    if (const int error = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); error != EAI_NONAME)
        return Addresses(error == 0 ? found : nullptr, &::freeaddrinfo);
    auto lookup = std::make_shared<Lookup>();
    auto pool = std::make_unique<BackgroundPool>(ThreadNames::lookup, 1);
    pool->run([lookup, host, port, hook = beforeLookup()] {
        if (hook)
            hook();
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
            found = nullptr;
        const std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (found)
                ::freeaddrinfo(found);
            return;
        }
        lookup->found = found;
        lookup->done = true;
        lookup->finished.notify_one();
    });
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
        lookup->abandoned = true;
        lock.unlock();
        BackgroundPool::giveUp(std::move(pool));
        late = true;
        return Addresses(nullptr, &::freeaddrinfo);
    }
    // The pool goes with this call, once its thread has left the ended lookup.
    return Addresses(std::exchange(lookup->found, nullptr), &::freeaddrinfo);
}

Connection connectToTcp(const Entry& entry, Clock::time_point deadline)
{
    const QByteArray host = entry.values.value(QStringLiteral("host"), "localhost");
    const QByteArray port = entry.values.value(QStringLiteral("port"));
    if (port.isEmpty())
        return {};
    bool late = false;
    const Addresses found = resolve(host, port, deadline, late);
    if (late)
        return timedOut();
    // Each address of the host in turn, until one takes the connection.
    for (const addrinfo* at = found.get(); at; at = at->ai_next) {
        FileDescriptor fd(::socket(at->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            continue;
        if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0)
            return {std::move(fd), false};
        if (errno != EINPROGRESS)
            continue;
        if (!waitFor(fd.get(), POLLOUT, deadline))
            return timedOut();
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return {std::move(fd), false};
    }
    return {};
}

Connection connectTo(const Entry& entry, Clock::time_point deadline)
{
    if (entry.transport == QLatin1String("unix"))
        return connectToUnix(entry, deadline);
    if (entry.transport == QLatin1String("tcp"))
        return connectToTcp(entry, deadline);
    return {};
}

// Asks the bus on `socket` to authenticate and waits for its first words until `deadline`.
Answer askToAuthenticate(const FileDescriptor& socket, Clock::time_point deadline)
{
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

} // namespace

Answer probe(const QString& address, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // As a D-Bus client does: the entries of the list in turn, until one takes the connection;
    // that bus's answer, or its silence, decides.
    for (const QString& text : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const std::optional<Entry> entry = parseEntry(text);
        if (!entry)
            continue;
        const Connection connection = connectTo(*entry, deadline);
        if (connection.timedOut)
            return Answer::silent;
        if (connection.socket)
            return askToAuthenticate(connection.socket, deadline);
    }
    return Answer::unreached;
}

std::optional<QString> setAsideIfSilent(std::chrono::milliseconds limit)
{
    setAsideAddress().reset();
    const QString address = qEnvironmentVariable(addressVariable);
    if (address.isEmpty() || probe(address, limit) != Answer::silent)
        return std::nullopt;
    qputenv(addressVariable, noBus);
    setAsideAddress() = address;
    return address;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (const std::optional<QString>& address = setAsideAddress())
        environment.insert(QString::fromLatin1(addressVariable), *address);
    return environment;
}

void setBeforeLookupForTesting(std::function<void()> hook)
{
    beforeLookup() = std::move(hook);
}

} // namespace vantrel::SessionBus
