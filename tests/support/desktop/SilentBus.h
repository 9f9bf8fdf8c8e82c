#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vantrel::test {

// A bus that takes connections and never answers them (a hung bus daemon), until hangUp().
class SilentBus {
public:
    SilentBus()
    {
        const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("bus")));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(),
                    std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd_, 8) != 0)
            hangUp();
        address_ = QStringLiteral("unix:path=") + QFile::decodeName(path);
    }
    ~SilentBus() { hangUp(); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool isListening() const { return fd_ >= 0; }
    // Whether a client has connected and waits to be taken.
    bool hasCaller() const
    {
        pollfd waiting{fd_, POLLIN, 0};
        return fd_ >= 0 && ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
    }
    QString address() const { return address_; }
    // Closes the socket: the connections it held are cut.
    void hangUp()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    QTemporaryDir folder_;
    QString address_;
    int fd_ = -1;
};

} // namespace vantrel::test
