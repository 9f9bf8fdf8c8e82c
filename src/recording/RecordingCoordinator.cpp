/*
 * Carries a recording from the request to a saved, failed or discarded file, with the pipeline
 * doing the capture and this class keeping the state around it. A start passes from start()
 * through the countdown, continueStart() and startPipeline() to pipelineStarted(); a stop passes
 * through leaveRecording() to finishStop(), and from there to endFinishing(). The flags
 * isStarting_, isRecording_ and isFinishing_ decide which requests are taken, and startGeneration_
 * lets a delayed step find out that its start was given up. Other parts learn of changes through
 * signals, callbacks and the status line.
 */
#include "recording/RecordingCoordinator.h"

#include "app/AppPreferences.h"
#include "app/PanelTabWatcher.h"
#include "app/widgets/CountdownOverlay.h"
#include "capture/MouseSample.h"
#include "media/VideoWriter.h"
#include "platform/Clock.h"
#include "platform/GlobalShortcuts.h"
#include "platform/ScreenLookup.h"
#include "platform/ServerSync.h"
#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/WithdrawnWindows.h"
#include "recording/LiveDrawing.h"
#include "recording/RecordingAccess.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingLog.h"
#include "recording/RecordingLogLines.h"
#include "recording/RecordingNotices.h"
#include "recording/RecordingUsage.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

namespace vantrel {

QString RecordingCoordinator::idleStatus()
{
    return RecordingNotices::status(RecordingNotice::idle);
}

RecordingCoordinator::RecordingCoordinator(Clock& clock, AppPreferences& preferences, Telemetry& telemetry,
                                           CountdownOverlay& countdown, QObject* parent)
    : QObject(parent),
      statusMessage_(idleStatus()),
      clock_(clock),
      preferences_(preferences),
      telemetry_(telemetry),
      countdown_(countdown),
      access_(std::make_unique<RecordingAccess>()),
      pipeline_(std::make_unique<RecordingPipeline>(clock_))
{
    // Loading is not an assignment: nothing is stored and the region border waits for the
    // first real assignment of the settings.
    settings_ = RecordingSettings::load(preferences_.store());

    // What the pipeline reports while a recording runs.
    // The recorder's hot keys and every other chord of the application are grabbed there.
    pipeline_->setOwnChords(GlobalShortcuts::shared().grabbedChords());
    pipeline_->setMouseTakenCheck([self = QPointer<RecordingCoordinator>(this)](const MouseSample& sample) {
        return self && self->liveDrawing_ && self->liveDrawing_->tookMouse(sample.serverTimeMs);
    });
    connect(pipeline_.get(), &RecordingPipeline::clickCountChanged, this, &RecordingCoordinator::setClickCount);
    // A level that arrives after pause() or leaveRecording() has zeroed the meter would leave it
    // standing above zero, so it is dropped.
    connect(pipeline_.get(), &RecordingPipeline::micLevelChanged, this, [this](double level) {
        if (isRecording_ && !isPaused_)
            setMicLevel(level);
    });
    connect(pipeline_.get(), &RecordingPipeline::captureFailed, this, [this](const QString& message) {
        setStatus(RecordingNotice::captureFailed, {message});
        stop();
    });
    // The movie can no longer be written (a full disk): the recording stops at once, and the
    // stop keeps what was written and tells the user.
    connect(pipeline_.get(), &RecordingPipeline::writingFailed, this, [this](const QString& message) {
        // Outside a recording stop() would end a start in progress instead, so a report that comes
        // then is ignored.
        if (!isRecording_)
            return;
        qCCritical(lcRecording).noquote() << QStringLiteral("writing the recording failed, stopping: %1").arg(message);
        stop();
    });
    connect(pipeline_.get(), &RecordingPipeline::inputAccessReported, this, [this](bool granted) {
        access_->refreshInputMonitoringAccess();
        if (!granted)
            qCCritical(lcRecording) << RecordingLogLines::noInputMonitoring;
    });

    // A refused screen capture tells the user in the status line what to do. Both access
    // flags take the probes' answers here.
    connect(access_.get(), &RecordingAccess::screenAccessRefused, this, &RecordingCoordinator::setStatusMessage);
    access_->ensureScreenRecordingAccess();
    access_->refreshInputMonitoringAccess();
}

RecordingCoordinator::~RecordingCoordinator()
{
    // A recording still running when the coordinator goes is kept, as at a stop but telling
    // nobody: the pipeline stops before its parts are destroyed, and the writer, which goes
    // with the pipeline, completes the finish begun here before it goes.
    if (isRecording_) {
        leaveRecording();
        pipeline_->stop([](std::shared_ptr<VideoWriter>, const RecordingStats&) {});
    }
}

// The one way to change the settings once they are loaded. Callers change a copy and pass it in,
// so that listeners, the region border and the store keep up with it; writing to settings_
// directly would skip all three.
void RecordingCoordinator::setSettings(const RecordingSettings& settings)
{
    settings_ = settings;
    emit settingsChanged(settings_);
    reconcileRegionIndicator();
    settings_.save(preferences_.store());
}

void RecordingCoordinator::setLiveDrawing(LiveDrawing* drawing)
{
    liveDrawing_ = drawing;
    emit liveDrawingChanged();
}

LiveDrawing* RecordingCoordinator::liveDrawing() const
{
    return liveDrawing_;
}

void RecordingCoordinator::toggle()
{
    if (isRecording_) {
        stop();
        return;
    }
    if (isStarting_) {
        // A toggle during a start never begins a second one. It cancels a countdown that
        // runs; past the countdown it leaves the start alone, so that a chord pressed twice
        // still records. Stop, discard, cancel-all and a quit end a start at any step.
        if (countdown_.isShowing())
            countdown_.cancel(); // its end tells the user
        return;
    }
    start();
}

void RecordingCoordinator::setPanel(QWidget* panel)
{
    panel_ = panel;
}

// Records in the given mode, or stops the recording that runs. The mode is stored before the
// start, so it stays chosen even when the start or the region choice comes to nothing.
void RecordingCoordinator::activate(CaptureMode mode)
{
    preferences_.panelTab().setTab(PanelTab::record);
    if (isRecording_) {
        stop();
        return;
    }
    RecordingSettings next = settings_;
    next.captureMode = mode;
    if (mode == CaptureMode::display) {
        if (const auto id = ScreenLookup::displayID(ScreenLookup::underMouse()))
            next.displayID = id;
    }
    setSettings(next);
    if (mode == CaptureMode::window && deviceRefresher)
        deviceRefresher();
    // With no region yet the start moves into the chooser's answer, and an empty answer starts
    // nothing. Without a chooser the code falls through to start(), and a configuration that
    // cannot be made is reported by continueStart().
    if (mode == CaptureMode::region && !settings_.regionRect && regionChooser) {
        regionChooser([self = QPointer<RecordingCoordinator>(this)](std::optional<QRectF> rect) {
            if (!self || !rect)
                return;
            // Taken from the settings as they are at the answer, not at the question, so a change
            // made while choosing is kept.
            RecordingSettings chosen = self->settings_;
            chosen.regionRect = rect;
            self->setSettings(chosen);
            self->start();
        });
        return;
    }
    start();
}

// The countdown goes first, then an open region choice, then the region itself. A running
// recording is stopped and saved here, not discarded; otherwise a start past its countdown is
// ended.
void RecordingCoordinator::cancelActiveModes()
{
    if (countdown_.isShowing())
        countdown_.cancel();
    if (cancelRegionChoice)
        cancelRegionChoice();
    clearRegionSelection();
    if (isRecording_)
        stop();
    else
        cancelStart();
}

// Goes through setSettings(), so the border disappears and the stored settings lose the region as
// well. With no region set it returns early and sends no signal.
void RecordingCoordinator::clearRegionSelection()
{
    if (!settings_.regionRect)
        return;
    RecordingSettings next = settings_;
    next.regionRect.reset();
    setSettings(next);
}

void RecordingCoordinator::selectRegion()
{
    if (!regionChooser)
        return;
    regionChooser([self = QPointer<RecordingCoordinator>(this)](std::optional<QRectF> rect) {
        if (!self || !rect)
            return;
        // Only the region is stored: the capture mode stays what the user picked.
        RecordingSettings chosen = self->settings_;
        chosen.regionRect = rect;
        self->setSettings(chosen);
    });
}

QString RecordingCoordinator::videosFolder() const
{
    return preferences_.videoFolder();
}

// Gives the screen for the countdown, not for the capture. A display whose id is no longer among
// the connected screens gives null, as do a missing region and window mode.
QScreen* RecordingCoordinator::targetScreen() const
{
    // None lets the countdown take the screen under the pointer.
    switch (settings_.captureMode) {
    case CaptureMode::display:
        if (!settings_.displayID)
            return nullptr;
        for (QScreen* screen : QGuiApplication::screens())
            if (ScreenLookup::displayID(screen) == settings_.displayID)
                return screen;
        return nullptr;
    case CaptureMode::region:
        return settings_.regionRect ? RecordingControlBar::screenContaining(*settings_.regionRect) : nullptr;
    case CaptureMode::window:
        return nullptr;
    }
    return nullptr;
}

void RecordingCoordinator::start()
{
    if (isRecording_ || isStarting_)
        return;
    if (isFinishing_) {
        // The previous file is still being finished; its hand-over must not act on a new
        // recording, so this start runs once that file is done.
        startWaiting_ = true;
        return;
    }
    if (!access_->ensureScreenRecordingAccess())
        return;
    // Set before the countdown runs, so that toggle() and start() already see a start under way.
    isStarting_ = true;
    // Names this start for its delayed steps. If this is start 5 and cancelStart() raises the
    // counter to 6, a settle timer still carrying 5 returns without touching the pipeline.
    const quint64 generation = ++startGeneration_;
    const int seconds = preferences_.countdownSeconds();
    if (seconds > 0) {
        setStatus(RecordingNotice::countingDown, {QString::number(seconds)});
        countdown_.run(seconds, targetScreen(), [self = QPointer<RecordingCoordinator>(this), generation](bool ranOut) {
            if (!self || generation != self->startGeneration_)
                return;
            // A countdown ended by hand arrives here too, which is why cancelStart() can leave the
            // status and isStarting_ to this branch.
            if (!ranOut) {
                self->setStatus(RecordingNotice::countdownCancelled);
                self->isStarting_ = false;
                return;
            }
            // The countdown's panel must be off the screen before the first frame is grabbed.
            ServerSync::roundTrip();
            self->continueStart(generation);
        });
        return;
    }
    continueStart(generation);
}

void RecordingCoordinator::continueStart(quint64 generation)
{
    if (generation != startGeneration_ || !isStarting_)
        return;
    setClickCount(0);
    setPaused(false);
    setMicLevel(0);

    // The settings are read only now, after the countdown, so a change made while it ran still
    // counts. From here on the configuration is a fixed copy.
    const std::optional<RecordingPipelineConfig> config = settings_.pipelineConfig(
        RecordingSessionOutcome::makeOutputURL(videosFolder(), QDateTime::currentDateTime()));
    if (!config) {
        setStatus(settings_.captureMode == CaptureMode::region ? RecordingNotice::noRegion : RecordingNotice::noWindow);
        isStarting_ = false;
        return;
    }

    // Our windows leave the screen before the stream grabs its first frame. The panel, when
    // it is open now, closes for the recording, however the start came.
    closing_ = panel_ && panel_->window()->isVisible() ? panel_->window() : nullptr;
    firstFrameWindows_ = std::make_shared<WithdrawnWindows>();
    QList<QWidget*> offScreen = windowsOffFirstFrame ? windowsOffFirstFrame() : QList<QWidget*>{};
    if (closing_)
        offScreen.append(closing_);
    firstFrameWindows_->withdraw(offScreen, clock_);
    if (closing_)
        CaptureExclusion::hide(closing_); // closed for the recording: it does not come back
    // The withdrawn windows may need time to vanish from the screen. What is left of that wait
    // goes to a timer, and with nothing left the pipeline starts at once.
    const double settle = firstFrameWindows_->settleLeft(clock_);
    if (settle <= 0.0) {
        startPipeline(generation, *config);
        return;
    }
    settleTimer_ = clock_.schedule(settle, this,
                                   [this, generation, config = *config] { startPipeline(generation, config); });
}

void RecordingCoordinator::startPipeline(quint64 generation, const RecordingPipelineConfig& config)
{
    if (generation != startGeneration_ || !isStarting_)
        return;
    pipeline_->startInBackground(config, [self = QPointer<RecordingCoordinator>(this), config](auto started) {
        if (self)
            self->pipelineStarted(config, std::move(started));
    });
}

void RecordingCoordinator::pipelineStarted(
    const RecordingPipelineConfig& config,
    std::expected<RecordingPipeline::Started, RecordingPipeline::StartError> started)
{
    if (!started) {
        failStart(started.error().message);
        return;
    }
    if (started->frameSize != started->pixelSize) {
        qCInfo(lcRecording).noquote() << QString::fromUtf8(RecordingLogLines::frameSizeDiffers)
                                             .arg(qint64(started->frameSize.width()))
                                             .arg(qint64(started->frameSize.height()))
                                             .arg(qint64(started->pixelSize.width()))
                                             .arg(qint64(started->pixelSize.height()));
    }

    // The clock starts only now that the pipeline runs, so the countdown, the settle wait and the
    // pipeline's own start are not counted.
    recordingClock_ = RecordingClock{clock_.uptime(), 0.0, std::nullopt};
    // The elapsed time is back near zero before isRecordingChanged goes out, so listeners do not
    // see the previous recording's time.
    armElapsedTimer();
    refreshElapsed();
    setRecording(true);
    setLastOutputURL(started->outputURL);
    emit recordingFileStarted(started->outputURL);
    // Rounded outwards to whole units: x 10.4 with width 100.2 becomes 10 to 111, a width of 101.
    // A window recording leaves the area empty.
    recordedArea_ = settings_.captureMode == CaptureMode::window ? QRect() : started->captureBounds.toAlignedRect();
    // Only a region is passed as the area to keep clear; the bar may lie over a recorded display
    // or window.
    if (showControlBar)
        showControlBar(started->captureBounds, settings_.captureMode == CaptureMode::region
                                                   ? std::optional<QRectF>(started->captureBounds)
                                                   : std::nullopt);

    RecordingUsage::logStarted(telemetry_, settings_.captureMode, config, *started);

    const QSizeF pixelSize = started->pixelSize;
    const QString size = QStringLiteral("%1×%2").arg(qint64(pixelSize.width())).arg(qint64(pixelSize.height()));
    const QString source = label(settings_.audioSource);
    if (started->webcamDenied)
        setStatus(RecordingNotice::recordingWebcamDenied, {size, source});
    else if (started->webcamOn)
        setStatus(RecordingNotice::recordingWithWebcam, {size, source});
    else
        setStatus(RecordingNotice::recording, {size, source});
    qCInfo(lcRecording).noquote() << RecordingLogLines::started << started->outputURL.toLocalFile();
    // The start is over. Forgetting closing_ keeps the panel closed, as only
    // giveBackStartWindows() would show it again, while the other windows come back now that the
    // pipeline runs.
    isStarting_ = false;
    closing_.clear();
    giveBackFirstFrameWindows();
}

// Ends the settle wait and restores the withdrawn windows. The member is emptied first, so a
// second call, or one before any window was withdrawn, restores nothing.
void RecordingCoordinator::giveBackFirstFrameWindows()
{
    settleTimer_.reset();
    if (auto windows = std::exchange(firstFrameWindows_, nullptr))
        windows->restore();
}

// Ends a start at whichever step it has reached. During the countdown the counter is left alone:
// the countdown's own callback has to pass the generation check to set the status and clear
// isStarting_. Later the counter is raised, which makes a pending settle callback stale, and the
// cleanup happens here.
void RecordingCoordinator::cancelStart()
{
    if (!isStarting_)
        return;
    if (countdown_.isShowing()) {
        countdown_.cancel(); // its end tells the user
        return;
    }
    ++startGeneration_;
    // The stream stops, and a writer being made goes with its file once it is there.
    (void)pipeline_->discard();
    isStarting_ = false;
    giveBackStartWindows();
    setStatus(RecordingNotice::idle);
    qCInfo(lcRecording) << "the start was ended before the recording ran";
}

void RecordingCoordinator::failStart(const QString& description)
{
    setStatus(RecordingNotice::couldNotStart, {description});
    qCWarning(lcRecording).noquote() << RecordingLogLines::startFailed << description;
    // The pipeline has already undone what it started; the state goes back to idle.
    leaveRecording();
    isStarting_ = false;
    giveBackStartWindows();
}

void RecordingCoordinator::giveBackStartWindows()
{
    // Nothing is recorded: the window the start closed comes back as well.
    if (auto closing = std::exchange(closing_, nullptr); closing && !closing->isVisible())
        closing->show();
    giveBackFirstFrameWindows();
}

// The common way out of a recording, for stop(), discard(), a failed start and the destructor. The
// order matters: the elapsed time is refreshed while the clock still exists, so elapsed_ keeps the
// final value, say 12.3 s, for the callers that read it afterwards. With the clock dropped first
// it would fall to 0.
void RecordingCoordinator::leaveRecording()
{
    setRecording(false);
    setPaused(false);
    recordedArea_ = QRect();
    if (hideControlBar)
        hideControlBar();
    elapsedTimer_.reset();
    refreshElapsed();
    recordingClock_.reset();
    setMicLevel(0); // the meter's late levels are dropped: no recording runs
}

void RecordingCoordinator::pause()
{
    if (!isRecording_ || isPaused_ || !pipeline_->isRunning())
        return;
    // One reading of the clock serves both the pipeline and the displayed time, so the two pause
    // at the same instant.
    const double now = clock_.uptime();
    pipeline_->pause(now);
    if (recordingClock_)
        recordingClock_->pause(now);
    setMicLevel(0);
    setPaused(true);
    // The last timer tick may be up to half a second old; this brings elapsedText_ up to date for
    // the status line and the log.
    refreshElapsed();
    setStatus(RecordingNotice::paused, {elapsedText_});
    qCInfo(lcRecording).noquote() << QString::fromUtf8(RecordingLogLines::paused).arg(elapsedText_);
}

void RecordingCoordinator::resume()
{
    if (!isRecording_ || !isPaused_ || !pipeline_->isRunning())
        return;
    const double now = clock_.uptime();
    pipeline_->resume(now);
    if (recordingClock_)
        recordingClock_->resume(now);
    setPaused(false);
    refreshElapsed();
    setStatus(RecordingNotice::resumed);
    qCInfo(lcRecording).noquote() << QString::fromUtf8(RecordingLogLines::resumed).arg(elapsedText_);
}

void RecordingCoordinator::stop()
{
    if (!isRecording_) {
        cancelStart();
        return;
    }
    setStatus(RecordingNotice::saving);
    clearRegionSelection();
    // Raised before isRecording_ falls, so a start() called from a listener of isRecordingChanged
    // finds the finish pending and waits.
    setFinishing(true);
    leaveRecording();
    const int clicks = clickCount_;
    const double duration = elapsed_;
    pipeline_->stop([self = QPointer<RecordingCoordinator>(this), clicks, duration](std::shared_ptr<VideoWriter> writer,
                                                                                    const RecordingStats& stats) {
        if (self)
            self->finishStop(std::move(writer), stats, clicks, duration);
    });
}

// Runs when the pipeline has finished the file. A null writer leaves the facts at their defaults;
// the outcome is judged from the facts alone, and the switch turns it into status, alert, log and
// signals.
void RecordingCoordinator::finishStop(std::shared_ptr<VideoWriter> writer, const RecordingStats& stats, int clicks,
                                      double duration)
{
    RecordingUsage::logStopped(telemetry_, duration, clicks);
    RecordingSessionOutcome::Facts facts;
    if (writer) {
        facts.hadWriter = true;
        facts.path = writer->outputURL().toLocalFile();
        facts.fileExists = QFileInfo(facts.path).isFile();
        facts.finishError = writer->finishError();
        facts.videoFramesWritten = writer->videoFramesWritten();
        facts.videoAppendFailures = writer->videoAppendFailures();
        facts.stats = stats;
        facts.writeFailure = writer->writeFailure();
        qCInfo(lcRecording).noquote() << stats.summary();
    }
    lastStopFacts_ = facts;
    const RecordingSessionOutcome outcome = RecordingSessionOutcome::judge(facts);
    const QUrl url = writer ? writer->outputURL() : QUrl();
    // elapsedText_ still belongs to the stopped recording: start() holds back while isFinishing_
    // is set.
    const RecordingNoticeText text = RecordingNotices::forOutcome(outcome, QFileInfo(facts.path).fileName(),
                                                                  elapsedText_, clicks);

    switch (outcome.kind) {
    case RecordingSessionOutcome::Kind::saved:
        setLastOutputURL(url);
        setStatusMessage(text.status);
        qCInfo(lcRecording).noquote() << RecordingLogLines::saved << facts.path;
        handOver(url);
        // Saved, but cut short by a failure: the user learns why and where the file is.
        if (text.hasAlert())
            presentAlert(text.alertTitle, text.alertMessage, [] {});
        return;
    case RecordingSessionOutcome::Kind::savedWithoutPicture:
        setLastOutputURL(url);
        setStatusMessage(text.status);
        qCCritical(lcRecording).noquote()
            << QString::fromUtf8(RecordingLogLines::noVideoFrames).arg(outcome.refusedFrames).arg(facts.path);
        // Here the hand-over waits until the alert is dismissed. isFinishing_ stays set until
        // then, so a start asked for meanwhile runs afterwards.
        presentAlert(text.alertTitle, text.alertMessage, [self = QPointer<RecordingCoordinator>(this), url] {
            if (self)
                self->handOver(url);
        });
        return;
    case RecordingSessionOutcome::Kind::failed:
        break;
    }
    setStatusMessage(text.status);
    setLastOutputURL(QUrl());
    qCCritical(lcRecording).noquote()
        << QString::fromUtf8(RecordingLogLines::endedWithoutFile).arg(outcome.failureReason);
    // The library stops hiding the file even so: one that was left behind must be findable.
    if (writer)
        emit recordingEnded(QUrl());
    // Nothing is handed over after a failure, so the next recording need not wait for the
    // alert to be read.
    endFinishing();
    presentAlert(text.alertTitle, text.alertMessage, [] {});
}

// The editor signal goes out before endFinishing(), which may at once run the quit callbacks or
// begin the waiting recording.
void RecordingCoordinator::handOver(const QUrl& url)
{
    emit recordingEnded(QUrl());
    if (preferences_.openEditorAfterRecording())
        emit recordingReadyForEditor(url);
    endFinishing();
    emit backToIdle();
}

void RecordingCoordinator::endFinishing()
{
    setFinishing(false);
    // The list is moved out before the callbacks run, so one that adds to quitWaiters_ does not
    // disturb the loop.
    auto waiters = std::move(quitWaiters_);
    quitWaiters_.clear();
    for (auto& done : waiters)
        done();
    // The flag is cleared before start(), so requests made during the finish give one recording
    // together. During a quit it is not acted on.
    if (startWaiting_ && !quitting_) {
        startWaiting_ = false;
        start();
    }
}

void RecordingCoordinator::discard()
{
    if (!isRecording_) {
        cancelStart();
        return;
    }
    setStatus(RecordingNotice::discarding);
    clearRegionSelection();
    leaveRecording();
    const QUrl url = lastOutputURL_;
    RecordingUsage::logDiscarded(telemetry_, elapsed_);
    emit recordingEnded(url);
    setLastOutputURL(QUrl());
    // The pipeline's discard() answers in place with success or an error, so no finishing state is
    // needed and the next start need not wait.
    if (const auto removed = pipeline_->discard(); removed) {
        setStatus(RecordingNotice::discarded);
        qCInfo(lcRecording).noquote() << RecordingLogLines::discarded << url.toLocalFile();
    } else {
        const QString description = QString::fromStdString(removed.error().message());
        setStatus(RecordingNotice::discardedNotDeleted, {description});
        qCCritical(lcRecording).noquote() << QString::fromUtf8(RecordingLogLines::discardedNotDeleted).arg(description);
    }
    emit backToIdle();
}

// Calls done once no recording is running or being finished: at once when idle, otherwise from
// endFinishing(). The quitting_ flag stays set, which mutes alerts and drops a waiting start.
void RecordingCoordinator::stopForQuit(std::function<void()> done)
{
    quitting_ = true;
    startWaiting_ = false;
    if (isStarting_) {
        ++startGeneration_; // a countdown that ends now starts nothing
        if (countdown_.isShowing()) {
            // Cleared by hand, because the countdown's callback now fails the generation check and
            // returns before it would do so.
            isStarting_ = false;
            countdown_.cancel();
        } else {
            cancelStart(); // a writer being made goes with its file
        }
    }
    if (isRecording_) {
        quitWaiters_.push_back(std::move(done));
        stop();
        return;
    }
    if (isFinishing_) {
        quitWaiters_.push_back(std::move(done));
        return;
    }
    done();
}

void RecordingCoordinator::tellWhileIdle(RecordingNotice notice, const QStringList& args)
{
    if (isRecording_ || isStarting_ || isFinishing_)
        return;
    setStatus(notice, args);
}

// Shows an alert and sees to it that dismissed runs: here when quitting or when no presenter is
// set, otherwise through the presenter. A presenter has to call it, because after a movie without
// picture the hand-over and the end of the finishing state hang on it.
void RecordingCoordinator::presentAlert(const QString& title, const QString& message, std::function<void()> dismissed)
{
    if (quitting_) {
        // Quitting: nobody is left to read an alert; the log has the same words.
        qCWarning(lcRecording).noquote() << title << message;
        dismissed();
        return;
    }
    qCInfo(lcRecording).noquote() << QStringLiteral("alert: %1 — %2").arg(title, message);
    if (alertPresenter_) {
        alertPresenter_(title, message, std::move(dismissed));
        return;
    }
    dismissed(); // no chrome: the log has the words
}

void RecordingCoordinator::setAlertPresenter(AlertPresenter presenter)
{
    alertPresenter_ = std::move(presenter);
}

void RecordingCoordinator::setWriterFactory(WriterFactory factory)
{
    pipeline_->setWriterFactory(std::move(factory));
}

void RecordingCoordinator::refreshElapsed()
{
    setElapsed(recordingClock_ ? recordingClock_->elapsed(clock_.uptime()) : 0.0);
}

// The callback arms the next tick itself. Half a second matches the blink of the bar's dot, which
// changes with each half second of the elapsed time.
void RecordingCoordinator::armElapsedTimer()
{
    elapsedTimer_ = clock_.schedule(0.5, this, [this] {
        refreshElapsed();
        armElapsedTimer();
    });
}

// Like the setters below, it signals only a real change, so callers may set a value again without
// waking listeners. The field is written first, so a listener reads the new value.
void RecordingCoordinator::setRecording(bool recording)
{
    if (isRecording_ == recording)
        return;
    isRecording_ = recording;
    emit isRecordingChanged(recording);
}

void RecordingCoordinator::setPaused(bool paused)
{
    if (isPaused_ == paused)
        return;
    isPaused_ = paused;
    emit isPausedChanged(paused);
}

void RecordingCoordinator::setMicLevel(double level)
{
    if (micLevel_ == level)
        return;
    micLevel_ = level;
    emit micLevelChanged(level);
}

void RecordingCoordinator::setClickCount(int count)
{
    if (clickCount_ == count)
        return;
    clickCount_ = count;
    emit clickCountChanged(count);
}

void RecordingCoordinator::setLastOutputURL(const QUrl& url)
{
    if (lastOutputURL_ == url)
        return;
    lastOutputURL_ = url;
    emit lastOutputURLChanged(url);
}

void RecordingCoordinator::setFinishing(bool finishing)
{
    if (isFinishing_ == finishing)
        return;
    isFinishing_ = finishing;
    emit finishingChanged(finishing);
}

void RecordingCoordinator::setElapsed(double elapsed)
{
    if (elapsed_ != elapsed) {
        elapsed_ = elapsed;
        emit elapsedChanged(elapsed);
    }
    const QString text = RecordingClock::format(elapsed);
    if (elapsedText_ != text) {
        elapsedText_ = text;
        emit elapsedTextChanged(text);
    }
}

// The border shows only in region mode with a region set. Switching to another mode takes it down
// although the region stays in the settings, and switching back brings it up again.
void RecordingCoordinator::reconcileRegionIndicator()
{
    std::optional<QRectF> border;
    if (settings_.captureMode == CaptureMode::region && settings_.regionRect)
        border = settings_.regionRect;
    if (border == regionBorder_)
        return;
    regionBorder_ = border;
    emit regionBorderChanged();
}

void RecordingCoordinator::setStatus(RecordingNotice notice, const QStringList& args)
{
    setStatusMessage(RecordingNotices::status(notice, args));
}

void RecordingCoordinator::setStatusMessage(const QString& message)
{
    if (statusMessage_ == message)
        return;
    statusMessage_ = message;
    emit statusMessageChanged(message);
}

} // namespace vantrel

#include "moc_RecordingCoordinator.cpp"
