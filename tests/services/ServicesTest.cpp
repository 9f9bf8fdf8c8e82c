/*
 * Pins down three small services: the bundled information keys, an update manager that finds
 * nothing, and telemetry that keeps only the last launched version. The version string ties them
 * together, since the update manager and the telemetry both report the bundle's short version.
 * Signal spies show that the calls meant to have no effect really change nothing.
 */
#include "services/engine/BundleInfo.h"
#include "services/engine/Telemetry.h"
#include "services/UpdateManager.h"

#include "platform/UserDefaults.h"
#include "support/TempDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(BundleInfoTest, ReadsTheBundledInformationKeys)
{
    EXPECT_EQ(BundleInfo::shortVersion(), "0.1.0");
    EXPECT_EQ(BundleInfo::string(QStringLiteral("CFBundleVersion")), "1");
    // An unknown key gives no value, which callers can tell from an empty string.
    EXPECT_EQ(BundleInfo::string(QStringLiteral("NoSuchKey")), std::nullopt);
}

TEST(UpdateManagerTest, FindsNoUpdateAndOffersNoCheck)
{
    UpdateManager updates;
    QSignalSpy blocked(&updates, &UpdateManager::isBlockedChanged);
    QSignalSpy pending(&updates, &UpdateManager::pendingVersionChanged);
    EXPECT_FALSE(updates.isBlocked());
    EXPECT_EQ(updates.pendingVersion(), std::nullopt);
    EXPECT_EQ(UpdateManager::currentVersion(), "0.1.0");
    EXPECT_FALSE(updates.canCheckForUpdates());

    // The spies were attached before this call, so even a change that is undone again would be
    // counted.
    updates.checkNow();
    EXPECT_FALSE(updates.isBlocked());
    EXPECT_EQ(updates.pendingVersion(), std::nullopt);
    EXPECT_EQ(blocked.count(), 0);
    EXPECT_EQ(pending.count(), 0);
}

TEST(TelemetryTest, LaunchStoresTheCurrentVersionEveryTime)
{
    test::TempDefaults temp;
    UserDefaults& defaults = temp.defaults();

    Telemetry first(defaults, QStringLiteral("1.2.0"));
    first.logLaunch();
    EXPECT_EQ(defaults.string(Telemetry::lastVersionKey()), "1.2.0");

    // A second object on the same defaults stands for the next launch after an update; its version
    // replaces the stored one.
    Telemetry updated(defaults, QStringLiteral("1.3.0"));
    updated.logLaunch();
    EXPECT_EQ(defaults.string(Telemetry::lastVersionKey()), "1.3.0");
}

TEST(TelemetryTest, EventsAreNotSentAndLeaveNoTrace)
{
    test::TempDefaults temp;
    Telemetry telemetry(temp.defaults(), QStringLiteral("1.0"));
    QSignalSpy writes(&temp.defaults(), &UserDefaults::changed);
    telemetry.log(QStringLiteral("recording_started"), {{QStringLiteral("capture_mode"), QStringLiteral("display")},
                                                        {QStringLiteral("fps"), qint64(60)},
                                                        {QStringLiteral("duration_sec"), 12.5}});
    // The spy watches the defaults, so this proves that logging an event stores nothing there.
    EXPECT_EQ(writes.count(), 0);
}

TEST(TelemetryTest, TheBundleVersionIsTheBundlesShortVersion)
{
    EXPECT_EQ(Telemetry::bundleVersion(), "0.1.0");
}
