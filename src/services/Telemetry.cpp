/*
 * Remembers which version ran last and writes debug lines for launches and events, sending
 * neither.
 */
#include "services/Telemetry.h"

#include "platform/UserDefaults.h"
#include "services/BundleInfo.h"
#include "services/ServicesLog.h"

#include <QLoggingCategory>

namespace vantrel {

Telemetry::Telemetry(UserDefaults& defaults, QString appVersion)
    : defaults_(defaults), appVersion_(std::move(appVersion))
{
}

QString Telemetry::bundleVersion()
{
    return BundleInfo::shortVersion().value_or(QStringLiteral("0"));
}

void Telemetry::logLaunch()
{
    // Must be read before the set below overwrites it, or the log would name the current version
    // as the previous one. It is empty at a first launch.
    const std::optional<QString> previous = defaults_.string(lastVersionKey());
    // Stored at once, whether or not anything could be sent.
    defaults_.set(lastVersionKey(), appVersion_);
    qCDebug(lcTelemetry) << "launch" << previous.value_or(QStringLiteral("(first)")) << "→" << appVersion_
                         << ": not sent, no collection server configured";
}

// Only the number of parameters is logged, so their values stay out of the log.
void Telemetry::log(const QString& name, const TelemetryParams& params)
{
    qCDebug(lcTelemetry) << "dropping event" << name << "with" << params.size()
                         << "parameters: no collection server configured";
}

} // namespace vantrel
