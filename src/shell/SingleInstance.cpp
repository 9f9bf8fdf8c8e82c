#include "shell/SingleInstance.h"

#include "platform/LocalRequest.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace vantrel {

namespace {

constexpr QByteArrayView kRequest = "show-panel\n";
constexpr QByteArrayView kAnswer = "ok\n";
// A request longer than this is not one of ours: the connection is dropped.
constexpr qsizetype kLongestRequest = 64;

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
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(configFolder), QCryptographicHash::Sha256).toHex().left(16);
    const QString base = QDir(runtimeFolder).filePath(QStringLiteral("vantrel-") + QString::fromLatin1(hash));
    return {base + QStringLiteral(".lock"), base + QStringLiteral(".socket")};
}

QString SingleInstance::runtimeFolder(const QString& configFolder)
{
    // A runtime folder others may write to is no place for the lock: another account could
    // put a file or a socket of its own there first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo info(runtime);
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && info.isDir() && !info.isSymLink()
        && !(info.permissions() & (QFile::WriteGroup | QFile::WriteOther)))
        return runtime;
    QDir().mkpath(configFolder);
    return configFolder;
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
        const auto asked = askForPanel(
            place.socket, std::chrono::milliseconds(std::clamp<qint64>(deadline.remainingTime(), 0, 5000)));
        if (asked)
            return {Claim::Outcome::HandedOver, nullptr, {}};
        lastError = asked.error();
        if (deadline.hasExpired())
            return {Claim::Outcome::NoAnswer, nullptr, lastError};
        QThread::msleep(100);
    }
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

std::expected<void, QString> SingleInstance::listen(const QString& socket)
{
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
    return {};
}

void SingleInstance::stopListening()
{
    if (server_)
        server_->close();
}

} // namespace vantrel

#include "moc_SingleInstance.cpp"
