#pragma once

#include "platform/PermissionChecks.h"

#include <QMetaType>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

// The five things the onboarding window checks, in the order every list shows them. The
// first two are required, the other three optional.
enum class OnboardingPermission {
    screenRecording,
    inputMonitoring,
    microphone,
    camera,
    notifications,
};

inline constexpr std::array<OnboardingPermission, 5> kAllOnboardingPermissions{
    OnboardingPermission::screenRecording, OnboardingPermission::inputMonitoring, OnboardingPermission::microphone,
    OnboardingPermission::camera, OnboardingPermission::notifications};

// "screenRecording", "inputMonitoring", "microphone", "camera", "notifications".
QString rawValue(OnboardingPermission permission);
std::optional<OnboardingPermission> onboardingPermissionFromRawValue(const QString& raw);

namespace OnboardingPermissions {

// Screen recording and input monitoring.
bool isRequired(OnboardingPermission permission);
// The localised name ("Screen Recording", "Microphone", ...).
QString title(OnboardingPermission permission);
// The localised line under the name.
QString explanation(OnboardingPermission permission);
// The desktop settings panels that govern the permission, most specific first; empty when
// no settings panel can change it (then remedy() says what to do).
std::vector<PermissionChecks::SettingsPanel> settingsPanels(OnboardingPermission permission);
// What the user can do about a denied permission, in one localised sentence.
QString remedy(OnboardingPermission permission);

} // namespace OnboardingPermissions

// The three states a permission is shown in, in this order.
enum class PermissionStatus {
    notDetermined,
    granted,
    denied,
};

// A permission's status with the reason when it is not granted (shown in its tooltip).
struct PermissionAnswer {
    PermissionStatus status = PermissionStatus::notDetermined;
    QString reason;

    friend bool operator==(const PermissionAnswer&, const PermissionAnswer&) = default;
};

namespace PermissionStatuses {

// The title of a permission's button: notDetermined "Check again", granted "Granted",
// denied "Open Settings" when a settings panel for it is installed, else "How to fix".
QString actionTitle(PermissionStatus status, bool hasSettingsPanel = true);

} // namespace PermissionStatuses

// Reading a permission's status from this desktop. Every read blocks for a short, bounded
// time, so callers run it off the GUI thread.
namespace PermissionProbe {

// Screen recording and input monitoring: granted when the capability works here, else denied
// (never notDetermined). Microphone and camera: a usable device → granted, none →
// notDetermined, refused → denied. Notifications: a notification server → granted, else
// denied.
PermissionAnswer status(OnboardingPermission permission);

// How a platform check reads as a status.
PermissionAnswer answerFor(const PermissionCheck& check);

// Opens a desktop settings panel: the first of the candidates that is installed; false when none is.
using PanelOpener = std::function<bool(const std::vector<PermissionChecks::SettingsPanel>&)>;

// A permission's button, given the status the caller holds for it. Nothing here can be
// granted by asking, so no prompt is faked: for a denied permission the desktop's settings
// panel for it is opened through `open` when one is installed; otherwise the returned text
// says what to do. Empty when there is nothing to say. The caller reads the status again
// afterwards.
QString request(OnboardingPermission permission, PermissionStatus current,
                const PanelOpener& open = &PermissionChecks::openSettingsPanel);

} // namespace PermissionProbe
} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::OnboardingPermission)
Q_DECLARE_METATYPE(vantrel::PermissionAnswer)
