#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel::test {

// A small HTTP/1.1 server on 127.0.0.1 (any free port) for tests of network code. It runs
// on a thread of its own, so it answers even while the test thread blocks. Each path gets a
// scripted answer (by default 404 with an empty body); every request is recorded. Every
// answer closes its connection. Request bodies are read by their Content-Length (a chunked
// request body is not understood).
class LocalHttpServer {
public:
    // One scripted answer, e.g. Response(500, "oops"), Response(204).delayedBy(5000),
    // Response().endlessBody(), Response::silence().
    struct Response {
        Response(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}
        // Never answers; the connection stays open until the client leaves.
        static Response silence()
        {
            Response response;
            response.silent = true;
            return response;
        }
        // Waits this long after the request before answering.
        Response delayedBy(int ms) const
        {
            Response response = *this;
            response.delayMs = ms;
            return response;
        }
        // After the headers, sends body bytes until the client hangs up.
        Response endlessBody() const
        {
            Response response = *this;
            response.endless = true;
            return response;
        }
        // One more header besides Content-Length and Connection.
        Response withHeader(const QByteArray& name, const QByteArray& value) const
        {
            Response response = *this;
            response.headers.append({name, value});
            return response;
        }

        int status;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool endless = false;
        bool silent = false;
    };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path;   // without the query
        QByteArray query;  // without the '?'
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The first header of that name (case-insensitive), or nothing.
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = {}) const;
    // An address on 127.0.0.1 where nothing listens: connecting to it is refused.
    static QUrl refusingUrl(const QString& path = {});

    // The answer to requests for `path` (the query is not part of the match).
    void respond(const QByteArray& path, Response response);

    std::vector<Request> requests() const;
    // Waits, processing the calling thread's events, until `count` requests have arrived in
    // full or `timeoutMs` passed; true when they arrived.
    bool waitForRequests(std::size_t count, int timeoutMs = 10000) const;
    // How many connections were closed by the client while the server was still answering
    // (an aborted endless, delayed or silent answer).
    int abandonedAnswers() const;

    // Used by the server's connections, on its thread.
    Response responseFor(const QByteArray& path) const;
    void recordRequest(Request request);
    void noteAbandonedAnswer();

private:
    mutable std::mutex mutex_;
    std::map<QByteArray, Response> responses_;
    std::vector<Request> requests_;
    int abandoned_ = 0;
    QThread thread_;
    QObject* worker_ = nullptr;
    quint16 port_ = 0;
};

} // namespace vantrel::test
