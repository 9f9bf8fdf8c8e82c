#pragma once

#include "platform/UserNotifications.h"
#include "services/update/UpdateFramework.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class Clock;
struct UpdaterHooks;

// The content of the update notification.
struct UpdateNotice {
    QString version;
    // The update is downloaded and installs on relaunch.
    bool readyToInstall = false;

    QString title() const;
    QString body() const;
};

// The owner of software updates: it starts the update framework, follows what it reports
// and publishes which version is waiting (the tray icon's badge, the panel's update button)
// and whether a critical update blocks the application (the forced-update screen). It
// announces updates the framework does not show itself with one desktop notification,
// "app.vantrel.update", and offers the user-initiated check.
//
// Main thread only. Created with the tray scene and kept for the run.
class UpdateManager final : public QObject, private UpdateFrameworkDelegate, private UserNotificationsDelegate {
    Q_OBJECT
    Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY isBlockedChanged)
    Q_PROPERTY(std::optional<QString> pendingVersion READ pendingVersion NOTIFY pendingVersionChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
public:
    // The identifier of the one update notification.
    static QString notificationIdentifier() { return QStringLiteral("app.vantrel.update"); }

    // Starts `framework` at once with this manager as its delegate, and posts through
    // `notifications`.
    UpdateManager(std::unique_ptr<UpdateFramework> framework, std::unique_ptr<UserNotifications> notifications,
                  QObject* parent = nullptr);
    // Without an update framework: nothing is ever found and no check can run.
    explicit UpdateManager(QObject* parent = nullptr);
    // The application's: the updater over the bundled feed address and key ("SUFeedURL",
    // "SUPublicEDKey"; in a build for tests also VANTREL_UPDATE_FEED_URL and
    // VANTREL_UPDATE_PUBLIC_KEY), checking daily on `clock`, and the desktop's notifications.
    // `hooks` hand the application over to an installed program and take it back (see
    // Updater); a build for tests also takes the time the installed program has to come up
    // from VANTREL_UPDATE_READY_LIMIT (seconds), and whom the install acts for from
    // VANTREL_UPDATE_INSTALL_USER ("uid:gid").
    static std::unique_ptr<UpdateManager> forApplication(Clock& clock, UpdaterHooks hooks);
    ~UpdateManager() override;

    // True while a found update is marked critical (the forced-update gate).
    bool isBlocked() const { return isBlocked_; }
    // The display version of a found update; none when no update is waiting.
    std::optional<QString> pendingVersion() const { return pendingVersion_; }
    // The running application's version ("CFBundleShortVersionString"), "?" when unknown.
    static QString currentVersion();

    // Whether a user-initiated check can run: false when this build has no update feed.
    bool canCheckForUpdates() const;
    // A user-initiated check, with the framework's own progress and result windows.
    void checkNow();

    UpdateFramework* framework() const { return framework_.get(); }

signals:
    void isBlockedChanged(bool blocked);
    void pendingVersionChanged(const std::optional<QString>& version);

private:
    // UpdateFrameworkDelegate
    void foundValidUpdate(const UpdateItem& item) override;
    void foundNoUpdate() override;
    bool supportsGentleScheduledReminders() const override { return true; }
    bool shouldShowScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
    void willShowUpdate(bool showsItself, const UpdateItem& item, const UserUpdateState& state) override;
    void updateGotAttention(const UpdateItem& item) override;
    void willFinishUpdateSession() override;

    // UserNotificationsDelegate
    NotificationPresentation presentationWhileActive(const QString& identifier) override;
    void responded(const QString& identifier, std::function<void()> completion) override;

    void postNotification(const UpdateNotice& notice);
    void setPendingVersion(std::optional<QString> version);
    void setBlocked(bool blocked);

    std::unique_ptr<UserNotifications> notifications_;
    std::unique_ptr<UpdateFramework> framework_;
    bool isBlocked_ = false;
    std::optional<QString> pendingVersion_;
};

} // namespace vantrel
