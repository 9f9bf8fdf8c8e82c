#include "services/update/Updater.h"

#include "platform/Clock.h"
#include "services/BundleInfo.h"
#include "services/ServicesLog.h"
#include "services/update/SelfInstall.h"
#include "services/update/UpdateWindow.h"

#include <QApplication>
#include <QDesktopServices>

namespace vantrel {
namespace {

// The feed's detached signature is one base64 line.
constexpr qint64 maxSignatureBytes = 1024;

} // namespace

bool UpdaterConfig::isSetUp() const
{
    return BundleInfo::isPermittedServiceUrl(feedUrl) && !publicKey.isEmpty();
}

Updater::Updater(UpdaterConfig config, Clock& clock, UpdaterHooks hooks, QObject* parent)
    : QObject(parent), config_(std::move(config)), clock_(clock), hooks_(std::move(hooks))
{
    if (!hooks_.openUrl)
        hooks_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!hooks_.immediateFocus)
        hooks_.immediateFocus = [] { return QApplication::activeWindow() != nullptr; };
}

Updater::~Updater()
{
    if (window_)
        delete window_.data();
}

void Updater::start(UpdateFrameworkDelegate& delegate)
{
    delegate_ = &delegate;
    if (!config_.isSetUp()) {
        qCInfo(lcUpdate) << "update checks are not set up in this build (no feed address or key)";
        return;
    }
    check(false);
    scheduleNext();
}

void Updater::scheduleNext()
{
    nextCheck_ = clock_.schedule(config_.checkIntervalSec, this, [this] {
        check(false);
        scheduleNext();
    });
}

void Updater::checkForUpdates()
{
    check(true);
}

void Updater::check(bool userInitiated)
{
    if (!delegate_)
        return;
    if (userInitiated && window_) {
        if (window_->kind() == UpdateWindow::Kind::found) {
            // The update is already on show: bring it forward.
            window_->present();
            delegate_->updateGotAttention(*shownItem_);
            return;
        }
        window_->close();
    }
    if (checking_) {
        userInitiated_ = userInitiated_ || userInitiated;
        return;
    }
    if (!config_.isSetUp()) {
        if (userInitiated)
            //: Software-update window: the build has no update feed
            showWindow(UpdateWindow::failed(tr("Update checks are not set up in this build of Vantrel.")));
        return;
    }
    checking_ = true;
    userInitiated_ = userInitiated;
    network_.fetch(config_.feedUrl, config_.feedLimits, [this](UpdateNetwork::Result feed) {
        if (!feed) {
            finishCheck(std::unexpected(feed.error()));
            return;
        }
        const UpdateNetwork::Limits limits{maxSignatureBytes, config_.feedLimits.totalMs, config_.feedLimits.stallMs};
        network_.fetch(UpdateFeed::signatureUrl(config_.feedUrl), limits,
                       [this, feed = std::move(*feed)](UpdateNetwork::Result signature) {
                           if (!signature) {
                               finishCheck(std::unexpected(signature.error()));
                               return;
                           }
                           checkFeed(feed, *signature);
                       });
    });
}

void Updater::checkFeed(const QByteArray& feed, const QByteArray& signatureText)
{
    const auto signature = UpdateFeed::decodeSignature(signatureText);
    if (!signature || !UpdateFeed::verify(feed, *signature, config_.publicKey)) {
        finishCheck(std::unexpected(UpdateError{QStringLiteral("the feed's signature does not verify")}));
        return;
    }
    const auto items = UpdateFeed::parse(feed);
    if (!items) {
        finishCheck(std::unexpected(items.error()));
        return;
    }
    finishCheck(UpdateFeed::newestUpdate(*items, config_.runningVersion));
}

void Updater::finishCheck(std::expected<std::optional<UpdateItem>, UpdateError> outcome)
{
    const bool user = userInitiated_;
    checking_ = false;
    userInitiated_ = false;
    if (!outcome) {
        qCWarning(lcUpdate) << "update check failed:" << outcome.error().reason;
        if (user)
            //: Software-update window: the check failed; %1 says why
            showWindow(UpdateWindow::failed(tr("Vantrel could not check for updates: %1").arg(outcome.error().reason)));
        emit checkFinished();
        return;
    }
    if (!*outcome) {
        qCInfo(lcUpdate) << "update check: no newer version than" << config_.runningVersion;
        delegate_->foundNoUpdate();
        if (user)
            showWindow(UpdateWindow::upToDate(config_.runningVersion));
        emit checkFinished();
        return;
    }
    const UpdateItem item = **outcome;
    qCInfo(lcUpdate) << "update check: found version" << item.displayVersion << (item.critical ? "(critical)" : "");
    delegate_->foundValidUpdate(item);
    bool showsItself = true;
    if (!user)
        showsItself = !delegate_->supportsGentleScheduledReminders()
                      || delegate_->shouldShowScheduledUpdate(item, hooks_.immediateFocus());
    delegate_->willShowUpdate(showsItself, item, UserUpdateState{user, 0});
    if (showsItself) {
        shownItem_ = item;
        auto* window = UpdateWindow::found(item.displayVersion, config_.runningVersion, item.critical,
                                           SelfInstall::canReplace(config_.executable));
        connect(window, &UpdateWindow::installRequested, this, &Updater::install);
        showWindow(window);
        delegate_->updateGotAttention(item);
    }
    emit checkFinished();
}

void Updater::showWindow(UpdateWindow* window)
{
    if (window_) {
        // Replaced, not finished: the handling of the check goes on in the new window.
        window_->disconnect(this);
        window_->close();
    }
    window_ = window;
    connect(window, &UpdateWindow::finished, this, [this, window] {
        if (window_ == window)
            window_ = nullptr;
        if (delegate_)
            delegate_->willFinishUpdateSession();
    });
    window->present();
}

void Updater::install()
{
    if (!shownItem_ || installing_)
        return;
    const UpdateItem item = *shownItem_;
    if (!SelfInstall::canReplace(config_.executable)) {
        // The browser takes the download; the user installs it the way this copy came.
        qCInfo(lcUpdate) << "this copy cannot replace itself: opening the download of" << item.displayVersion;
        hooks_.openUrl(item.downloadUrl);
        if (window_)
            window_->close();
        return;
    }
    if (item.size > config_.maxDownloadBytes) {
        failInstall(QStringLiteral("the download is larger than %1 bytes").arg(config_.maxDownloadBytes));
        return;
    }
    installing_ = true;
    if (window_)
        window_->setBusy(true);
    // One byte over the announced size is already too long.
    const UpdateNetwork::Limits limits{item.size, config_.downloadTotalMs, config_.downloadStallMs};
    network_.fetch(item.downloadUrl, limits,
                   [this, item](UpdateNetwork::Result download) { installDownload(item, std::move(download)); });
}

void Updater::installDownload(const UpdateItem& item, UpdateNetwork::Result download)
{
    installing_ = false;
    if (!download) {
        failInstall(download.error().reason);
        return;
    }
    if (download->size() != item.size) {
        failInstall(
            QStringLiteral("the download has %1 bytes, the feed announced %2").arg(download->size()).arg(item.size));
        return;
    }
    if (!UpdateFeed::verify(*download, item.signature, config_.publicKey)) {
        failInstall(QStringLiteral("the download's signature does not verify"));
        return;
    }
    if (const auto placed = SelfInstall::replace(config_.executable, *download); !placed) {
        failInstall(placed.error().reason);
        return;
    }
    qCInfo(lcUpdate) << "installed version" << item.displayVersion << "over" << config_.executable << "; relaunching";
    if (hooks_.relaunch)
        hooks_.relaunch(config_.executable);
}

void Updater::failInstall(const QString& reason)
{
    qCWarning(lcUpdate) << "update not installed:" << reason;
    if (window_)
        window_->showInstallFailure(reason);
    emit installFailed(reason);
}

} // namespace vantrel
