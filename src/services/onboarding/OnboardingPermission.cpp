/*
 * Holds the fixed facts about each permission and turns the platform's checks into the answers the
 * onboarding window shows. A compile-time table supplies raw names, titles, explanations and the
 * required mark, while switches choose the settings panels and the remedy texts.
 * PermissionProbe::status() runs the check belonging to a permission and maps its result to a
 * PermissionAnswer; PermissionProbe::request() serves the button, opening a panel or falling back
 * to the remedy. Nothing is kept between calls, so the caller has to hold the last status and pass
 * it in.
 */
#include "services/onboarding/OnboardingPermission.h"

#include "app/AccessGuidance.h"
#include "core/EnumTable.h"
#include "platform/AccessProbe.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

// The columns this table adds to those of EnumTable. Equality compares `explanation` by address,
// not by its characters.
struct PermissionExtra {
    bool required = false;
    const char* explanation = nullptr;
    // The title reads the same in every language: shown as it stands, never looked up.
    bool titleAsItStands = false;
    friend constexpr bool operator==(PermissionExtra, PermissionExtra) = default;
};

// The texts are only marked for translation here and looked up at each use, which lets the table
// be constexpr and the language change at run time. The two labels without the macro belong to the
// rows that set titleAsItStands; a label that should be translated needs the macro and that flag
// left false.
constexpr EnumTable<OnboardingPermission, 5, PermissionExtra> onboardingPermissionTable{
    "OnboardingPermission",
    "permission",
    {{
        //: Permission name
        {OnboardingPermission::screenRecording,
         "screenRecording",
         QT_TRANSLATE_NOOP("OnboardingPermission", "Screen Recording"),
         nullptr,
         //: Permission explanation
         {true,
          QT_TRANSLATE_NOOP("OnboardingPermission",
                            "Required to record video and take screenshots. Without it the app can do nothing.")}},
        //: Permission name
        {OnboardingPermission::inputMonitoring,
         "inputMonitoring",
         QT_TRANSLATE_NOOP("OnboardingPermission", "Input Monitoring"),
         nullptr,
         //: Permission explanation
         {true, QT_TRANSLATE_NOOP("OnboardingPermission", "Detects clicks so the video can zoom to where you click "
                                                          "and show the keys you press.")}},
        {OnboardingPermission::microphone,
         "microphone",
         "Micro",
         nullptr,
         //: Permission explanation
         {false,
          QT_TRANSLATE_NOOP("OnboardingPermission",
                            "Optional — records your voice into the video when the microphone source is on."),
          true}},
        {OnboardingPermission::camera,
         "camera",
         "Camera",
         nullptr,
         //: Permission explanation
         {false, QT_TRANSLATE_NOOP("OnboardingPermission", "Optional — shows your webcam in a corner of the video."),
          true}},
        //: Permission name
        {OnboardingPermission::notifications,
         "notifications",
         QT_TRANSLATE_NOOP("OnboardingPermission", "Notifications"),
         nullptr,
         //: Permission explanation
         {false, QT_TRANSLATE_NOOP("OnboardingPermission",
                                   "Optional — tells you when an update is ready or an export has finished.")}},
    }}};
// Stops the build when a row is added, dropped or moved without the same change to the list in the
// header, which the model walks.
static_assert(onboardingPermissionTable.values() == kAllOnboardingPermissions);

// The context has to match the one given to QT_TRANSLATE_NOOP in the table, or the lookup finds
// nothing and the English source is shown.
QString tr(const char* source)
{
    return QCoreApplication::translate("OnboardingPermission", source);
}

// An access result knows only yes or no, so screen recording and input monitoring never come out
// as notDetermined. The reason is passed on only for a denial.
PermissionAnswer fromAccess(const AccessResult& access)
{
    if (access.granted)
        return {PermissionStatus::granted, {}};
    return {PermissionStatus::denied, access.reason};
}

} // namespace

QString rawValue(OnboardingPermission permission)
{
    return onboardingPermissionTable.rawValue(permission);
}

std::optional<OnboardingPermission> onboardingPermissionFromRawValue(const QString& raw)
{
    return onboardingPermissionTable.fromRawValue(raw);
}

namespace OnboardingPermissions {

// OnboardingModel::allRequiredGranted() builds on this, so changing a row's flag changes when
// onboarding counts as complete.
bool isRequired(OnboardingPermission permission)
{
    return onboardingPermissionTable.extra(permission).required;
}

QString title(OnboardingPermission permission)
{
    // Takes the label straight from the row, past any lookup; such labels are plain ASCII, which
    // fromLatin1() keeps exactly.
    if (onboardingPermissionTable.extra(permission).titleAsItStands)
        return QString::fromLatin1(onboardingPermissionTable.row(permission).label);
    return onboardingPermissionTable.label(permission);
}

QString explanation(OnboardingPermission permission)
{
    return tr(onboardingPermissionTable.extra(permission).explanation);
}

// The order matters, as the opener takes the first candidate that is installed. For the microphone
// that means the GNOME sound page, then the KDE one, then the standalone mixer, which needs no
// page argument.
std::vector<PermissionChecks::SettingsPanel> settingsPanels(OnboardingPermission permission)
{
    using Panel = PermissionChecks::SettingsPanel;
    switch (permission) {
    case OnboardingPermission::microphone:
        return {Panel{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
                Panel{QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
                Panel{QStringLiteral("pavucontrol"), {}}};
    case OnboardingPermission::notifications:
        return {Panel{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}},
                Panel{QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}}};
    // Listed by name instead of under a default, so that a compiler warning about unhandled
    // enumerators can point here when a permission is added. Their empty list leads request() to
    // the remedy text.
    case OnboardingPermission::screenRecording:
    case OnboardingPermission::inputMonitoring:
    case OnboardingPermission::camera:
        break;
    }
    return {};
}

QString remedy(OnboardingPermission permission)
{
    switch (permission) {
    case OnboardingPermission::screenRecording:
        return screenAccessGuidance();
    case OnboardingPermission::inputMonitoring:
        // The advice depends on the session at the time of the call: under Wayland the user has to
        // change to X11, while under X11 the X server's input extension is what to check.
        if (AccessProbe::isWaylandSession())
            //: What to do when clicks and keys cannot be observed in a Wayland session
            return tr("Following clicks and keys needs an X11 session: log out, choose an X11 (Xorg) session at "
                      "the login screen, then start Vantrel again.");
        //: What to do when the X server does not let Vantrel follow the input
        return tr("Vantrel cannot follow clicks and keys through the X server, which needs XInput 2.2 or later. "
                  "Check the X session, then start Vantrel again.");
    case OnboardingPermission::microphone:
        //: What to do when no sound server answers
        return tr("Start the sound server (PulseAudio or PipeWire), then check again.");
    case OnboardingPermission::camera:
        //: What to do when the camera device may not be opened
        return tr("Add your user to the \"video\" group, log in again, then check again.");
    case OnboardingPermission::notifications:
        //: What to do when no notification service runs
        return tr("Start your desktop's notification service, then check again.");
    }
    // Reached only by a value outside the enumerators, which gets an empty text.
    return {};
}

} // namespace OnboardingPermissions

namespace PermissionStatuses {

QString actionTitle(PermissionStatus status, bool hasSettingsPanel)
{
    // These texts use the "PermissionStatus" context, so they are looked up in full and not
    // through tr() above, which is bound to another context.
    switch (status) {
    case PermissionStatus::notDetermined:
        //: Permission button
        return QCoreApplication::translate("PermissionStatus", "Check again");
    case PermissionStatus::granted:
        //: Permission button
        return QCoreApplication::translate("PermissionStatus", "Granted");
    case PermissionStatus::denied:
        // Only a denied permission depends on the panel: a denied camera, which has none, should
        // be passed false and then reads "How to fix".
        return hasSettingsPanel
                   //: Permission button
                   ? QCoreApplication::translate("PermissionStatus", "Open Settings")
                   //: Permission button, when no settings panel can change the permission
                   : QCoreApplication::translate("PermissionStatus", "How to fix");
    }
    return {};
}

} // namespace PermissionStatuses

namespace PermissionProbe {

PermissionAnswer answerFor(const PermissionCheck& check)
{
    switch (check.outcome) {
    case PermissionCheck::Outcome::allowed:
        return {PermissionStatus::granted, {}};
    case PermissionCheck::Outcome::refused:
        return {PermissionStatus::denied, check.reason};
    // Nothing there to use is not a refusal, so it becomes notDetermined with its reason kept for
    // the tooltip. A missing microphone thus gets the "Check again" button, and request() neither
    // opens a panel nor returns a remedy for it.
    case PermissionCheck::Outcome::absent:
        break;
    }
    return {PermissionStatus::notDetermined, check.reason};
}

QString request(OnboardingPermission permission, PermissionStatus current, const PanelOpener& open)
{
    if (current != PermissionStatus::denied)
        return {};
    // A denied microphone with only pavucontrol installed opens that and returns an empty text. A
    // denied camera passes an empty list, for which the default opener returns false, so its
    // remedy is returned.
    if (open(OnboardingPermissions::settingsPanels(permission)))
        return {};
    return OnboardingPermissions::remedy(permission);
}

// PermissionProber runs this on pool threads, with several permissions and sometimes two reads of
// the same one at a time, so the checks called here must bear concurrent calls.
PermissionAnswer status(OnboardingPermission permission)
{
    switch (permission) {
    case OnboardingPermission::screenRecording:
        return fromAccess(AccessProbe::screenCapture());
    case OnboardingPermission::inputMonitoring:
        return fromAccess(AccessProbe::inputMonitoring());
    case OnboardingPermission::microphone:
        // Device and service checks have a third outcome, absent, and so go through answerFor()
        // instead of fromAccess().
        return answerFor(PermissionChecks::microphone());
    case OnboardingPermission::camera:
        return answerFor(PermissionChecks::camera());
    case OnboardingPermission::notifications:
        return answerFor(PermissionChecks::notificationServer());
    }
    return {};
}

} // namespace PermissionProbe
} // namespace vantrel
