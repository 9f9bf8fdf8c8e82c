#include "services/telemetry/ScopedEnvironment.h"

#include "services/engine/BundleInfo.h"

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::test::ScopedEnvironment;

// Someone who sets the environment of a plain build (a root shell, a launcher) must not pick the
// feed it installs from or the key that vouches for it.
TEST(PlainBuildKeys, TheUpdateFeedAndItsKeyAreOnlyTheBundledOnes)
{
    ASSERT_FALSE(BundleInfo::takesTestOverrides());
    ScopedEnvironment environment;
    environment.set("VANTREL_UPDATE_FEED_URL", "http://127.0.0.1:8/feed.xml");
    environment.set("VANTREL_UPDATE_PUBLIC_KEY", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    for (const char* key : {"SUFeedURL", "SUPublicEDKey"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(BundleInfo::environmentVariable(QString::fromLatin1(key)).toStdString(), "");
        // The bundled keys of this build are blank.
        EXPECT_EQ(BundleInfo::string(QString::fromLatin1(key)).value_or("?").toStdString(), "");
    }
    EXPECT_FALSE(BundleInfo::serviceUrl(QStringLiteral("SUFeedURL")).has_value());
}

// The service settings that choose no program stay overridable: a blank variable is how one
// turns the usage statistics of a bundled build off.
TEST(PlainBuildKeys, TheOtherServiceKeysStillTakeTheEnvironment)
{
    const std::pair<const char*, const char*> keys[] = {
        {"GAMeasurementID", "VANTREL_GA_MEASUREMENT_ID"},
        {"GAAPISecret", "VANTREL_GA_API_SECRET"},
        {"MetricsBaseURL", "VANTREL_METRICS_BASE_URL"},
        {"PrivacyPolicyURL", "VANTREL_PRIVACY_POLICY_URL"},
    };
    ScopedEnvironment environment;
    for (const auto& [key, variable] : keys) {
        SCOPED_TRACE(key);
        environment.set(variable, "from-env");
        EXPECT_EQ(BundleInfo::environmentVariable(QString::fromLatin1(key)).toStdString(), variable);
        EXPECT_EQ(BundleInfo::string(QString::fromLatin1(key)).value_or("?").toStdString(), "from-env");
    }
}
