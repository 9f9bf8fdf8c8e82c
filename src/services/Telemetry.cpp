#include "services/Telemetry.h"

#include "platform/UserDefaults.h"
#include "services/BundleInfo.h"

#include <QLoggingCategory>

namespace vantrel {

Q_LOGGING_CATEGORY(lcTelemetry, "app.vantrel.telemetry")

Telemetry::Telemetry(UserDefaults& defaults, QString appVersion)
    : defaults_(defaults)
    , appVersion_(std::move(appVersion))
{
}

QString Telemetry::bundleVersion()
{
    return BundleInfo::shortVersion().value_or(QStringLiteral("0"));
}

void Telemetry::logLaunch()
{
    const std::optional<QString> previous = defaults_.string(lastVersionKey());
    // Stored at once, whether or not anything could be sent.
    defaults_.set(lastVersionKey(), appVersion_);
    qCDebug(lcTelemetry) << "khởi động" << previous.value_or(QStringLiteral("(lần đầu)")) << "→"
                         << appVersion_ << ": không gửi, chưa cấu hình máy chủ thu thập";
}

void Telemetry::log(const QString& name, const TelemetryParams& params)
{
    qCDebug(lcTelemetry) << "bỏ qua sự kiện" << name << "với" << params.size()
                         << "tham số: chưa cấu hình máy chủ thu thập";
}

} // namespace vantrel
