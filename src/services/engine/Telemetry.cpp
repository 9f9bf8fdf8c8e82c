/*
 * Posts usage events over HTTP from a thread of their own, one request per batch. Telemetry fixes
 * the ids for the run and queues each batch to TelemetrySender, which applies the gates, adds the
 * common parameters, encodes and posts. The outcome travels back through the context's ended
 * callback, which queues it to Telemetry's thread, where it becomes sendEnded. The sender is built
 * on the creating thread, moved before its thread starts, and from then on reached only through
 * queued calls, so its state needs no lock.
 */
#include "services/engine/Telemetry.h"

#include "app/AppPreferences.h"
#include "platform/CrashRecord.h"
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "platform/UserDefaults.h"
#include "services/engine/BundleInfo.h"
#include "services/engine/ServicesLog.h"
#include "services/engine/ServicesLogLines.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace vantrel {

using namespace std::chrono;

// Lives on the telemetry thread with its network access manager; every member runs there.
class TelemetrySender final : public QObject {
public:
    // Handed over by value, so the sender reads none of Telemetry's members from its own thread.
    // The functions in it are called on the sender's thread.
    struct Context {
        std::optional<TelemetryConfig> config;
        Telemetry::WallClock now;
        std::function<bool()> isEnabled;
        milliseconds transferLimit;
        QString appVersion;
        QString clientID;
        QString sessionID;
        system_clock::time_point start;
        std::function<void(Telemetry::Outcome, int)> ended;
    };

    explicit TelemetrySender(Context context)
        : context_(std::move(context)), lastEventDate_(context_.start), network_(new QNetworkAccessManager(this))
    {
    }

    ~TelemetrySender() override
    {
        // Requests in flight end here without reporting to a half-destroyed sender.
        for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
            // abort() emits finished() before it returns, so the disconnect has to come first or
            // finish() would still run.
            reply->disconnect(this);
            reply->abort();
        }
    }

    void send(const std::vector<TelemetryEvent>& events)
    {
        const int count = static_cast<int>(events.size());
        // The order of the gates decides the outcome: without a configuration the opt-in is not
        // even asked. The opt-in is read here and not when the event was logged, so a change made
        // in between counts. A batch stopped at a gate leaves lastEventDate_ alone, and the next
        // engagement time covers that span too.
        if (!context_.config)
            return context_.ended(Telemetry::Outcome::notConfigured, count);
        if (!context_.isEnabled())
            return context_.ended(Telemetry::Outcome::optedOut, count);
        if (events.empty())
            return context_.ended(Telemetry::Outcome::noEvents, count);

        const system_clock::time_point now = context_.now();
        // Worked out once and before lastEventDate_ moves, so the events of one batch share the
        // same engagement time.
        const TelemetryParams common = commonParams(now);
        TelemetryPayload payload{context_.clientID, {}, now};
        for (const TelemetryEvent& event : events) {
            TelemetryParams merged = event.params;
            merged.insert(common.begin(), common.end()); // the event's own values win
            // Launch events and the common parameters have not been through log(), so the cleaning
            // is done here for the merged set as well.
            payload.events.push_back(
                {TelemetryEvent::sanitizedName(event.name), TelemetryEvent::sanitizedParams(merged)});
        }
        // Moved before encoding, so a batch that then fails still starts a new engagement
        // interval.
        lastEventDate_ = now;

        const auto body = payload.encoded();
        if (!body) {
            qCWarning(lcTelemetry).noquote()
                << QString::fromUtf8(ServicesLogLines::payloadNotEncoded).arg(body.error().description);
            return context_.ended(Telemetry::Outcome::encodingFailed, count);
        }
        request(*body, count);
    }

private:
    static constexpr qsizetype keptAnswerBytes = 64 * 1024;
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;

    TelemetryParams commonParams(system_clock::time_point now) const
    {
        // The wall clock can be set back, so this may be negative. For example, 1,500 µs gives
        // (1,500 + 500) / 1,000 = 2 ms, -1,500 µs gives -2 and is raised to 1, and three hours are
        // cut to 1,800,000 ms.
        const auto elapsed = duration_cast<microseconds>(now - lastEventDate_).count();
        // Milliseconds rounded half away from zero, then kept within 1 ms and 30 minutes.
        const qint64 ms = elapsed >= 0 ? (elapsed + 500) / 1000 : -((-elapsed + 500) / 1000);
        return {{QStringLiteral("session_id"), context_.sessionID},
                {QStringLiteral("engagement_time_msec"), std::clamp<qint64>(ms, 1, 1'800'000)},
                {QStringLiteral("app_version"), context_.appVersion},
                {QStringLiteral("os_version"), Telemetry::osVersion()},
                {QStringLiteral("cpu_arch"), SystemInfo::buildArchitecture()}};
    }

    // The state of one request, shared by the reply's callbacks. A cutShort that is not empty
    // marks the abort as the sender's own, and finish() then reports that reason instead of Qt's
    // error text.
    struct Exchange {
        int eventCount = 0;
        QByteArray kept;
        qint64 received = 0;
        QString cutShort; // why the sender ended the exchange itself
    };

    // Needs a configuration, which send() has already checked; it is dereferenced here without
    // another test.
    void request(const QByteArray& body, int count)
    {
        const TelemetryConfig& config = *context_.config;
        QNetworkRequest request(config.endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // A redirect could lead a request that carries the secret to a plain-HTTP host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Since redirects are not followed, a 302 reaches finish() as an ordinary status and,
        // outside validation mode, ends as rejected.
        QNetworkReply* reply = network_->post(request, body);
        // The answer is read as it comes, so an endless one cannot fill the memory.
        reply->setReadBufferSize(keptAnswerBytes);
        auto exchange = std::make_shared<Exchange>();
        exchange->eventCount = count;

        // One limit for the whole exchange: arriving data does not restart it, so a slow trickle
        // is cut off too. As a child of the reply, the timer goes when the reply does.
        auto* limit = new QTimer(reply);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [reply, exchange, ms = context_.transferLimit.count()] {
            // The reason must be set before abort(), which emits finished() at once and so runs
            // finish() inside this callback.
            exchange->cutShort = QStringLiteral("no complete answer within %1 ms").arg(ms);
            reply->abort();
        });
        limit->start(context_.transferLimit);
        connect(reply, &QNetworkReply::readyRead, this, [reply, exchange] {
            // Everything is read even when kept is full; unread bytes would fill the limited read
            // buffer and stall the transfer before the size check could end it.
            const QByteArray chunk = reply->readAll();
            exchange->received += chunk.size();
            // Keeps the first 65,536 bytes: with 60,000 kept, a chunk of 10,000 adds 5,536 and the
            // rest is only counted.
            if (exchange->kept.size() < keptAnswerBytes)
                exchange->kept += chunk.left(keptAnswerBytes - exchange->kept.size());
            // An answer of exactly 1,048,576 bytes still passes. Testing cutShort keeps the first
            // reason and avoids a second abort.
            if (exchange->received > maxAnswerBytes && exchange->cutShort.isEmpty()) {
                exchange->cutShort = QStringLiteral("the answer is longer than %1 bytes").arg(maxAnswerBytes);
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, exchange] {
            // finished() can arrive from inside an abort() on this same reply, so the reply must
            // outlive the current call.
            reply->deleteLater();
            finish(*reply, *exchange);
        });
    }

    void finish(QNetworkReply& reply, Exchange& exchange)
    {
        // Takes what was still unread when the exchange finished, under the same cap.
        exchange.kept += reply.readAll().left(std::max<qsizetype>(0, keptAnswerBytes - exchange.kept.size()));
        const TelemetryConfig& config = *context_.config;
        const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt also sets an error for HTTP failures such as 404, so an error alone does not mean
        // transport failure: with a status present the reply goes on and is judged by it. A
        // cut-off exchange fails whatever its status.
        if (!exchange.cutShort.isEmpty() || (reply.error() != QNetworkReply::NoError && !statusAttribute.isValid())) {
            const QString description = !exchange.cutShort.isEmpty() ? exchange.cutShort : reply.errorString();
            // Qt's error text can quote the request address, which carries the secret, hence
            // redacted(). The text is filled in last so that a "%1" inside it is not taken for a
            // placeholder.
            qCDebug(lcTelemetry).noquote() << QString::fromUtf8(ServicesLogLines::sendFailed)
                                                  .arg(exchange.eventCount)
                                                  .arg(config.redacted(description));
            return context_.ended(Telemetry::Outcome::transportFailed, exchange.eventCount);
        }
        // A reply with neither error nor status counts as 0, which falls outside 200–299.
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        // In validation mode the logged answer is the result, so the status is not judged.
        if (config.isValidationOnly) {
            qCInfo(lcTelemetry).noquote() << QString::fromUtf8(ServicesLogLines::validationAnswer)
                                                 .arg(status)
                                                 .arg(config.redacted(QString::fromUtf8(exchange.kept)));
            return context_.ended(Telemetry::Outcome::sent, exchange.eventCount);
        }
        if (status >= 200 && status <= 299)
            return context_.ended(Telemetry::Outcome::sent, exchange.eventCount);
        qCWarning(lcTelemetry).noquote()
            << QString::fromUtf8(ServicesLogLines::sendRejected).arg(status).arg(exchange.eventCount);
        context_.ended(Telemetry::Outcome::rejected, exchange.eventCount);
    }

    // Must stay declared before lastEventDate_, which is initialized from its start.
    Context context_;
    // When the last batch passed the gates; until then, the start of the run.
    system_clock::time_point lastEventDate_;
    QNetworkAccessManager* network_;
};

Telemetry::Telemetry(UserDefaults& defaults, QString appVersion, QObject* parent)
    : Telemetry(defaults, std::move(appVersion),
                Setup{.config = TelemetryConfig::fromBundle(), .now = {}, .isEnabled = {}}, parent)
{
}

Telemetry::Telemetry(UserDefaults& defaults, QString appVersion, Setup setup, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      appVersion_(std::move(appVersion)),
      clientID_(resolveClientID(defaults)),
      configured_(setup.config.has_value())
{
    if (!setup.now)
        setup.now = [] { return system_clock::now(); };
    if (!setup.isEnabled)
        setup.isEnabled = [&defaults] { return AppPreferences::usageStatisticsEnabled(defaults); };
    // Read once, so the session id and the first engagement interval share one origin. The id
    // drops the fraction: 1,700,000,000.9 s gives "1700000000".
    const system_clock::time_point start = setup.now();
    sessionID_ = QString::number(duration_cast<seconds>(start.time_since_epoch()).count());

    // The callback may hold this because the destructor waits for the sender's thread before the
    // members go.
    sender_ = new TelemetrySender(
        {std::move(setup.config), std::move(setup.now), std::move(setup.isEnabled), setup.transferLimit, appVersion_,
         clientID_, sessionID_, start, [this](Outcome outcome, int count) {
             queueOnThreadOf(this, [this, outcome, count] { emit sendEnded(outcome, count); });
         }});
    thread_.setObjectName(threadName());
    // The thread object lives on the creating thread, so a queued call would name that one; the
    // direct connection runs the naming on the new thread.
    connect(
        &thread_, &QThread::started, &thread_, [] { ThreadNames::nameCurrentThread(ThreadNames::telemetry); },
        Qt::DirectConnection);
    // The sender has no parent, which moveToThread() requires, and its network manager moves along
    // as its child.
    sender_->moveToThread(&thread_);
    thread_.start();
}

// No other thread may still be calling log() or logLaunch() when this starts.
Telemetry::~Telemetry()
{
    TelemetrySender* sender = sender_;
    // The thread deletes the sender as it finishes, after the events already posted.
    queueOnThreadOf(sender, [sender] {
        sender->deleteLater();
        QThread::currentThread()->quit();
    });
    // Waits for the queued events to be handled but not for their answers, so an event logged just
    // before exit may be lost. A QThread must not be destroyed while it runs.
    thread_.wait();
}

QString Telemetry::bundleVersion()
{
    return BundleInfo::shortVersion().value_or(QStringLiteral("0"));
}

QString Telemetry::resolveClientID(UserDefaults& defaults)
{
    const QString stored = defaults.string(clientIDKey()).value_or(QString());
    if (!stored.isEmpty())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.set(clientIDKey(), made);
    return made;
}

QString Telemetry::osVersion()
{
    static const QString version = SystemInfo::osVersion();
    return version;
}

void Telemetry::logLaunch()
{
    // Has to be read before the store below, or the previous version would always equal the
    // current one.
    const std::optional<QString> previous = defaults_.string(lastVersionKey());
    // Stored at once, whether or not anything can be sent.
    defaults_.set(lastVersionKey(), appVersion_);
    post(TelemetryLaunch::events(previous, appVersion_));
}

void Telemetry::log(const QString& name, const TelemetryParams& params)
{
    // Cleaned on the caller's thread; the gates are applied later, in send().
    post({{TelemetryEvent::sanitizedName(name), TelemetryEvent::sanitizedParams(params)}});
}

TelemetrySink Telemetry::sink()
{
    return [self = QPointer<Telemetry>(this)](const QString& name, const TelemetryParams& params) {
        if (self)
            self->log(name, params);
    };
}

void Telemetry::post(std::vector<TelemetryEvent> events)
{
    // The events move into the queued call, so the two threads share no event data, and batches
    // are sent in the order they were queued.
    queueOnThreadOf(sender_, [sender = sender_, events = std::move(events)] { sender->send(events); });
}

} // namespace vantrel

#include "moc_Telemetry.cpp"
