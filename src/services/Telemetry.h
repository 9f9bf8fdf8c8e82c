#pragma once

#include <QString>

#include <map>
#include <variant>

namespace vantrel {

class UserDefaults;

// One usage-event parameter value: text, integer or double.
using TelemetryValue = std::variant<QString, qint64, double>;
using TelemetryParams = std::map<QString, TelemetryValue>;

// The process-wide sender of usage events.
//
// This build has no collection host configured, so nothing is ever sent: log() drops its
// event, and logLaunch() only keeps the launch bookkeeping, "telemetry.lastVersion" (the
// version seen at the previous launch, rewritten at every launch). Both are safe to call
// from any thread and return at once.
class Telemetry {
public:
    // Made on first use over the standard user defaults and the bundle's version.
    static Telemetry& shared();

    // Over a store of the caller's (tests); the shared instance always uses the standard one.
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
    explicit Telemetry(QString appVersion);
    UserDefaults& defaults() const;

    UserDefaults* defaults_ = nullptr; // none: UserDefaults::standard()
    QString appVersion_;
};

} // namespace vantrel
