#pragma once

#include "services/update/UpdateFeed.h"

#include <QObject>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>

class QThread;

namespace vantrel {

// Fetches the update feed and downloads on a thread of its own ("vt-update") with its own
// network access manager, so that no request runs on the main thread. Each fetch is limited
// in size and time: a body longer than its limit, a server that stays silent longer than the
// stall limit, or a transfer that outlasts the total limit fails and keeps nothing.
class UpdateNetwork final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBytes = 0;
        int totalMs = 60000; // the whole transfer
        int stallMs = 20000; // no data for this long
    };
    using Result = std::expected<QByteArray, UpdateError>;

    explicit UpdateNetwork(QObject* parent = nullptr);
    ~UpdateNetwork() override;

    // Fetches `url` within `limits`; `done` runs on this object's thread, and so does
    // `progress` (bytes received, bytes expected or -1) while the body arrives. A redirect to a
    // less safe address (HTTPS to HTTP) is refused.
    void fetch(const QUrl& url, const Limits& limits, std::function<void(Result)> done,
               std::function<void(qint64 received, qint64 total)> progress = {});

private:
    class Worker;
    Worker* worker();

    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr;
};

} // namespace vantrel
