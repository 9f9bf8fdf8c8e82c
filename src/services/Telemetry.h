#pragma once

#include <QString>

#include <map>
#include <variant>

namespace vantrel {

class UserDefaults;

// One usage-event parameter value: text, integer or double.
using TelemetryValue = std::variant<QString, qint64, double>;
using TelemetryParams = std::map<QString, TelemetryValue>;

// The sender of usage events. The application makes one at launch and hands it to the
// parts that report events.
//
// This build has no collection host configured, so nothing is ever sent: log() drops its
// event, and logLaunch() only keeps the launch bookkeeping, "telemetry.lastVersion" (the
// version seen at the previous launch, rewritten at every launch). Both are safe to call
// from any thread and return at once.
class Telemetry {
public:
    // Keeps its launch bookkeeping in `defaults` (which must outlive it); `appVersion` is the
    // version reported, the bundle's (bundleVersion()) in the application.
    Telemetry(UserDefaults& defaults, QString appVersion);

    Telemetry(const Telemetry&) = delete;
    Telemetry& operator=(const Telemetry&) = delete;

    static QString lastVersionKey() { return QStringLiteral("telemetry.lastVersion"); }
    // The bundle's "CFBundleShortVersionString", or "0" when it has none.
    static QString bundleVersion();

    const QString& appVersion() const { return appVersion_; }

    // Start-up: reads the version of the previous launch and stores the current one under
    // "telemetry.lastVersion". The launch events themselves are not sent (no host).
    void logLaunch();
    // Reports one event. Not sent in this build (no host); the call has no effect.
    void log(const QString& name, const TelemetryParams& params = {});

private:
    UserDefaults& defaults_;
    QString appVersion_;
};

} // namespace vantrel
