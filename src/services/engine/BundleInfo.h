#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// The application's information keys (its version, the service settings), read from the
// bundled resource ":/vantrel/info.json", which the build generates.
//
// The service keys and the environment variables that override them at run time:
//   "GAMeasurementID"  VANTREL_GA_MEASUREMENT_ID   analytics measurement id
//   "GAAPISecret"      VANTREL_GA_API_SECRET       analytics API secret
//   "MetricsBaseURL"   VANTREL_METRICS_BASE_URL    base address of the usage-metrics service
//   "SUFeedURL"        VANTREL_UPDATE_FEED_URL     update feed (builds for tests only)
//   "SUPublicEDKey"    VANTREL_UPDATE_PUBLIC_KEY   the feed's Ed25519 public key, base64 (builds for tests only)
//   "PrivacyPolicyURL" VANTREL_PRIVACY_POLICY_URL  privacy policy page
//   "FeedbackEmail"    VANTREL_FEEDBACK_EMAIL      address that receives feedback (the about window)
// The update feed and its key decide which program this copy installs over itself, so a plain
// build reads only the ones it was built with; a build configured with VANTREL_TEST_OVERRIDES
// (the test suite's) takes them from the environment too. A blank value means "not configured".
namespace BundleInfo {

// The text under `key`. When `key` has an environment variable (see above) that is set and
// not empty, its value wins over the bundled one; a variable set to the empty text changes
// nothing (set it to a space to blank a bundled value). Nothing when neither gives a text.
std::optional<QString> string(const QString& key);

// The environment variable that overrides `key` in this build, or empty when it has none.
QString environmentVariable(const QString& key);

// Whether this is a build for tests, whose update feed and key the environment may override.
bool takesTestOverrides();

// "CFBundleShortVersionString": the version shown to the user.
std::optional<QString> shortVersion();

// Whether requests may go to `url`: HTTPS to any host, plain HTTP only to this machine
// (127.0.0.1 or any 127.x address, ::1, "localhost"). Anything else (another scheme, no
// host, a malformed address) is refused.
bool isPermittedServiceUrl(const QUrl& url);

// The address under `key` (trimmed) when it is set and permitted; nothing when it is
// blank, malformed or plain HTTP to another machine, all of which mean "not configured".
std::optional<QUrl> serviceUrl(const QString& key);

} // namespace BundleInfo
} // namespace vantrel
