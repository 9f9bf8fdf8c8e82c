/*
 * Stands between an update framework and the desktop's notifications, and turns the framework's
 * reports into two pieces of state: the pending version and the blocked flag, each announced by a
 * signal when it changes. forApplication reads the configuration and assembles the real parts;
 * either part may be null, which the methods check. Reports that change state are queued to this
 * object's thread and take effect in order, after the framework's call has returned. Clicking the
 * notification leads back to checkNow.
 */
#include "services/UpdateManager.h"

#include "services/engine/BundleInfo.h"
#include "services/engine/ServicesLog.h"
#include "services/engine/ServicesLogLines.h"
#include "services/update/UpdateFeed.h"
#include "services/update/Updater.h"

#include <QCoreApplication>
#include <QPointer>

namespace vantrel {

QString UpdateNotice::title() const
{
    //: Update notification title; %1 is a version like 0.3.0
    return QCoreApplication::translate("UpdateNotice", "Vantrel %1 is available").arg(version);
}

QString UpdateNotice::body() const
{
    //: Update notification body
    return readyToInstall ? QCoreApplication::translate("UpdateNotice", "Downloaded — click to install and relaunch.")
                          //: Update notification body
                          : QCoreApplication::translate("UpdateNotice", "Click to see what is new and update.");
}

UpdateManager::UpdateManager(std::unique_ptr<UpdateFramework> framework,
                             std::unique_ptr<UserNotifications> notifications, QObject* parent)
    : QObject(parent), notifications_(std::move(notifications)), framework_(std::move(framework))
{
    // The framework starts last, because start receives this object and may report to it, and by
    // then the notifications have their delegate.
    if (notifications_)
        notifications_->setDelegate(this);
    if (framework_)
        framework_->start(*this);
}

UpdateManager::UpdateManager(QObject* parent) : UpdateManager(nullptr, nullptr, parent) {}

std::unique_ptr<UpdateManager> UpdateManager::forApplication(Clock& clock, UpdaterHooks hooks)
{
    // A build for tests takes the feed and its key (and the installer's limits below) from the
    // environment too; a plain build only trusts the ones it was built with.
    if (BundleInfo::takesTestOverrides())
        qCInfo(lcUpdate) << "a build for tests: the environment may name the update feed and its key";
    UpdaterConfig config;
    const QString feedKey = QStringLiteral("SUFeedURL");
    config.feedUrl = BundleInfo::serviceUrl(feedKey).value_or(QUrl());
    // A missing or blank address passes silently; the warning is for text that was given but
    // yielded no usable address.
    if (config.feedUrl.isEmpty() && !BundleInfo::string(feedKey).value_or(QString()).trimmed().isEmpty())
        qCWarning(lcUpdate) << "the update feed must be HTTPS (or HTTP on this machine): update checks are off";
    // Trimming makes a key of nothing but spaces count as absent, so it causes no warning.
    const QString key = BundleInfo::string(QStringLiteral("SUPublicEDKey")).value_or(QString()).trimmed();
    if (const auto decoded = UpdateFeed::decodePublicKey(key))
        config.publicKey = *decoded;
    else if (!key.isEmpty())
        qCWarning(lcUpdate) << "the update feed's public key is not a base64 Ed25519 key: update checks are off";
    config.runningVersion = currentVersion();
    config.executable = QCoreApplication::applicationFilePath();
    // The first argument is the program itself, which is already in executable; "app --x" leaves
    // just "--x".
    config.arguments = QCoreApplication::arguments().mid(1);
    if (BundleInfo::takesTestOverrides()) {
        bool valid = false;
        const double readyLimit = qEnvironmentVariable("VANTREL_UPDATE_READY_LIMIT").toDouble(&valid);
        // An unset variable is an empty string, which fails to parse, so the configured default
        // stays. Zero and negative limits are ignored as well.
        if (valid && readyLimit > 0)
            config.readyLimitSec = readyLimit;
        // "uid:gid": whom the install acts for, so that a suite run by the superuser can go
        // through a whole install on a program file of that user.
        const QStringList user = qEnvironmentVariable("VANTREL_UPDATE_INSTALL_USER").split(QLatin1Char(':'));
        bool uidValid = false;
        bool gidValid = false;
        // Both halves must be numbers: "1000:100" sets the user, while "1000" or "1000:abc" leaves
        // the default in place.
        if (user.size() == 2) {
            const uint uid = user[0].toUInt(&uidValid);
            const uint gid = user[1].toUInt(&gidValid);
            if (uidValid && gidValid)
                config.user = {uid, gid};
        }
    }
    auto updater = std::make_unique<Updater>(std::move(config), clock, std::move(hooks));
    return std::make_unique<UpdateManager>(std::move(updater), makeDesktopNotifications());
}

UpdateManager::~UpdateManager()
{
    // The framework goes first: it may still report while its windows close.
    framework_.reset();
    // The notifications object is destroyed only after this body, so the delegate is cleared to
    // keep it from calling into a half-destroyed manager.
    if (notifications_)
        notifications_->setDelegate(nullptr);
}

QString UpdateManager::currentVersion()
{
    return BundleInfo::shortVersion().value_or(QStringLiteral("?"));
}

bool UpdateManager::canCheckForUpdates() const
{
    return framework_ && framework_->canCheckForUpdates();
}

void UpdateManager::checkNow()
{
    if (!framework_) {
        qCInfo(lcUpdate) << "update check: this build has no update framework";
        return;
    }
    framework_->checkForUpdates();
}

// The item is only a reference and may be gone when the queued call runs, so the two values needed
// are copied first. A critical update sets the block, but an ordinary one does not lift it;
// foundNoUpdate does that.
void UpdateManager::foundValidUpdate(const UpdateItem& item)
{
    const QString version = item.displayVersion;
    const bool critical = item.critical;
    QMetaObject::invokeMethod(
        this,
        [this, version, critical] {
            setPendingVersion(version);
            if (critical)
                setBlocked(true);
        },
        Qt::QueuedConnection);
}

void UpdateManager::foundNoUpdate()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            setPendingVersion(std::nullopt);
            setBlocked(false);
        },
        Qt::QueuedConnection);
}

// Agrees only when the update would get the focus at once. For a scheduled update that does not
// show itself, willShowUpdate posts a notification instead.
bool UpdateManager::shouldShowScheduledUpdate(const UpdateItem&, bool immediateFocus)
{
    return immediateFocus;
}

// Posts nothing if the update shows itself or the user asked for the check, since the user is then
// already looking. For a scheduled check whose update is already downloaded, the notice has
// readyToInstall true and its body offers to install and relaunch.
void UpdateManager::willShowUpdate(bool showsItself, const UpdateItem& item, const UserUpdateState& state)
{
    if (showsItself || state.userInitiated)
        return;
    const UpdateNotice notice{item.displayVersion, state.stage == UserUpdateState::downloadedStage};
    QMetaObject::invokeMethod(
        this, [this, notice] { postNotification(notice); }, Qt::QueuedConnection);
}

void UpdateManager::updateGotAttention(const UpdateItem&)
{
    if (notifications_)
        notifications_->removeDelivered(notificationIdentifier());
}

void UpdateManager::willFinishUpdateSession()
{
    // The flag is read inside the queued call, not before it. A critical update reported just
    // earlier has its own call ahead in the queue, so its block is already set when this one runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // While blocked the version stays, so that the forced-update screen names it.
            if (!isBlocked_)
                setPendingVersion(std::nullopt);
        },
        Qt::QueuedConnection);
}

NotificationPresentation UpdateManager::presentationWhileActive(const QString&)
{
    return {.banner = true, .sound = true};
}

// Both calls go into the same queue, so for the update notification the check starts before
// completion runs. Completion runs for other identifiers too.
void UpdateManager::responded(const QString& identifier, std::function<void()> completion)
{
    if (identifier == notificationIdentifier())
        QMetaObject::invokeMethod(
            this, [this] { checkNow(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion)] { completion(); }, Qt::QueuedConnection);
}

void UpdateManager::postNotification(const UpdateNotice& notice)
{
    if (!notifications_)
        return;
    // The answer may arrive after the manager and its notifications are gone. The callback
    // therefore captures a guarded pointer, which turns null on deletion, and not this.
    QPointer<UserNotifications> centre(notifications_.get());
    notifications_->requestAuthorization([centre, notice](bool granted, const QString& error) {
        // An error is only logged here; whether to go on is decided by granted alone.
        if (!error.isEmpty())
            qCWarning(lcUpdate, ServicesLogLines::notificationPermissionFailed, qUtf8Printable(error));
        if (!granted) {
            qCInfo(lcUpdate, ServicesLogLines::notificationPermissionDenied);
            return;
        }
        if (!centre)
            return;
        centre->add(notificationIdentifier(), {notice.title(), notice.body(), true}, [](const QString& failure) {
            if (!failure.isEmpty())
                qCWarning(lcUpdate, ServicesLogLines::updateNotificationFailed, qUtf8Printable(failure));
        });
    });
}

// Two empty values compare equal, so repeated reports of no update emit nothing after the first.
// The member is assigned before the signal, so a slot that reads it back sees the new value.
void UpdateManager::setPendingVersion(std::optional<QString> version)
{
    if (pendingVersion_ == version)
        return;
    pendingVersion_ = std::move(version);
    emit pendingVersionChanged(pendingVersion_);
}

// Emits only on a real change, so a second critical report while already blocked stays silent.
void UpdateManager::setBlocked(bool blocked)
{
    if (isBlocked_ == blocked)
        return;
    isBlocked_ = blocked;
    emit isBlockedChanged(blocked);
}

} // namespace vantrel

#include "moc_UpdateManager.cpp"
