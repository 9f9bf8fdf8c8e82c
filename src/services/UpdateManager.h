#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vantrel {

// The owner of software updates: whether a critical update blocks the application, which
// version is waiting, and the version running now.
//
// This build has no update feed to check, so no update is ever found: isBlocked stays
// false, pendingVersion stays empty, and canCheckForUpdates() is false so that the control
// panel does not offer a check that cannot happen.
//
// Main thread only. Created when the control panel is first built and kept for the run.
class UpdateManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY isBlockedChanged)
    Q_PROPERTY(std::optional<QString> pendingVersion READ pendingVersion NOTIFY pendingVersionChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
public:
    explicit UpdateManager(QObject* parent = nullptr);
    ~UpdateManager() override;

    // True while a found update is marked critical (the forced-update gate).
    bool isBlocked() const { return isBlocked_; }
    // The display version of a found update; none when no update is waiting.
    std::optional<QString> pendingVersion() const { return pendingVersion_; }
    // The running application's version ("CFBundleShortVersionString"), "?" when unknown.
    static QString currentVersion();

    // Whether a user-initiated check can run. False in this build: there is no update feed.
    static bool canCheckForUpdates() { return false; }
    // A user-initiated check. Without an update feed there is nothing to check; it only
    // logs that.
    void checkForUpdates();

signals:
    void isBlockedChanged(bool blocked);
    void pendingVersionChanged(const std::optional<QString>& version);

private:
    bool isBlocked_ = false;
    std::optional<QString> pendingVersion_;
};

} // namespace vantrel
