#include "shell/SingleInstance.h"

#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime;
    QDir().mkpath(configFolder);
    return configFolder;
}

std::expected<void, QString> SingleInstance::handOver(const QString& socket, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QString lastError = QStringLiteral("no answer");
    const auto left = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    while (!deadline.hasExpired()) {
        QLocalSocket connection;
        connection.connectToServer(socket);
        if (!connection.waitForConnected(std::min(left(), 2000))) {
            lastError = connection.errorString();
            // The running copy may still be starting: its socket comes once it is up.
            QThread::msleep(100);
            continue;
        }
        connection.write(kRequest.data(), kRequest.size());
        if (!connection.waitForBytesWritten(left())) {
            lastError = connection.errorString();
            continue;
        }
        QByteArray answer;
        while (!answer.contains('\n') && connection.waitForReadyRead(left()))
            answer += connection.readAll();
        answer += connection.readAll();
        if (answer == kAnswer)
            return {};
        lastError = answer.isEmpty() ? connection.errorString()
                                     : QStringLiteral("unexpected answer \"%1\"")
                                           .arg(QString::fromUtf8(answer.left(kLongestRequest)).trimmed());
    }
    return std::unexpected(QStringLiteral("the running copy did not answer on %1 (%2)").arg(socket, lastError));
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

} // namespace vantrel
