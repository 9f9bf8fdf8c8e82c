/*
 * Pins the fixed facts about the onboarding permissions and the step from a platform check to what
 * the user sees. A check's outcome becomes a status with an optional reason, and the status in
 * turn picks the button's title. The last test asks the real platform instead of passing in an
 * outcome, and changes the process's DISPLAY while it does so.
 */
#include "services/onboarding/OnboardingPermission.h"

#include <gtest/gtest.h>

using namespace vantrel;
using Outcome = PermissionCheck::Outcome;

namespace {

TEST(OnboardingPermissionTest, TheFivePermissionsInTheirOrder)
{
    // hasPanel says whether the permission has candidate settings panels at all, not whether one
    // is installed on this machine.
    struct Row {
        OnboardingPermission permission;
        const char* raw;
        bool required;
        const char* title;
        bool hasPanel;
    };
    const Row rows[] = {
        {OnboardingPermission::screenRecording, "screenRecording", true, "Screen Recording", false},
        {OnboardingPermission::inputMonitoring, "inputMonitoring", true, "Input Monitoring", false},
        {OnboardingPermission::microphone, "microphone", false, "Micro", true},
        {OnboardingPermission::camera, "camera", false, "Camera", false},
        {OnboardingPermission::notifications, "notifications", false, "Notifications", true},
    };
    // Stops the test on a mismatch, since the loop indexes kAllOnboardingPermissions with the row
    // number.
    ASSERT_EQ(std::size(rows), kAllOnboardingPermissions.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(kAllOnboardingPermissions[i], row.permission);
        EXPECT_EQ(rawValue(row.permission), row.raw);
        EXPECT_EQ(onboardingPermissionFromRawValue(row.raw), row.permission);
        EXPECT_EQ(OnboardingPermissions::isRequired(row.permission), row.required);
        EXPECT_EQ(OnboardingPermissions::title(row.permission), row.title);
        EXPECT_FALSE(OnboardingPermissions::explanation(row.permission).isEmpty());
        EXPECT_FALSE(OnboardingPermissions::remedy(row.permission).isEmpty());
        EXPECT_EQ(!OnboardingPermissions::settingsPanels(row.permission).empty(), row.hasPanel);
    }
    // The lookup is exact: neither other capitals, nor a shortened name, nor an empty string
    // matches.
    EXPECT_EQ(onboardingPermissionFromRawValue("Microphone"), std::nullopt);
    EXPECT_EQ(onboardingPermissionFromRawValue("micro"), std::nullopt);
    EXPECT_EQ(onboardingPermissionFromRawValue(""), std::nullopt);
    EXPECT_EQ(OnboardingPermissions::explanation(OnboardingPermission::camera),
              "Optional — shows your webcam in a corner of the video.");
}

TEST(OnboardingPermissionTest, ButtonTitles)
{
    EXPECT_EQ(PermissionStatuses::actionTitle(PermissionStatus::notDetermined), "Check again");
    EXPECT_EQ(PermissionStatuses::actionTitle(PermissionStatus::granted), "Granted");
    // The second argument matters for a denied status: true offers to open a panel, false offers
    // instructions.
    EXPECT_EQ(PermissionStatuses::actionTitle(PermissionStatus::denied, true), "Open Settings");
    EXPECT_EQ(PermissionStatuses::actionTitle(PermissionStatus::denied, false), "How to fix");
}

TEST(OnboardingPermissionTest, HowAPlatformCheckReads)
{
    const QString why = QStringLiteral("why");
    EXPECT_EQ(PermissionProbe::answerFor({Outcome::allowed, {}}), (PermissionAnswer{PermissionStatus::granted, {}}));
    EXPECT_EQ(PermissionProbe::answerFor({Outcome::refused, why}), (PermissionAnswer{PermissionStatus::denied, why}));
    // An absent device is not a denial: the status stays open, but the reason is kept for the user
    // to read.
    EXPECT_EQ(PermissionProbe::answerFor({Outcome::absent, why}),
              (PermissionAnswer{PermissionStatus::notDetermined, why}));
}

TEST(OnboardingPermissionTest, ScreenAndInputAreNeverNotDetermined)
{
    // Under the test's own X server both work; without one both are denied, with the reason.
    for (OnboardingPermission permission :
         {OnboardingPermission::screenRecording, OnboardingPermission::inputMonitoring}) {
        const PermissionAnswer answer = PermissionProbe::status(permission);
        EXPECT_EQ(answer.status, PermissionStatus::granted) << answer.reason.toStdString();
    }
    const QByteArray display = qgetenv("DISPLAY");
    // No server is expected at this display number, so the probe must fail; it also shows that
    // DISPLAY is looked up on each call and not remembered from the reads above.
    qputenv("DISPLAY", ":987");
    for (OnboardingPermission permission :
         {OnboardingPermission::screenRecording, OnboardingPermission::inputMonitoring}) {
        const PermissionAnswer answer = PermissionProbe::status(permission);
        EXPECT_EQ(answer.status, PermissionStatus::denied);
        EXPECT_FALSE(answer.reason.isEmpty());
    }
    // The checks in between are EXPECTs, so a failure still gets here and later tests find the
    // original display.
    qputenv("DISPLAY", display);
}

} // namespace
