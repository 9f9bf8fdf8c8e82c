/*
 * Runs a scripted HTTP server whose listener and sockets live on a separate thread, while the test
 * scripts answers and reads results from its own. A Connection gathers one request from its
 * socket, looks up the answer by path, has the request recorded, then sends the answer, perhaps
 * late, without end or not at all. The scripted answers, the recorded requests and the count of
 * abandoned answers are shared by both threads under one mutex. An answer has to be scripted
 * before its request has fully arrived, or the request gets a 404.
 */
#include "support/LocalHttpServer.h"

#include "core/BackgroundWork.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace vantrel::test {

namespace {

// Other codes get a placeholder phrase; clients go by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Reads one request from a socket's growing buffer.
class Connection final : public QObject {
public:
    // The socket is the parent, so deleting the socket deletes this object too, along with any
    // delayed answer still waiting on its timer.
    Connection(QTcpSocket* socket, LocalHttpServer& server) : QObject(socket), socket_(socket), server_(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            // Still set here means that the client left before the answer was finished; send()
            // clears it before closing an ordinary answer, so those are not counted.
            if (answering_)
                server_.noteAbandonedAnswer();
            answering_ = false;
            socket_->deleteLater();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { feedEndless(); });
    }

private:
    // Runs on each arrival of data, however the request was split up. Until the head or the body
    // is complete it returns and leaves the rest to the next call. Bytes after the first request
    // are drained and ignored, since a connection answers just one.
    void read()
    {
        buffer_ += socket_->readAll();
        if (done_)
            return;
        if (!request_) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            request_ = parseHead(buffer_.left(end));
            // Drops the head and its blank line, so that from here on the buffer starts at the
            // body and its size can be compared with the content length.
            buffer_.remove(0, end + 4);
        }
        // A missing or unreadable length counts as 0, so such a request is complete as soon as its
        // head is.
        const qsizetype length = request_->header("content-length").value_or("0").toLongLong();
        if (buffer_.size() < length)
            return;
        request_->body = buffer_.left(length);
        done_ = true;
        answer(*request_);
    }

    // For "GET /a?x=1 HTTP/1.1" the target is "/a?x=1", the path "/a" and the query "x=1".
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. A malformed first
    // line yields empty fields, as value() returns an empty array past the end.
    static LocalHttpServer::Request parseHead(const QByteArray& head)
    {
        LocalHttpServer::Request request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype mark = request.target.indexOf('?');
        request.path = mark < 0 ? request.target : request.target.left(mark);
        request.query = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return request;
    }

    void answer(const LocalHttpServer::Request& request)
    {
        // Looked up before the request is recorded: a test that sees the request and then changes
        // the script no longer affects this answer.
        const LocalHttpServer::Response response = server_.responseFor(request.path);
        server_.recordRequest(request);
        answering_ = true;
        // `answering_` stays set, so the client's leaving counts as an abandoned answer.
        if (response.silent)
            return;
        QTimer::singleShot(response.delayMs, this, [this, response] { send(response); });
    }

    void send(const LocalHttpServer::Response& response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                          + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // Without a length, the client has to take the body as lasting until the connection
        // closes. A body scripted together with `endless` is not sent.
        if (!response.endless)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "\r\n";
        socket_->write(head);
        if (response.endless) {
            endless_ = true;
            feedEndless();
            return;
        }
        socket_->write(response.body);
        answering_ = false;
        // Qt closes the socket only after the bytes still queued have been written.
        socket_->disconnectFromHost();
    }

    // Tops the socket's queue up to at least 256 KiB, and runs again whenever some of it has gone
    // out. With nothing queued it adds four chunks, with 200000 bytes left just one. The bound
    // keeps a slow client from making the queue grow without limit. Ordinary answers also trigger
    // bytesWritten, hence the test of `endless_`.
    void feedEndless()
    {
        if (!endless_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        static const QByteArray chunk(64 * 1024, 'x');
        while (socket_->bytesToWrite() < 4 * chunk.size())
            socket_->write(chunk);
    }

    QTcpSocket* socket_;
    LocalHttpServer& server_;
    QByteArray buffer_;
    std::optional<LocalHttpServer::Request> request_;
    bool done_ = false;
    bool answering_ = false;
    bool endless_ = false;
};

} // namespace

std::optional<QByteArray> LocalHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The listener has no parent, as Qt cannot move a child object to another thread. Listening then
// starts on the new thread, and the blocking call makes sure that `port_` is set and connections
// are accepted before the constructor returns.
LocalHttpServer::LocalHttpServer()
{
    thread_.setObjectName(QStringLiteral("test-http"));
    thread_.start();
    auto* listener = new QTcpServer;
    listener->moveToThread(&thread_);
    worker_ = listener;
    // The call and the wait for it pass through Qt's own locks, which ThreadSanitizer cannot
    // see: the hand-overs both ways are told to it (nothing outside a ThreadSanitizer build).
    vantrel::detail::handOverPostedEvents(listener);
    {
        // Qt's inline code writes the call it posts after the hand-over above.
        vantrel::detail::LookAway qtsOwnCall;
        QMetaObject::invokeMethod(
            listener,
            [this, listener] {
                QObject::connect(listener, &QTcpServer::newConnection, listener, [this, listener] {
                    // One signal can stand for several waiting connections, so the queue is
                    // emptied each time.
                    while (QTcpSocket* socket = listener->nextPendingConnection())
                        new Connection(socket, *this);
                });
                // Port 0 lets the system choose a free one. If listening fails, `port_` stays 0,
                // which the constructor checks after the call.
                if (listener->listen(QHostAddress::LocalHost, 0))
                    port_ = listener->serverPort();
                vantrel::detail::handOver(this);
            },
            Qt::BlockingQueuedConnection);
    }
    vantrel::detail::takeOver(this);
    if (port_ == 0)
        qFatal("LocalHttpServer: cannot listen on 127.0.0.1");
}

LocalHttpServer::~LocalHttpServer()
{
    QObject* listener = worker_;
    // Has to run on the server's thread, because it quits whichever thread it is on. Deleting the
    // listener also deletes the sockets it still owns, and their Connections with them.
    vantrel::queueOnThreadOf(listener, [listener] {
        listener->deleteLater();
        QThread::currentThread()->quit();
    });
    // Connections use this object's mutex and lists, so the thread must have ended before the
    // members are destroyed.
    thread_.wait();
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

QUrl LocalHttpServer::refusingUrl(const QString& path)
{
    // A port that was just free: bind it, note it, let it go.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("LocalHttpServer: cannot find a free port");
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

// Replaces an earlier answer for the same path. The answer stays in force for later requests too;
// it is not used up.
void LocalHttpServer::respond(const QByteArray& path, Response response)
{
    std::lock_guard lock(mutex_);
    responses_[path] = std::move(response);
}

// Returns a copy, which the caller can go through while the server thread adds more.
std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts from the server's start, as the list is never emptied: to wait for a second request, pass
// 2. The mutex is held only while the list is copied, so the server can record between two checks.
bool LocalHttpServer::waitForRequests(std::size_t count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return requests().size() >= count; }, timeoutMs);
}

int LocalHttpServer::abandonedAnswers() const
{
    std::lock_guard lock(mutex_);
    return abandoned_;
}

LocalHttpServer::Response LocalHttpServer::responseFor(const QByteArray& path) const
{
    std::lock_guard lock(mutex_);
    const auto found = responses_.find(path);
    return found != responses_.end() ? found->second : Response(404);
}

void LocalHttpServer::recordRequest(Request request)
{
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

void LocalHttpServer::noteAbandonedAnswer()
{
    std::lock_guard lock(mutex_);
    ++abandoned_;
}

} // namespace vantrel::test
