/*
 * Builds the collection service's address from the settings and keeps the secret out of text meant
 * for the log. fromBundle() gathers the settings and make() checks them, so a configuration it
 * returns has an id, a secret and a permitted base address. The secret sits in the endpoint's
 * query, which is why redacted() deals with whole addresses as well as the bare secret.
 */
#include "services/engine/TelemetryConfig.h"

#include "services/engine/BundleInfo.h"

#include <QUrlQuery>

namespace vantrel {

std::optional<TelemetryConfig> TelemetryConfig::fromBundle(const QProcessEnvironment& environment)
{
    const bool validation = environment.value(QStringLiteral("VT_TELEMETRY_DEBUG")) == QLatin1String("1");
    return make(BundleInfo::string(QStringLiteral("GAMeasurementID")).value_or(QString()),
                BundleInfo::string(QStringLiteral("GAAPISecret")).value_or(QString()), validation,
                BundleInfo::serviceUrl(QStringLiteral("MetricsBaseURL")));
}

std::optional<TelemetryConfig> TelemetryConfig::make(const QString& measurementID, const QString& apiSecret,
                                                     bool isValidationOnly, const std::optional<QUrl>& base)
{
    TelemetryConfig config{measurementID.trimmed(), apiSecret.trimmed(), isValidationOnly, {}};
    if (config.measurementID.isEmpty() || config.apiSecret.isEmpty() || !base
        || !BundleInfo::isPermittedServiceUrl(*base))
        return std::nullopt;
    QUrl endpoint = *base;
    // Trailing slashes go so that none is doubled: "/stats//" becomes "/stats/mp/collect", and "/"
    // becomes "/mp/collect".
    QString path = endpoint.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    endpoint.setPath(path + (isValidationOnly ? QStringLiteral("/debug/mp/collect") : QStringLiteral("/mp/collect")));
    endpoint.setFragment({});
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("measurement_id"), config.measurementID);
    query.addQueryItem(QStringLiteral("api_secret"), config.apiSecret);
    // Replaces any query the base address came with.
    endpoint.setQuery(query);
    if (!endpoint.isValid())
        return std::nullopt;
    config.endpoint = endpoint;
    return config;
}

QString TelemetryConfig::loggableEndpoint() const
{
    return endpoint.toString(QUrl::RemoveQuery);
}

QString TelemetryConfig::redacted(QString text) const
{
    // Whole addresses are replaced first; once the secret inside them was masked, they would no
    // longer match these spellings.
    const QString plain = loggableEndpoint();
    for (const QString& spelling :
         {endpoint.toString(), QString::fromUtf8(endpoint.toEncoded()), endpoint.toDisplayString()})
        text.replace(spelling, plain);
    // Replacing an empty text would insert the mask between all characters.
    if (!apiSecret.isEmpty()) {
        const QString masked = QStringLiteral("<secret>");
        text.replace(apiSecret, masked);
        // Catches the encoded form too, where "a/b" is written "a%2Fb".
        text.replace(QString::fromUtf8(QUrl::toPercentEncoding(apiSecret)), masked);
    }
    return text;
}

} // namespace vantrel
