/*
 * Downloads a URL into memory on a thread of its own, within limits on size, silence and total
 * time. fetch() posts the request to the Worker, which collects the body and ends in one Result;
 * that result and the progress reports are posted back to the thread of the UpdateNetwork object.
 * Both callbacks are dropped once that object is gone, so a caller can't count on `done` being
 * called.
 */
#include "services/update/UpdateNetwork.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace vantrel {

class UpdateNetwork::Worker final : public QObject {
public:
    void fetch(const QUrl& url, const Limits& limits, std::function<void(Result)> deliver,
               std::function<void(qint64, qint64)> progress)
    {
        // Made here rather than in a constructor, because the manager must belong to the thread
        // that uses it and the Worker is constructed on another one.
        if (!manager_)
            manager_ = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // This limits silence between bytes only; a server that trickles on is ended by the
        // deadline below.
        request.setTransferTimeout(limits.stallMs);
        QNetworkReply* reply = manager_->get(request);
        auto body = std::make_shared<QByteArray>();
        auto failure = std::make_shared<QString>();
        // This text goes into error messages, so the query and any user name or password are left
        // out.
        const QString where = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);

        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        // The reason is stored before abort(), because abort() leads to the finished handler,
        // which reads it.
        connect(deadline, &QTimer::timeout, reply, [reply, failure, limits] {
            *failure = QStringLiteral("no complete answer within %1 s").arg(limits.totalMs / 1000.0);
            reply->abort();
        });
        deadline->start(limits.totalMs);

        auto tooLong = [reply, failure, limits] {
            *failure = QStringLiteral("the answer is longer than %1 bytes").arg(limits.maxBytes);
            reply->abort();
        };
        // Refuses early when the server announces its length; without that header, the count in
        // readyRead decides.
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLong, limits] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limits.maxBytes)
                tooLong();
        });
        connect(reply, &QIODevice::readyRead, reply, [reply, body, tooLong, limits] {
            // Checked before reading, so the body never outgrows the limit: with 1000 allowed and
            // 900 held, 100 more pass and 101 abort.
            if (body->size() + reply->bytesAvailable() > limits.maxBytes) {
                tooLong();
                return;
            }
            body->append(reply->readAll());
        });
        if (progress)
            connect(reply, &QNetworkReply::downloadProgress, reply, std::move(progress));
        connect(reply, &QNetworkReply::finished, reply,
                [reply, body, failure, where, limits, deliver = std::move(deliver)] {
                    reply->deleteLater();
                    // The order of the checks matters. Our own abort() also shows up as
                    // OperationCanceledError, so a stored reason must win, or it would be reported
                    // as a stall. Each path delivers once and returns, as `deliver` gives its
                    // callback away on the first call.
                    if (!failure->isEmpty()) {
                        deliver(std::unexpected(UpdateError{QStringLiteral("%1: %2").arg(where, *failure)}));
                        return;
                    }
                    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    // Status 0 means that no HTTP answer came, for instance on a refused
                    // connection; the network error below then explains it.
                    if (status != 0 && (status < 200 || status > 299)) {
                        deliver(
                            std::unexpected(UpdateError{QStringLiteral("%1: HTTP status %2").arg(where).arg(status)}));
                        return;
                    }
                    if (reply->error() != QNetworkReply::NoError) {
                        const bool stalled = reply->error() == QNetworkReply::OperationCanceledError;
                        deliver(std::unexpected(UpdateError{QStringLiteral("%1: %2").arg(
                            where, stalled ? QStringLiteral("the server stopped answering") : reply->errorString())}));
                        return;
                    }
                    // Takes bytes that arrived after the last readyRead, hence the second look at
                    // the limit.
                    body->append(reply->readAll());
                    if (body->size() > limits.maxBytes) {
                        deliver(std::unexpected(UpdateError{
                            QStringLiteral("%1: the answer is longer than %2 bytes").arg(where).arg(limits.maxBytes)}));
                        return;
                    }
                    deliver(std::move(*body));
                });
    }

private:
    QNetworkAccessManager* manager_ = nullptr;
};

UpdateNetwork::UpdateNetwork(QObject* parent) : QObject(parent) {}

UpdateNetwork::~UpdateNetwork()
{
    // Waiting keeps this object alive until the worker thread has ended, which is what lets that
    // thread test `self` and post to it. Destroying a QThread that still runs would also end the
    // program.
    if (thread_) {
        thread_->quit();
        thread_->wait();
    }
}

UpdateNetwork::Worker* UpdateNetwork::worker()
{
    // The thread starts with the first request: a build without a feed never makes one.
    if (!thread_) {
        thread_ = std::make_unique<QThread>();
        const std::string_view name = ThreadNames::updateNetwork.text();
        thread_->setObjectName(QString::fromLatin1(name.data(), qsizetype(name.size())));
        // No parent, since an object with one cannot be moved to another thread; the finished
        // signal deletes it instead.
        worker_ = new Worker;
        worker_->moveToThread(thread_.get());
        connect(thread_.get(), &QThread::started, worker_,
                [] { ThreadNames::nameCurrentThread(ThreadNames::updateNetwork); });
        connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
        thread_->start();
    }
    return worker_;
}

void UpdateNetwork::fetch(const QUrl& url, const Limits& limits, std::function<void(Result)> done,
                          std::function<void(qint64, qint64)> progress)
{
    QPointer<UpdateNetwork> self(this);
    Worker* target = worker();
    // Progress reaches this object's thread only while it lives, like the result.
    std::function<void(qint64, qint64)> relay;
    if (progress)
        relay = [self, progress = std::make_shared<std::function<void(qint64, qint64)>>(std::move(progress))](
                    qint64 received, qint64 total) {
            if (!self)
                return;
            // `self` is tested again when the posted call runs, because the object may have been
            // destroyed while it was queued. The shared pointer lets the many reports use one
            // callback without copying it.
            queueOnThreadOf(self.data(), [self, progress, received, total] {
                if (self)
                    (*progress)(received, total);
            });
        };
    queueOnThreadOf(
        target, [worker = target, url, limits, self, done = std::move(done), relay = std::move(relay)]() mutable {
            worker->fetch(
                url, limits,
                [self, done = std::move(done)](Result result) mutable {
                    if (!self)
                        return;
                    queueOnThreadOf(self.data(), [self, done = std::move(done), result = std::move(result)]() mutable {
                        if (self)
                            done(std::move(result));
                    });
                },
                std::move(relay));
        });
}

} // namespace vantrel

#include "moc_UpdateNetwork.cpp"
