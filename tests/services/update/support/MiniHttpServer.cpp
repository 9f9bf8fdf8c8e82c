/*
 * Gathers each connection's bytes until the blank line that ends the request headers, then records
 * the path and writes the response scripted for it. All of this runs in socket signals, so a test
 * gets an answer only while its event loop turns. A connection is answered at most once.
 */
#include "services/update/support/MiniHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace vantrel::test {

MiniHttpServer::MiniHttpServer()
{
    if (!server_.listen(QHostAddress::LocalHost))
        qFatal("the test HTTP server cannot listen: %s", qPrintable(server_.errorString()));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // Bytes arriving after the answer fire readyRead again with the header end still
                // in the buffer; the property keeps the path from being recorded twice.
                if (end < 0 || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                QByteArray path = requestLine.value(1);
                // The query is cut off: "/feed?x=1" is recorded and looked up as "/feed".
                path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
                requested_.push_back(path);
                answer(socket, path);
            });
        }
    });
}

QUrl MiniHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void MiniHttpServer::answer(QTcpSocket* socket, const QByteArray& path)
{
    const auto found = responses_.find(path);
    const Response response = found != responses_.end() ? found->second : Response{404, {}};
    if (response.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nConnection: close\r\n";
    if (response.endless) {
        socket->write(head + "Content-Type: application/octet-stream\r\n\r\n");
        // The socket owns the timer, so the pump ends when the client's disconnect deletes the
        // socket.
        auto* pump = new QTimer(socket);
        connect(pump, &QTimer::timeout, socket, [socket] {
            // Tops up only below 1 MiB unsent, so a slow reader cannot make the buffer grow
            // without bound.
            if (socket->bytesToWrite() < 1 << 20)
                socket->write(QByteArray(64 * 1024, 'x'));
        });
        pump->start(1);
        return;
    }
    socket->write(head + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body);
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    });
}

} // namespace vantrel::test
