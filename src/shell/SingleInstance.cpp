#include "shell/SingleInstance.h"

#include "platform/FilePlacement.h"
#include "platform/LocalRequest.h"
#include "platform/UserDefaults.h"
#include "platform/posix/FileDescriptor.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr QByteArrayView kRequest = "show-panel\n";
constexpr QByteArrayView kAnswer = "ok\n";
// A request longer than this is not one of ours: the connection is dropped.
constexpr qsizetype kLongestRequest = 64;
// The longest path a local socket can have (sun_path with its closing zero).
constexpr qsizetype kLongestSocketPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;

// "<folder>/vantrel-<hash of the configuration folder>".
QString baseFor(const QString& configFolder, const QString& folder)
{
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(configFolder), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("vantrel-") + QString::fromLatin1(hash));
}

// A folder that no other account may put a file or a socket of its own in.
bool nobodyElseWritesTo(const QString& folder)
{
    const QFileInfo info(folder);
    return QDir::isAbsolutePath(folder) && info.isDir() && !info.isSymLink()
           && !(info.permissions() & (QFile::WriteGroup | QFile::WriteOther));
}

// $XDG_RUNTIME_DIR when nobody else writes to it, else empty.
QString privateXdgRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return nobodyElseWritesTo(runtime) ? runtime : QString();
}

bool isOwnPrivateFolder(const QString& folder)
{
    return nobodyElseWritesTo(folder) && QFileInfo(folder).ownerId() == ::geteuid();
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString SingleInstance::configurationFolder()
{
    const QFileInfo folder(QFileInfo(UserDefaults::platformFilePath()).absolutePath());
    if (folder.exists())
        return folder.canonicalFilePath();
    // Not made yet (a first launch): the parent, usually ~/.config, resolves instead.
    const QFileInfo parent(folder.absolutePath());
    if (parent.exists())
        return QDir(parent.canonicalFilePath()).filePath(folder.fileName());
    return QDir::cleanPath(folder.absoluteFilePath());
}

SingleInstance::Place SingleInstance::placeFor(const QString& configFolder, const QString& runtimeFolder)
{
    const QString besideLock = baseFor(configFolder, configFolder);
    return {besideLock + QStringLiteral(".lock"), besideLock + QStringLiteral(".socket-path"),
            baseFor(configFolder, runtimeFolder) + QStringLiteral(".socket"), QString()};
}

SingleInstance::Place SingleInstance::placeHere(const QString& configFolder)
{
    // The lock lives in the configuration folder, which a first launch has not made yet.
    QDir().mkpath(configFolder);
    Place place = placeFor(configFolder, runtimeFolder(configFolder));
    // Versions before this one locked in $XDG_RUNTIME_DIR when they found it private, as
    // judged here, and in the configuration folder otherwise.
    if (const QString earlier = privateXdgRuntimeFolder(); !earlier.isEmpty()) {
        const QString earlierLock = baseFor(configFolder, earlier) + QStringLiteral(".lock");
        if (earlierLock != place.lockFile)
            place.earlierLockFile = earlierLock;
    }
    return place;
}

QString SingleInstance::runtimeFolder(const QString& configFolder)
{
    // A runtime folder others may write to is no place for the socket: another account could
    // put a socket of its own there first.
    if (const QString runtime = privateXdgRuntimeFolder(); !runtime.isEmpty() && isOwnPrivateFolder(runtime))
        return runtime;
    // Without one, a folder of this user's in the temporary folder: the configuration folder
    // can be too long a path for a socket.
    const QString fallback = QDir(QDir::tempPath()).filePath(QStringLiteral("vantrel-%1").arg(::geteuid()));
    (void)::mkdir(QFile::encodeName(fallback).constData(), 0700);
    if (isOwnPrivateFolder(fallback))
        return fallback;
    QDir().mkpath(configFolder);
    return configFolder;
}

std::expected<QString, QString> SingleInstance::readSocketRecord(const QString& path)
{
    // Opened without waiting for a writer (a FIFO), never through a link; only a small
    // regular file is read.
    FileDescriptor fd;
    do {
        fd = FileDescriptor(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd)
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, systemError(errno)));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, systemError(errno)));
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return std::unexpected(QStringLiteral("%1 is not a file of this user's").arg(path));
    // The path and its newline; a larger file is not a record.
    if (status.st_size > kLongestSocketPath + 1)
        return std::unexpected(QStringLiteral("%1 is too long").arg(path));
    QByteArray bytes(kLongestSocketPath + 2, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + size, std::size_t(bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, systemError(errno)));
        if (n == 0)
            break;
        size += n;
    }
    bytes.truncate(size);
    if (!bytes.endsWith('\n'))
        return std::unexpected(QStringLiteral("%1 holds no whole line").arg(path));
    bytes.chop(1);
    if (bytes.isEmpty() || !bytes.startsWith('/') || bytes.contains('\n') || bytes.contains('\0')
        || bytes.size() > kLongestSocketPath)
        return std::unexpected(QStringLiteral("%1 holds no socket path").arg(path));
    return QFile::decodeName(bytes);
}

std::expected<void, QString> SingleInstance::askForPanel(const QString& socket, std::chrono::milliseconds limit)
{
    const auto answer = sendLocalRequest(socket, kRequest, limit);
    if (!answer)
        return std::unexpected(answer.error());
    if (*answer != kAnswer)
        return std::unexpected(QStringLiteral("unexpected answer \"%1\" on %2")
                                   .arg(QString::fromUtf8(answer->left(kLongestRequest)).trimmed(), socket));
    return {};
}

SingleInstance::Claim SingleInstance::claim(const Place& place, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QString lastError;
    for (;;) {
        auto lock = InstanceLock::tryTake(place.lockFile);
        if (lock)
            return {Claim::Outcome::Running, std::move(*lock), {}};
        if (lock.error().kind == InstanceLockError::Kind::Unusable)
            return {Claim::Outcome::Unguarded, nullptr, lock.error().message};
        // The holder may run in another environment than this launch: its record says where
        // it listens.
        const auto socket = readSocketRecord(place.socketRecord);
        const auto asked = socket ? askForPanel(*socket, std::chrono::milliseconds(
                                                             std::clamp<qint64>(deadline.remainingTime(), 0, 5000)))
                                  : std::expected<void, QString>(std::unexpected(socket.error()));
        if (asked)
            return {Claim::Outcome::HandedOver, nullptr, {}};
        lastError = asked.error();
        if (deadline.hasExpired())
            return {Claim::Outcome::NoAnswer, nullptr, lastError};
        QThread::msleep(100);
    }
}

std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> SingleInstance::takeOver(
    const Place& place, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    auto taken = InstanceLock::take(place.lockFile, limit);
    // No file there, no copy that holds it: it is never made here.
    if (!taken || place.earlierLockFile.isEmpty() || !QFileInfo::exists(place.earlierLockFile))
        return taken;
    auto earlier = InstanceLock::take(place.earlierLockFile,
                                      std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    // A lock file this process cannot use was not held by a copy of this user's either.
    if (!earlier && earlier.error().kind == InstanceLockError::Kind::HeldElsewhere)
        return std::unexpected(earlier.error());
    return taken;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

std::expected<void, QString> SingleInstance::listen(const Place& place)
{
    const QString& socket = place.socket;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* connection = server_->nextPendingConnection()) {
                connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
                connect(connection, &QLocalSocket::readyRead, this, [this, connection = QPointer(connection)] {
                    if (!connection)
                        return;
                    if (!connection->canReadLine()) {
                        if (connection->bytesAvailable() > kLongestRequest)
                            connection->abort();
                        return;
                    }
                    const QByteArray line = connection->readLine(kLongestRequest + 1);
                    if (line != kRequest) {
                        connection->abort();
                        return;
                    }
                    emit panelRequested();
                    if (connection) {
                        connection->write(kAnswer.data(), kAnswer.size());
                        connection->disconnectFromServer();
                    }
                });
            }
        });
    }
    server_->close();
    // Only the lock holder gets here: a socket file already there was left by a copy that
    // ended without closing it.
    QLocalServer::removeServer(socket);
    if (!server_->listen(socket))
        return std::unexpected(QStringLiteral("cannot listen on %1: %2").arg(socket, server_->errorString()));
    if (auto written = FilePlacement::writeReplacing(place.socketRecord, QFile::encodeName(socket) + '\n', 0600);
        !written)
        return std::unexpected(QStringLiteral("cannot write %1").arg(written.error().message()));
    return {};
}

void SingleInstance::stopListening()
{
    if (server_)
        server_->close();
}

} // namespace vantrel

#include "moc_SingleInstance.cpp"
