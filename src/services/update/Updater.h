#pragma once

#include "core/BackgroundWork.h"
#include "services/update/SelfInstall.h"
#include "services/update/UpdateFramework.h"
#include "services/update/UpdateNetwork.h"
#include "services/update/UpdateWindow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class Clock;
class TimerHandle;

// Where the updater looks and what it may do. A blank feed address or key means update
// checks are not set up in this build.
struct UpdaterConfig {
    QUrl feedUrl;         // HTTPS, or HTTP on loopback
    QByteArray publicKey; // the feed's Ed25519 public key (32 bytes)
    QString runningVersion;
    QString executable;    // the program file an installed update replaces
    QStringList arguments; // what the new program is started with
    // Who replaces the program file: this process's effective user.
    SelfInstall::User user = SelfInstall::User::effective();
    // How long the new program has to say it started before the previous one goes back.
    double relaunchLimitSec = 30;
    // How long the new program has, once started, to come up (its event loop turning with its
    // tray icon or panel showing) before this copy ends it and takes over again. Generous: the
    // new copy first waits for this one to finish a recording and let go of the guard.
    double readyLimitSec = 60;
    double checkIntervalSec = 24 * 60 * 60;
    UpdateNetwork::Limits feedLimits{1024 * 1024, 60000, 20000};
    qint64 maxDownloadBytes = 512LL * 1024 * 1024;
    int downloadTotalMs = 30 * 60 * 1000;
    int downloadStallMs = 30000;

    bool isSetUp() const;
};

// What the updater asks of the application.
struct UpdaterHooks {
    // The installed program has started and said so: let go of the single-instance guard,
    // the hot keys, the tray icon and the windows so that it can take them, and keep running
    // as its watchdog until it is up.
    std::function<void()> standAside;
    // The installed program at `executable` is up: quit this one through the Quit road.
    std::function<void(const QString& executable)> relaunch;
    // The installed program started but did not come up; it was ended and the previous program
    // is back in place: take the guard, the hot keys and the tray icon back and run on.
    std::function<void()> takeBack;
    // Opens a download in the browser (the desktop's, by default).
    std::function<bool(const QUrl&)> openUrl;
    // Whether a Vantrel window is active (by default, whether the application has an active window).
    std::function<bool()> immediateFocus;
};

// The software-update framework: checks the signed feed at start, every day on `clock` and
// on request; reports to its delegate; shows its own windows (found, up to date, failed);
// installs a verified download over the running program where that program may replace
// itself, and otherwise opens the download in the browser.
//
// Installing keeps the previous program file beside the new one and starts the new program
// with VANTREL_RELAUNCH_TOKEN set to a file, not yet made, in a folder only this user can
// enter (see RelaunchReport). The new program makes that file as soon as it starts, before it
// waits for the single-instance guard this copy still holds: then this copy stands aside
// (`standAside`) and watches. Once the new program says it is up, the previous program file
// goes and this copy quits (`relaunch`). When it does not say it started within
// `relaunchLimitSec`, or not that it is up within `readyLimitSec` after, or it ends first, the
// new program is killed through a pidfd and waited for, the previous file is put back, this
// copy takes its place again (`takeBack`) and says the update failed. The disk work runs on
// a pool of the updater's own; the window shows how far it got.
class Updater final : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    Updater(UpdaterConfig config, Clock& clock, UpdaterHooks hooks, QObject* parent = nullptr);
    ~Updater() override;

    void start(UpdateFrameworkDelegate& delegate) override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override { return config_.isSetUp(); }

    // The window shown now, if any.
    UpdateWindow* window() const { return window_; }
    // What the found window's main button does: install and relaunch, or open the download.
    void install();

signals:
    // A check ended, whatever its outcome.
    void checkFinished();
    // Downloading, verifying or installing the update failed; nothing was installed.
    void installFailed(const QString& reason);
    // What start() found beside the program file and removed: the files of an installation
    // that was killed half-way.
    void leftoversRemoved(const QStringList& names);

private:
    void check(bool userInitiated);
    void scheduleNext();
    void checkFeed(const QByteArray& feed, const QByteArray& signatureText);
    void finishCheck(std::expected<std::optional<UpdateItem>, UpdateError> outcome);
    void showWindow(UpdateWindow* window);
    void installDownload(const UpdateItem& item, UpdateNetwork::Result download);
    void startInstalled(std::shared_ptr<SelfInstall::Installation> installation, const QString& version);
    void checkRelaunch();
    void abandonRelaunch(const QString& reason);
    void endRelaunchWait();
    void showProgress(const QString& text, int percent);
    void failInstall(const QString& reason);

    UpdaterConfig config_;
    Clock& clock_;
    UpdaterHooks hooks_;
    UpdateFrameworkDelegate* delegate_ = nullptr;
    UpdateNetwork network_;
    std::unique_ptr<TimerHandle> nextCheck_;
    bool checking_ = false;
    bool userInitiated_ = false;
    bool installing_ = false;
    std::optional<UpdateItem> shownItem_;
    QPointer<UpdateWindow> window_;

    // The new program's start, while this copy waits for it to say so.
    struct Relaunch;
    std::unique_ptr<Relaunch> relaunch_;
    // The disk work of installing; declared last, so it ends first.
    BackgroundPool pool_;
};

} // namespace vantrel
