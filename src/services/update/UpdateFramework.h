#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vantrel {

// One update offered by the feed, as the update framework reports it.
struct UpdateItem {
    QString displayVersion;
    // The publisher marked the update as required: the running version may not go on.
    bool critical = false;
    QUrl downloadUrl;
    qint64 size = 0;
    // The download's detached Ed25519 signature (raw bytes).
    QByteArray signature;

    bool operator==(const UpdateItem&) const = default;
};

// Where the framework's handling of one update stands.
struct UserUpdateState {
    // The stage in which the update is downloaded and installs on relaunch.
    static constexpr int downloadedStage = 2;

    bool userInitiated = false;
    int stage = 0; // 0: not downloaded
};

// What the update framework tells its owner, as the updater and as its own user interface.
class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;

    // The updater's reports.
    virtual void foundValidUpdate(const UpdateItem& item) = 0;
    virtual void foundNoUpdate() = 0;

    // The user interface's questions and reports.
    virtual bool supportsGentleScheduledReminders() const = 0;
    // Whether the framework shows a scheduled update itself; `immediateFocus`: a Vantrel
    // window is active.
    virtual bool shouldShowScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    // The framework will (`showsItself`) or will not show `item`.
    virtual void willShowUpdate(bool showsItself, const UpdateItem& item, const UserUpdateState& state) = 0;
    // The framework's update window came forward for the update.
    virtual void updateGotAttention(const UpdateItem& item) = 0;
    // The framework has finished its handling of a check (installed, postponed, dismissed,
    // or the result window closed).
    virtual void willFinishUpdateSession() = 0;
};

// The software-update framework under UpdateManager: it checks the feed on its own
// schedule, shows its own windows and calls its delegate back. Main thread only.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    // Starts the updater at once: scheduled checks begin, reported to `delegate`.
    virtual void start(UpdateFrameworkDelegate& delegate) = 0;
    // A user-initiated check, with the framework's own progress and result windows.
    virtual void checkForUpdates() = 0;
    // False when this build has no feed (or no key) to check against.
    virtual bool canCheckForUpdates() const = 0;
};

} // namespace vantrel
