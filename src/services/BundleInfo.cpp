/*
 * Looks up the application's information values and vets the service URLs among them. string() is
 * the base: it tries an environment variable for the few keys that have one, then the bundled JSON
 * resource. serviceUrl() builds on it and passes on only a URL that isPermittedServiceUrl()
 * accepts.
 */
#include "services/BundleInfo.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace vantrel::BundleInfo {

namespace {

// Information key first, then the environment variable that overrides it. A key not listed here
// can come only from the resource.
constexpr std::array<std::pair<const char*, const char*>, 6> overrides{{
    {"GAMeasurementID", "VANTREL_GA_MEASUREMENT_ID"},
    {"GAAPISecret", "VANTREL_GA_API_SECRET"},
    {"MetricsBaseURL", "VANTREL_METRICS_BASE_URL"},
    {"SUFeedURL", "VANTREL_UPDATE_FEED_URL"},
    {"SUPublicEDKey", "VANTREL_UPDATE_PUBLIC_KEY"},
    {"PrivacyPolicyURL", "VANTREL_PRIVACY_POLICY_URL"},
}};

} // namespace

QString environmentVariable(const QString& key)
{
    for (const auto& [infoKey, variable] : overrides)
        if (key == QLatin1String(infoKey))
            return QString::fromLatin1(variable);
    return {};
}

std::optional<QString> string(const QString& key)
{
    const QString variable = environmentVariable(key);
    if (!variable.isEmpty()) {
        const QString value = qEnvironmentVariable(variable.toLatin1().constData());
        // A variable that is set but empty counts as unset, so it cannot blank out the bundled
        // value.
        if (!value.isEmpty())
            return value;
    }
    QFile file(QStringLiteral(":/vantrel/info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Broken JSON needs no check of its own: it gives a null document, whose object is empty, so
    // the value is undefined and fails the string test below.
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> shortVersion()
{
    return string(QStringLiteral("CFBundleShortVersionString"));
}

// Accepts https to any host, but plain http only to this machine.
bool isPermittedServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses numeric addresses only and looks nothing up, so any other host name
    // gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> serviceUrl(const QString& key)
{
    const QString text = string(key).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode makes a malformed URL invalid where the default tolerant mode would try to
    // repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!isPermittedServiceUrl(url))
        return std::nullopt;
    return url;
}

} // namespace vantrel::BundleInfo
