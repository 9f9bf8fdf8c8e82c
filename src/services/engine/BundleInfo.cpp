/*
 * Looks up text settings by key, first in the environment and then in a bundled JSON resource, and
 * decides which web addresses requests may go to. string() asks environmentVariable() which
 * variable may replace a key, and serviceUrl() passes what string() returns through
 * isPermittedServiceUrl(). Nothing is cached, so there is no shared state and no order of calls to
 * keep.
 */
#include "services/engine/BundleInfo.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

// Set to 1 by the build for tests (the CMake option VANTREL_TEST_OVERRIDES), on this file only.
#ifndef VANTREL_TEST_OVERRIDES
#define VANTREL_TEST_OVERRIDES 0
#endif

namespace vantrel::BundleInfo {

namespace {

struct Override {
    const char* key;
    const char* variable;
    // Whoever sets the environment would choose what this copy trusts: only a build for tests
    // lets the variable win.
    bool testBuildsOnly;
};

constexpr std::array<Override, 7> overrides{{
    {"GAMeasurementID", "VANTREL_GA_MEASUREMENT_ID", false},
    {"GAAPISecret", "VANTREL_GA_API_SECRET", false},
    {"MetricsBaseURL", "VANTREL_METRICS_BASE_URL", false},
    {"SUFeedURL", "VANTREL_UPDATE_FEED_URL", true},
    {"SUPublicEDKey", "VANTREL_UPDATE_PUBLIC_KEY", true},
    {"PrivacyPolicyURL", "VANTREL_PRIVACY_POLICY_URL", false},
    {"FeedbackEmail", "VANTREL_FEEDBACK_EMAIL", false},
}};

} // namespace

bool takesTestOverrides()
{
    return VANTREL_TEST_OVERRIDES != 0;
}

QString environmentVariable(const QString& key)
{
    // The || binds tighter than ?:, so the variable's name is returned when the entry is open to
    // all builds or this is a build for tests. In a plain build "SUFeedURL" gives empty text,
    // while "MetricsBaseURL" gives "VANTREL_METRICS_BASE_URL".
    for (const Override& entry : overrides)
        if (key == QLatin1String(entry.key))
            return !entry.testBuildsOnly || takesTestOverrides() ? QString::fromLatin1(entry.variable) : QString();
    return {};
}

std::optional<QString> string(const QString& key)
{
    const QString variable = environmentVariable(key);
    if (!variable.isEmpty()) {
        const QString value = qEnvironmentVariable(variable.toLatin1().constData());
        if (!value.isEmpty())
            return value;
    }
    QFile file(QStringLiteral(":/vantrel/info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Text that is not JSON, or whose top level is not an object, becomes an empty object here, so
    // it ends as "nothing" like a missing key. Numbers and booleans are not converted to text.
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> shortVersion()
{
    return string(QStringLiteral("CFBundleShortVersionString"));
}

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
    // QHostAddress reads literal addresses and looks up no names, so a name that merely resolves
    // to this machine is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> serviceUrl(const QString& key)
{
    const QString text = string(key).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!isPermittedServiceUrl(url))
        return std::nullopt;
    return url;
}

} // namespace vantrel::BundleInfo
