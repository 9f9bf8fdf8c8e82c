/*
 * Follows the service settings from environment variable or bundle to the finished telemetry
 * endpoint. BundleInfo comes first: which value wins, and which addresses are accepted.
 * TelemetryConfig is then built from plain values with make() and from the real settings with
 * fromBundle(), and at the end its secret must stay out of log text. The tests change the
 * environment of the whole process, so each that does so goes through a ScopedEnvironment, which
 * restores the variables when the test ends.
 */
#include "ScopedEnvironment.h"

#include "services/engine/BundleInfo.h"
#include "services/engine/TelemetryConfig.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::test::ScopedEnvironment;

TEST(BundleInfoOverride, ASetNonEmptyVariableWinsOverTheBundledValue)
{
    // The bundled keys of a plain build are blank.
    ScopedEnvironment environment;
    const QString key = QStringLiteral("GAAPISecret");
    ASSERT_EQ(BundleInfo::environmentVariable(key), "VANTREL_GA_API_SECRET");

    // Unset first, so that a value from the shell running the tests can't take the place of the
    // bundled one.
    environment.set("VANTREL_GA_API_SECRET", std::nullopt);
    EXPECT_EQ(BundleInfo::string(key), "");
    environment.set("VANTREL_GA_API_SECRET", "from-env");
    EXPECT_EQ(BundleInfo::string(key), "from-env");
    environment.set("VANTREL_GA_API_SECRET", "");
    EXPECT_EQ(BundleInfo::string(key), "");

    // Keys without a variable read the bundle only.
    EXPECT_EQ(BundleInfo::environmentVariable(QStringLiteral("CFBundleShortVersionString")), "");
    // This is the version bundled with the build under test, so the expectation has to change
    // along with it.
    EXPECT_EQ(BundleInfo::shortVersion(), "0.1.0");
}

TEST(BundleInfoOverride, EveryServiceKeyIsBundledAndHasItsVariable)
{
    // Repeats the mapping from bundle key to variable by hand, so renaming either side fails here.
    const std::pair<const char*, const char*> keys[] = {
        {"GAMeasurementID", "VANTREL_GA_MEASUREMENT_ID"}, {"GAAPISecret", "VANTREL_GA_API_SECRET"},
        {"MetricsBaseURL", "VANTREL_METRICS_BASE_URL"},   {"SUFeedURL", "VANTREL_UPDATE_FEED_URL"},
        {"SUPublicEDKey", "VANTREL_UPDATE_PUBLIC_KEY"},   {"PrivacyPolicyURL", "VANTREL_PRIVACY_POLICY_URL"},
    };
    ScopedEnvironment environment;
    for (const auto& [key, variable] : keys) {
        environment.set(variable, std::nullopt);
        // string() returns an optional, so this needs a value that is present and blank; an empty
        // optional would not compare equal.
        EXPECT_EQ(BundleInfo::string(QString::fromLatin1(key)), "") << key;
        EXPECT_EQ(BundleInfo::environmentVariable(QString::fromLatin1(key)), QString::fromLatin1(variable));
    }
}

struct UrlCase {
    const char* url;
    bool permitted;
};

class PermittedServiceUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(PermittedServiceUrl, IsHttpsOrLoopbackHttp)
{
    EXPECT_EQ(BundleInfo::isPermittedServiceUrl(QUrl(QString::fromUtf8(GetParam().url))), GetParam().permitted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PermittedServiceUrl,
    testing::Values(UrlCase{"https://metrics.example.com", true}, UrlCase{"HTTPS://metrics.example.com/base", true},
                    UrlCase{"http://metrics.example.com", false}, UrlCase{"http://127.0.0.1:8080", true},
                    UrlCase{"http://127.9.0.1", true}, UrlCase{"http://[::1]:8080/x", true},
                    UrlCase{"http://localhost", true}, UrlCase{"http://LocalHost:1", true},
                    UrlCase{"http://localhost.example.com", false}, UrlCase{"http://127.0.0.1.example.com", false},
                    UrlCase{"http://0.0.0.0", false}, UrlCase{"http://10.0.0.1", false},
                    UrlCase{"ftp://127.0.0.1", false}, UrlCase{"file:///tmp/x", false}, UrlCase{"https://", false},
                    UrlCase{"", false}, UrlCase{"metrics.example.com", false}));

TEST(ServiceUrl, ABlankOrRefusedAddressIsNotConfigured)
{
    ScopedEnvironment environment;
    const QString key = QStringLiteral("MetricsBaseURL");
    environment.set("VANTREL_METRICS_BASE_URL", std::nullopt);
    EXPECT_EQ(BundleInfo::serviceUrl(key), std::nullopt);
    // Only spaces, which count as blank. The last case shows that spaces around a usable address
    // are trimmed before it is parsed.
    environment.set("VANTREL_METRICS_BASE_URL", "   ");
    EXPECT_EQ(BundleInfo::serviceUrl(key), std::nullopt);
    environment.set("VANTREL_METRICS_BASE_URL", "http://metrics.example.com");
    EXPECT_EQ(BundleInfo::serviceUrl(key), std::nullopt);
    environment.set("VANTREL_METRICS_BASE_URL", " https://metrics.example.com/v1 ");
    EXPECT_EQ(BundleInfo::serviceUrl(key), QUrl("https://metrics.example.com/v1"));
}

// One call of make() and its outcome. The name ends up in the test's name, so it must be unique
// within the list.
struct ConfigCase {
    const char* name;
    QString measurementID;
    QString apiSecret;
    std::optional<QUrl> base;
    bool validation;
    std::optional<QString> endpoint; // nullopt: no configuration
};

class TelemetryConfigMake : public testing::TestWithParam<ConfigCase> {};

TEST_P(TelemetryConfigMake, BuildsTheEndpointOrNothing)
{
    const ConfigCase& c = GetParam();
    const auto config = TelemetryConfig::make(c.measurementID, c.apiSecret, c.validation, c.base);
    // Both must agree on whether there is a configuration; after that, a refused case has nothing
    // more to compare.
    ASSERT_EQ(config.has_value(), c.endpoint.has_value());
    if (!config)
        return;
    // Compared fully encoded, because the default text form of a QUrl decodes some escapes, such
    // as %20, and would hide how the secret was written.
    EXPECT_EQ(config->endpoint.toString(QUrl::FullyEncoded), *c.endpoint);
    EXPECT_EQ(config->measurementID, c.measurementID.trimmed());
    EXPECT_EQ(config->apiSecret, c.apiSecret.trimmed());
    EXPECT_EQ(config->isValidationOnly, c.validation);
}

// Validation only puts /debug before the path. A base path is kept and its trailing slash is not
// doubled: /base/ becomes /base/mp/collect. The secret "a&b=c d" must become a%26b%3Dc%20d, since
// a bare & would end the parameter after "a" and start another named "b". A missing id, a secret
// of only white space, no base, or plain http to another host gives no configuration.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelemetryConfigMake,
    testing::Values(ConfigCase{"plain", "G-1", "s3", QUrl("https://m.example.com"), false,
                               "https://m.example.com/mp/collect?measurement_id=G-1&api_secret=s3"},
                    ConfigCase{"validation", "G-1", "s3", QUrl("https://m.example.com"), true,
                               "https://m.example.com/debug/mp/collect?measurement_id=G-1&api_secret=s3"},
                    ConfigCase{"trimmed", " G-1\n", "\ts3 ", QUrl("http://127.0.0.1:9/base/"), false,
                               "http://127.0.0.1:9/base/mp/collect?measurement_id=G-1&api_secret=s3"},
                    ConfigCase{"encoded", "G-1", "a&b=c d", QUrl("https://m.example.com"), false,
                               "https://m.example.com/mp/collect?measurement_id=G-1&api_secret=a%26b%3Dc%20d"},
                    ConfigCase{"no id", "", "s3", QUrl("https://m.example.com"), false, std::nullopt},
                    ConfigCase{"blank secret", "G-1", " \n", QUrl("https://m.example.com"), false, std::nullopt},
                    ConfigCase{"no base", "G-1", "s3", std::nullopt, false, std::nullopt},
                    ConfigCase{"plain http elsewhere", "G-1", "s3", QUrl("http://m.example.com"), false, std::nullopt}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "no base"
        // becomes "no_base".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

TEST(TelemetryConfigFromBundle, ReadsTheVariablesAndValidationModeOnlyForOne)
{
    ScopedEnvironment environment;
    environment.set("VANTREL_GA_MEASUREMENT_ID", "G-ENV");
    environment.set("VANTREL_GA_API_SECRET", "env-secret");
    environment.set("VANTREL_METRICS_BASE_URL", "http://127.0.0.1:1");

    // Only the debug flag travels in the environment passed in; the id, secret and address come
    // from the process's own variables set above. A null value leaves the flag out.
    const auto withDebug = [](const char* value) {
        QProcessEnvironment processEnvironment;
        if (value)
            processEnvironment.insert(QStringLiteral("VT_TELEMETRY_DEBUG"), QString::fromLatin1(value));
        return TelemetryConfig::fromBundle(processEnvironment);
    };
    // Only the exact text "1" switches validation on; "true" and even " 1" do not. The cast gives
    // the list one element type, which a bare nullptr beside string literals would not.
    for (const char* value : {static_cast<const char*>(nullptr), "0", "true", " 1", ""}) {
        const auto config = withDebug(value);
        ASSERT_TRUE(config.has_value());
        EXPECT_FALSE(config->isValidationOnly) << (value ? value : "(unset)");
        EXPECT_EQ(config->endpoint.path(), "/mp/collect");
    }
    const auto debug = withDebug("1");
    ASSERT_TRUE(debug.has_value());
    EXPECT_TRUE(debug->isValidationOnly);
    EXPECT_EQ(debug->endpoint.path(), "/debug/mp/collect");
    EXPECT_EQ(QUrlQuery(debug->endpoint).queryItemValue("measurement_id"), "G-ENV");

    // One credential missing: nothing at all.
    environment.set("VANTREL_GA_API_SECRET", std::nullopt);
    EXPECT_EQ(withDebug(nullptr), std::nullopt);
}

TEST(TelemetryConfigRedaction, NoSpellingOfTheEndpointKeepsTheSecret)
{
    // The slash and the space make the plain and the percent-encoded secret differ, so both forms
    // are searched for below.
    const auto config = TelemetryConfig::make("G-1", "top/secret value", false, QUrl("https://m.example.com"));
    ASSERT_TRUE(config.has_value());
    // The form for logs drops the whole query, and with it the measurement id as well as the
    // secret.
    EXPECT_EQ(config->loggableEndpoint(), "https://m.example.com/mp/collect");
    for (const QString& spelling : {config->endpoint.toString(), QString::fromUtf8(config->endpoint.toEncoded()),
                                    config->endpoint.toDisplayString(), config->apiSecret}) {
        const QString line = config->redacted(QStringLiteral("Error transferring %1 - server replied").arg(spelling));
        EXPECT_FALSE(line.contains(config->apiSecret)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromUtf8(QUrl::toPercentEncoding(config->apiSecret))))
            << line.toStdString();
    }
}
