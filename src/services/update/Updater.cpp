/*
 * Drives an update from the signed feed to a running new program, as a chain of callbacks. A check
 * fetches the feed, then its signature, verifies, parses and ends in finishCheck(), which tells
 * the delegate and may show a window. Pressing that window's button leads through install(),
 * installDownload() and startInstalled() to checkRelaunch(), which repeats until the new program
 * is up or abandonRelaunch() restores the old file. The flags checking_ and installing_ keep each
 * chain from running twice at once, and relaunch_ holds the state of the last stage. start() must
 * come first, because check() does nothing without a delegate.
 */
#include "services/update/Updater.h"

#include "platform/Clock.h"
#include "platform/ProcessState.h"
#include "platform/RelaunchReport.h"
#include "platform/SessionBus.h"
#include "core/ThreadNames.h"
#include "services/engine/BundleInfo.h"
#include "services/engine/ServicesLog.h"
#include "services/update/SelfInstall.h"
#include "services/update/UpdateWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <chrono>

namespace vantrel {
namespace {

// The feed's detached signature is one base64 line.
constexpr qint64 maxSignatureBytes = 1024;
// How often the wait for the new program looks again (a file watcher usually sees it first).
constexpr double relaunchPollSec = 0.25;
// How long a killed new program may take to be gone before its file is put back regardless.
constexpr std::chrono::seconds killWait{10};

} // namespace

// State of one attempt to hand over to the new program. It lives from startInstalled() until the
// new program is up or, after a failure, until the work of putting the old file back has reported.
struct Updater::Relaunch {
    // Null once abandonRelaunch() has taken it, which is how checkRelaunch() knows that the wait
    // is over.
    std::shared_ptr<SelfInstall::Installation> installation;
    QString version;
    // Made by mkdtemp: only this user may enter it, so nobody else can make the token.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/vantrel-relaunch-XXXXXX")};
    // Only a path at first: the file's appearance is the message. The path of the second message,
    // that the program is up, is derived from it.
    QString token;
    qint64 pid = 0;
    // The new program, through a pidfd: its end wakes the wait, and a kill reaches only it.
    std::shared_ptr<ProcessHandle> process;
    // Declared after the process so that it is destroyed before the handle whose descriptor it
    // listens on.
    std::unique_ptr<QSocketNotifier> ended;
    // Whether it said it started (this copy stood aside), and when the present stage began.
    bool started = false;
    // Seconds of the clock's uptime, set at launch and again when the token is seen, so each stage
    // gets its full limit.
    double stageStartedAt = 0;
    std::unique_ptr<QFileSystemWatcher> watcher;
    std::unique_ptr<TimerHandle> poll;
};

// A filled-in address that is not permitted counts as not set up, just like a blank one.
bool UpdaterConfig::isSetUp() const
{
    return BundleInfo::isPermittedServiceUrl(feedUrl) && !publicKey.isEmpty();
}

Updater::Updater(UpdaterConfig config, Clock& clock, UpdaterHooks hooks, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      clock_(clock),
      hooks_(std::move(hooks)),
      pool_(ThreadNames::update, QThread::idealThreadCount())
{
    // Only these two hooks get defaults. The other three may stay empty and are tested before each
    // call.
    if (!hooks_.openUrl)
        hooks_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!hooks_.immediateFocus)
        hooks_.immediateFocus = [] { return QApplication::activeWindow() != nullptr; };
}

Updater::~Updater()
{
    // A task still on the disk (or waiting for its turn) finishes first; what it posts back
    // is dropped with this object.
    pool_.waitForDone();
    // The window has no parent to delete it. Deleting it sends no close event, so the delegate is
    // not told that the session finished.
    if (window_)
        delete window_.data();
}

// Clearing leftovers does not depend on the feed being set up, so it is queued before that test.
// The delegate is stored first because the check below returns at once without one.
void Updater::start(UpdateFrameworkDelegate& delegate)
{
    delegate_ = &delegate;
    if (!config_.executable.isEmpty()) {
        // What an installation killed half-way left beside the program goes now.
        pool_.runThenCallback(
            [executable = config_.executable] {
                const QStringList removed = SelfInstall::removeLeftovers(executable);
                if (!removed.isEmpty())
                    qCInfo(lcUpdate) << "removed what an interrupted update left beside" << executable << ":"
                                     << removed;
                return removed;
            },
            this, [this](QStringList removed) { emit leftoversRemoved(removed); });
    }
    if (!config_.isSetUp()) {
        qCInfo(lcUpdate) << "update checks are not set up in this build (no feed address or key)";
        return;
    }
    check(false);
    scheduleNext();
}

// Each firing books the next one, so the checks go on whatever the outcome of the last. A firing
// during a running check merely joins it.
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

// Starts a check or folds the request into what is already going on. A user's request always gets
// a visible answer, while a scheduled one that fails or finds nothing is only logged and reported.
void Updater::check(bool userInitiated)
{
    if (!delegate_)
        return;
    if (userInitiated && window_) {
        if (window_->kind() == UpdateWindow::Kind::found) {
            // The update is already on show: bring it forward.
            window_->present();
            // shownItem_ has a value whenever a found window is up, because finishCheck() sets it
            // just before making one.
            delegate_->updateGotAttention(*shownItem_);
            return;
        }
        // An old result gives way to the new check. Closing it emits finished(), which clears
        // window_ and ends that session for the delegate.
        window_->close();
    }
    if (checking_) {
        // A user asking during a scheduled check turns it into a user's check, so its outcome is
        // shown. A scheduled request never takes that away again.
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
        // The signature is fetched only after the feed has arrived, under the feed's time limits
        // but its own much smaller size limit.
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

// The signature covers the feed's bytes exactly as received, so it is tested before parsing, and
// nothing from a feed that fails is read.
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
    // An empty result here is a success that means nothing newer, which finishCheck() keeps apart
    // from an error.
    finishCheck(UpdateFeed::newestUpdate(*items, config_.runningVersion));
}

// The one end of every check that got as far as fetching. It clears the running state before it
// calls the delegate or shows a window, so a check requested from there can start.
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
    // A scheduled find shows itself unless the delegate both supports gentle reminders and
    // declines this one; without that support it is not asked. A user's check skips the question
    // and always shows the window.
    if (!user)
        showsItself = !delegate_->supportsGentleScheduledReminders()
                      || delegate_->shouldShowScheduledUpdate(item, hooks_.immediateFocus());
    // Called in both cases: with false, the reminder is left to the delegate.
    delegate_->willShowUpdate(showsItself, item, UserUpdateState{user, 0});
    if (showsItself) {
        // Set only when a window is shown, since install() takes its item from here.
        shownItem_ = item;
        auto* window = UpdateWindow::found(item.displayVersion, config_.runningVersion, item.critical,
                                           SelfInstall::canReplace(config_.executable, config_.user));
        connect(window, &UpdateWindow::installRequested, this, &Updater::install);
        showWindow(window);
        delegate_->updateGotAttention(item);
    }
    emit checkFinished();
}

// Makes this the single current window. The updater's connections to the old one are cut before it
// closes, because its finished() would otherwise end the session that the new window continues.
void Updater::showWindow(UpdateWindow* window)
{
    if (window_) {
        // Replaced, not finished: the handling of the check goes on in the new window.
        window_->disconnect(this);
        window_->close();
    }
    window_ = window;
    connect(window, &UpdateWindow::finished, this, [this, window] {
        // Cleared by hand because the closed window is deleted later, and until then the QPointer
        // would still point to it.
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
    // A copy, because a later check may replace shownItem_ while the download is running.
    const UpdateItem item = *shownItem_;
    if (const auto why = SelfInstall::whyNotReplaceable(config_.executable, config_.user)) {
        // The browser takes the download; the user installs it the way this copy came.
        qCInfo(lcUpdate) << "this copy cannot replace itself (" << *why << "): opening the download of"
                         << item.displayVersion;
        hooks_.openUrl(item.downloadUrl);
        if (window_)
            window_->close();
        return;
    }
    // Refused on the announced size, before any byte is fetched.
    if (item.size > config_.maxDownloadBytes) {
        failInstall(QStringLiteral("the download is larger than %1 bytes").arg(config_.maxDownloadBytes));
        return;
    }
    installing_ = true;
    //: Software-update window: the update is being downloaded
    showProgress(tr("Downloading Vantrel %1…").arg(item.displayVersion), 0);
    // One byte over the announced size is already too long.
    const UpdateNetwork::Limits limits{item.size, config_.downloadTotalMs, config_.downloadStallMs};
    const qint64 size = item.size;
    network_.fetch(
        item.downloadUrl, limits,
        [this, item](UpdateNetwork::Result download) { installDownload(item, std::move(download)); },
        [this, version = item.displayVersion, size](qint64 received, qint64) {
            // The percentage uses the announced size, not the server's figure: 50,000,000 of
            // 200,000,000 bytes gives 25. Multiplying first keeps the integer division from giving
            // 0 until the end, and a size of 0 is never divided by.
            if (installing_ && !relaunch_ && size > 0)
                //: Software-update window: the update is being downloaded
                showProgress(tr("Downloading Vantrel %1…").arg(version),
                             int(std::min<qint64>(100, received * 100 / size)));
        });
}

// Nothing touches the program file until the transfer, the size and the signature have all passed,
// in that order.
void Updater::installDownload(const UpdateItem& item, UpdateNetwork::Result download)
{
    if (!download) {
        failInstall(download.error().reason);
        return;
    }
    // A body longer than announced already failed in the fetch, so this catches a shorter one.
    if (download->size() != item.size) {
        failInstall(
            QStringLiteral("the download has %1 bytes, the feed announced %2").arg(download->size()).arg(item.size));
        return;
    }
    if (!UpdateFeed::verify(*download, item.signature, config_.publicKey)) {
        failInstall(QStringLiteral("the download's signature does not verify"));
        return;
    }
    //: Software-update window: the new program file is being put in place
    showProgress(tr("Installing Vantrel %1…").arg(item.displayVersion), -1);
    // The task gets its own copies of the settings and takes over the downloaded bytes, so it
    // reads no member of this object while on the pool.
    pool_.runThenCallback([executable = config_.executable, user = config_.user,
                           program = std::move(*download)] { return SelfInstall::install(executable, program, user); },
                          this,
                          [this, version = item.displayVersion](auto placed) {
                              if (placed)
                                  startInstalled(std::move(*placed), version);
                              else
                                  failInstall(placed.error().reason);
                          });
}

// The new file is already in place here, so each failure from now on must go through
// abandonRelaunch(), not straight to failInstall(), or the previous program would not come back.
void Updater::startInstalled(std::shared_ptr<SelfInstall::Installation> installation, const QString& version)
{
    auto relaunch = std::make_unique<Relaunch>();
    relaunch->installation = std::move(installation);
    relaunch->version = version;
    // Stored before the first step that can fail, because abandonRelaunch() works on relaunch_.
    relaunch_ = std::move(relaunch);
    Relaunch& r = *relaunch_;
    if (!r.folder.isValid()) {
        abandonRelaunch(QStringLiteral("cannot make a private folder: %1").arg(r.folder.errorString()));
        return;
    }
    r.token = r.folder.filePath(QStringLiteral("started"));
    QProcess process;
    process.setProgram(config_.executable);
    process.setArguments(config_.arguments);
    // The new version gets the session's bus even where this run set it aside, and probes it
    // itself at its launch.
    QProcessEnvironment environment = SessionBus::childEnvironment();
    environment.insert(QStringLiteral("VANTREL_RELAUNCH_TOKEN"), r.token);
    process.setProcessEnvironment(environment);
    if (!process.startDetached(&r.pid)) {
        abandonRelaunch(QStringLiteral("the new version could not be started: %1").arg(process.errorString()));
        return;
    }
    auto handle = ProcessHandle::open(r.pid);
    if (!handle) {
        abandonRelaunch(QStringLiteral("the new version could not be watched: %1").arg(handle.error()));
        return;
    }
    r.process = std::make_shared<ProcessHandle>(std::move(*handle));
    qCInfo(lcUpdate) << "installed version" << version << "over" << config_.executable << "; started it as process"
                     << r.pid << ", waiting for it to say it started";
    //: Software-update window: the new version was installed and is starting
    showProgress(tr("Starting Vantrel %1…").arg(version), -1);
    r.stageStartedAt = clock_.uptime();
    r.ended = std::make_unique<QSocketNotifier>(r.process->descriptor(), QSocketNotifier::Read);
    connect(r.ended.get(), &QSocketNotifier::activated, this, &Updater::checkRelaunch);
    // The folder is watched, not the token, because a file that does not exist yet cannot be
    // watched.
    r.watcher = std::make_unique<QFileSystemWatcher>(QStringList{r.folder.path()});
    connect(r.watcher.get(), &QFileSystemWatcher::directoryChanged, this, &Updater::checkRelaunch);
    // Catches a token made before the watcher was in place, and starts the polling, which only
    // checkRelaunch() renews.
    checkRelaunch();
}

// One step of the wait, run on a folder change, the process's end or a poll. It looks at the files
// afresh each time, so extra calls do no harm. Signs of success are tested before the process's
// end and the time limit, so a program that reported in just before either still counts.
void Updater::checkRelaunch()
{
    if (!relaunch_ || !relaunch_->installation)
        return;
    Relaunch& r = *relaunch_;
    if (!r.started && QFileInfo::exists(r.token)) {
        r.started = true;
        // The second limit counts from here: with the default limits, a token seen 12 s after the
        // launch gives the new program until 72 s, not 60.
        r.stageStartedAt = clock_.uptime();
        qCInfo(lcUpdate) << "the new version started; standing aside for it and waiting up to" << config_.readyLimitSec
                         << "s for it to come up";
        if (hooks_.standAside)
            hooks_.standAside();
    }
    // Not an else branch: when both files are already there, one call passes through both stages.
    if (r.started && QFileInfo::exists(RelaunchReport::readyPath(r.token))) {
        qCInfo(lcUpdate) << "the new version is up; quitting";
        r.installation->keep();
        endRelaunchWait();
        // This ends the life of r, so the code below uses only members of the updater. installing_
        // stays true, so pressing the button again while quitting does nothing.
        relaunch_.reset();
        if (hooks_.relaunch)
            hooks_.relaunch(config_.executable);
        return;
    }
    if (r.process->hasEnded()) {
        abandonRelaunch(r.started ? QStringLiteral("the new version ended before it came up")
                                  : QStringLiteral("the new version ended before it said it started"));
        return;
    }
    const double limit = r.started ? config_.readyLimitSec : config_.relaunchLimitSec;
    if (clock_.uptime() - r.stageStartedAt >= limit) {
        abandonRelaunch(r.started ? QStringLiteral("the new version did not come up within %1 s").arg(limit)
                                  : QStringLiteral("the new version did not say it started within %1 s").arg(limit));
        return;
    }
    // A program that hangs changes no file and does not end, so only this poll notices that its
    // time has run out. It may do so up to about a quarter of a second late.
    r.poll = clock_.schedule(relaunchPollSec, this, [this] { checkRelaunch(); });
}

void Updater::endRelaunchWait()
{
    if (!relaunch_)
        return;
    relaunch_->poll.reset();
    relaunch_->ended.reset();
    // This may run inside the watcher's own signal: it goes once that has returned.
    if (relaunch_->watcher) {
        // A start that failed early has no watcher yet. The release keeps the unique_ptr from
        // deleting it at once when relaunch_ is reset.
        relaunch_->watcher->disconnect(this);
        relaunch_->watcher.release()->deleteLater();
    }
}

// Undoes an installation whose program did not come up: the wait stops, the pool ends the program
// and restores the file, and the callback resumes this copy. installing_ stays true until that
// callback, so no second installation can start meanwhile.
void Updater::abandonRelaunch(const QString& reason)
{
    endRelaunchWait();
    // Moved out so that a late wake-up of checkRelaunch() finds no installation and returns. The
    // rest of relaunch_ stays until the file work is done.
    std::shared_ptr<SelfInstall::Installation> installation = std::move(relaunch_->installation);
    const bool stoodAside = relaunch_->started;
    qCWarning(lcUpdate) << "the new version did not come up:" << reason
                        << "; ending it and putting the previous program back";
    pool_.runThenCallback(
        [installation, process = relaunch_->process, reason] {
            // The new program goes first: it may hold the guard and the hot keys, and runs
            // from the file about to be replaced.
            if (process && !process->kill(killWait))
                qCWarning(lcUpdate) << "the new version did not end within" << killWait.count() << "s of a kill";
            const auto restored = installation->restore();
            // An empty optional means the previous file is back; otherwise it holds the reason it
            // is not.
            return restored ? std::optional<QString>() : restored.error().reason;
        },
        this,
        [this, reason, stoodAside](std::optional<QString> notRestored) {
            relaunch_.reset();
            if (notRestored)
                qCWarning(lcUpdate) << "the previous program could not be put back:" << *notRestored;
            else
                qCWarning(lcUpdate).noquote() << QStringLiteral("%1; the previous version is back").arg(reason);
            // Needed only if this copy had let go of its place. It resumes even when the file
            // could not be restored, and the window returns before failInstall() writes the reason
            // into it.
            if (stoodAside) {
                if (hooks_.takeBack)
                    hooks_.takeBack();
                if (window_)
                    window_->present();
            }
            failInstall(notRestored ? QStringLiteral("%1, and %2").arg(reason, *notRestored) : reason);
        });
}

void Updater::showProgress(const QString& text, int percent)
{
    // The user may close the window during an installation. That does not cancel it; the progress
    // just has nowhere to show.
    if (window_)
        window_->showProgress(text, percent);
}

void Updater::failInstall(const QString& reason)
{
    // Together with the button that showInstallFailure() enables again, this lets the user retry
    // the same item.
    installing_ = false;
    qCWarning(lcUpdate) << "update not installed:" << reason;
    if (window_)
        window_->showInstallFailure(reason);
    emit installFailed(reason);
}

} // namespace vantrel

#include "moc_Updater.cpp"
