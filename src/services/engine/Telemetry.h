#pragma once

#include "services/engine/TelemetryConfig.h"
#include "services/engine/TelemetryEvent.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

class UserDefaults;
class TelemetrySender;

// The sender of usage events. The application makes one at launch and hands it to the
// parts that report events.
//
// log() and logLaunch() may be called from any thread and return at once: each hands its
// events to the sender's own thread, "app.vantrel.telemetry", which adds the common
// parameters and posts them in one HTTP request to the collection service (the launch
// events share one request). Nothing is sent when the service is not configured, or when the
// user has turned usage statistics off ("prefs.sendUsageStatistics", read at each send).
// There is no queue, retry or storage: a failed send is logged (never with the secret) and
// its events are lost.
class Telemetry final : public QObject {
    Q_OBJECT
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // How one send ended.
    enum class Outcome {
        notConfigured,   // no configuration: nothing sent, nothing logged
        optedOut,        // usage statistics off: nothing sent, nothing logged
        noEvents,        // nothing to send
        encodingFailed,  // the body could not be written (a non-finite double)
        transportFailed, // no answer: refused, timed out, cut off
        rejected,        // answered with a status outside 200–299
        sent,            // answered with a 2xx status (or any status in validation mode)
    };
    Q_ENUM(Outcome)

    struct Setup {
        // Where events go; nothing = not configured.
        std::optional<TelemetryConfig> config;
        // The wall clock (system time when empty).
        WallClock now;
        // Asked before every send, on the sender's thread (the stored opt-in when empty).
        std::function<bool()> isEnabled;
        // How long one request may take from start to its last byte.
        std::chrono::milliseconds transferLimit{10'000};
    };

    // Keeps the client id and the launch bookkeeping in `defaults` (which must outlive it);
    // `appVersion` is the version reported, the bundle's (bundleVersion()) in the
    // application. This form takes its configuration from the bundle and the environment
    // (TelemetryConfig::fromBundle).
    Telemetry(UserDefaults& defaults, QString appVersion, QObject* parent = nullptr);
    Telemetry(UserDefaults& defaults, QString appVersion, Setup setup, QObject* parent = nullptr);
    // Stops the sender's thread; requests still in flight are abandoned.
    ~Telemetry() override;

    static QString lastVersionKey() { return QStringLiteral("telemetry.lastVersion"); }
    static QString clientIDKey() { return QStringLiteral("telemetry.clientID"); }
    // The name of the sender's thread.
    static QString threadName() { return QStringLiteral("app.vantrel.telemetry"); }

    // The bundle's "CFBundleShortVersionString", or "0" when it has none.
    static QString bundleVersion();
    // The text under "telemetry.clientID" when it is not empty; otherwise a new upper-case
    // UUID, stored there.
    static QString resolveClientID(UserDefaults& defaults);
    // The running system as os-release names it ("debian 12"), read once.
    static QString osVersion();

    const QString& appVersion() const { return appVersion_; }
    const QString& clientID() const { return clientID_; }
    // Whole seconds since 1970 at construction; the same for every event of this run.
    const QString& sessionID() const { return sessionID_; }
    bool isConfigured() const { return configured_; }

    // Start-up: reads the version of the previous launch, stores the current one under
    // "telemetry.lastVersion" at once (whether or not anything can be sent), then sends
    // the launch events for that pair in one request.
    void logLaunch();
    // Reports one event: its name and parameters are cleaned here, the rest happens on the
    // sender's thread.
    void log(const QString& name, const TelemetryParams& params = {});
    // log() as a callback for the parts that report events; once this object is gone it
    // drops what it is given.
    TelemetrySink sink();

signals:
    // After each send has ended, at a gate or after its request; delivered on the thread
    // this object lives on.
    void sendEnded(vantrel::Telemetry::Outcome outcome, int eventCount);

private:
    void post(std::vector<TelemetryEvent> events);

    UserDefaults& defaults_;
    QString appVersion_;
    QString clientID_;
    QString sessionID_;
    bool configured_ = false;
    QThread thread_;
    TelemetrySender* sender_ = nullptr;
};

} // namespace vantrel
