#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <map>
#include <vector>

namespace vantrel::test {

// A small HTTP/1.1 server on 127.0.0.1 for the update tests, on the test's thread: each
// path gets a scripted answer (404 by default) and every requested path is recorded.
class MiniHttpServer final : public QObject {
public:
    struct Response {
        Response(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}
        // Never answers; the connection stays open until the client leaves.
        static Response silence()
        {
            Response response;
            response.silent = true;
            return response;
        }
        // After the headers, sends body bytes until the client hangs up.
        static Response endlessBody()
        {
            Response response;
            response.endless = true;
            return response;
        }

        int status;
        QByteArray body;
        bool silent = false;
        bool endless = false;
    };

    MiniHttpServer();

    QUrl url(const QString& path) const;
    void respond(const QByteArray& path, Response response) { responses_[path] = std::move(response); }
    const std::vector<QByteArray>& requestedPaths() const { return requested_; }

private:
    void answer(class QTcpSocket* socket, const QByteArray& path);

    QTcpServer server_;
    std::map<QByteArray, Response> responses_;
    std::vector<QByteArray> requested_;
};

} // namespace vantrel::test
