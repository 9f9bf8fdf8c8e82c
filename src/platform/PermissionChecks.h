#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel {

// What one look at a capability of this desktop found. Linux asks the user for none of
// them: each is simply there and usable, refused, or has nothing behind it.
struct PermissionCheck {
    enum class Outcome {
        absent,  // nothing to use: no microphone, no camera
        allowed, // usable now
        refused, // present but not usable by this user, or the service behind it is missing
    };
    Outcome outcome = Outcome::absent;
    QString reason; // why not, for the user; empty when allowed

    friend bool operator==(const PermissionCheck&, const PermissionCheck&) = default;
};

// The checks behind the onboarding window's permission rows. Each one blocks for a short,
// bounded time and may run on any thread; none of them starts a service or prompts anyone.
namespace PermissionChecks {

// The sound server's sources, connecting without ever starting a server: a source that is
// not the monitor of a sink → allowed; only monitors, or none → absent; no server answers
// within a few seconds → refused.
PermissionCheck microphone();

// The video capture nodes ("video0", ...) in `deviceFolder`, by the rule the camera capture
// follows: one this user can read and write → allowed; nodes but none usable → refused; no
// node → absent.
PermissionCheck camera(const QString& deviceFolder = QStringLiteral("/dev"));

// Whether a notification server (org.freedesktop.Notifications) has an owner on the bus at
// `busAddress` (empty: the session bus): yes → allowed; no, or no bus → refused.
PermissionCheck notificationServer(const QString& busAddress = {});

// A desktop settings panel: a program and its arguments.
struct SettingsPanel {
    QString program;
    QStringList arguments;
};

// Whether one of `candidates` is installed here (its program found on PATH): what
// openSettingsPanel() would start.
bool hasSettingsPanel(const std::vector<SettingsPanel>& candidates);

// Starts the first of `candidates` whose program is installed (found on PATH), detached;
// false, having started nothing, when none is.
bool openSettingsPanel(const std::vector<SettingsPanel>& candidates);

} // namespace PermissionChecks
} // namespace vantrel
