#include "services/Telemetry.h"

#include "platform/UserDefaults.h"
#include "services/BundleInfo.h"
#include "services/ServicesLog.h"

#include <QLoggingCategory>

namespace vantrel {

Telemetry& Telemetry::shared()
{
    static Telemetry instance(bundleVersion());
    return instance;
}

Telemetry::Telemetry(UserDefaults& defaults, QString appVersion)
    : defaults_(&defaults)
    , appVersion_(std::move(appVersion))
{
}

Telemetry::Telemetry(QString appVersion)
    : appVersion_(std::move(appVersion))
{
}

UserDefaults& Telemetry::defaults() const
{
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

QString Telemetry::bundleVersion()
{
    return BundleInfo::shortVersion().value_or(QStringLiteral("0"));
}

void Telemetry::logLaunch()
{
    const std::optional<QString> previous = defaults().string(lastVersionKey());
    // Stored at once, whether or not anything could be sent.
    defaults().set(lastVersionKey(), appVersion_);
    qCDebug(lcTelemetry) << "launch" << previous.value_or(QStringLiteral("(first)")) << "→"
                         << appVersion_ << ": not sent, no collection server configured";
}

void Telemetry::log(const QString& name, const TelemetryParams& params)
{
    qCDebug(lcTelemetry) << "dropping event" << name << "with" << params.size()
                         << "parameters: no collection server configured";
}

} // namespace vantrel
