#pragma once

#include "services/update/UpdateFramework.h"
#include "services/update/UpdateNetwork.h"
#include "services/update/UpdateWindow.h"

#include <QObject>
#include <QPointer>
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
    QString executable; // the program file an installed update replaces
    double checkIntervalSec = 24 * 60 * 60;
    UpdateNetwork::Limits feedLimits{1024 * 1024, 60000, 20000};
    qint64 maxDownloadBytes = 512LL * 1024 * 1024;
    int downloadTotalMs = 30 * 60 * 1000;
    int downloadStallMs = 30000;

    bool isSetUp() const;
};

// What the updater asks of the application.
struct UpdaterHooks {
    // Starts the replaced program and quits this one through the Quit road.
    std::function<void(const QString& executable)> relaunch;
    // Opens a download in the browser (the desktop's, by default).
    std::function<bool(const QUrl&)> openUrl;
    // Whether a Vantrel window is active (by default, whether the application has an active window).
    std::function<bool()> immediateFocus;
};

// The software-update framework: checks the signed feed at start, every day on `clock` and
// on request; reports to its delegate; shows its own windows (found, up to date, failed);
// installs a verified download over the running program where that program may replace
// itself, and otherwise opens the download in the browser.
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
    bool isChecking() const { return checking_; }
    // What the found window's main button does: install and relaunch, or open the download.
    void install();

signals:
    // A check ended, whatever its outcome.
    void checkFinished();
    // Downloading, verifying or installing the update failed; nothing was installed.
    void installFailed(const QString& reason);

private:
    void check(bool userInitiated);
    void scheduleNext();
    void checkFeed(const QByteArray& feed, const QByteArray& signatureText);
    void finishCheck(std::expected<std::optional<UpdateItem>, UpdateError> outcome);
    void showWindow(UpdateWindow* window);
    void installDownload(const UpdateItem& item, UpdateNetwork::Result download);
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
};

} // namespace vantrel
