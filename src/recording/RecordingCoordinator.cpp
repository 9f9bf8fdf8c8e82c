#include "recording/RecordingCoordinator.h"

#include "annotation/screen/AnnotationController.h"
#include "app/AccessGuidance.h"
#include "app/AppPreferences.h"
#include "app/PanelTab.h"
#include "app/SettingsStore.h"
#include "app/widgets/CountdownOverlay.h"
#include "capture/AudioLevelMeter.h"
#include "capture/CameraCapture.h"
#include "capture/CaptureTarget.h"
#include "capture/FrameCompositor.h"
#include "capture/InputState.h"
#include "capture/KeystrokeMonitor.h"
#include "capture/MouseEventMonitor.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ZoomEngine.h"
#include "media/VideoWriter.h"
#include "platform/AccessProbe.h"
#include "platform/Clock.h"
#include "platform/CursorSource.h"
#include "platform/ScreenLookup.h"
#include "platform/ServerSync.h"
#include "platform/UserDefaults.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingLog.h"
#include "recording/RecordingSessionRenderer.h"
#include "recording/RegionIndicator.h"
#include "recording/RegionSelector.h"
#include "services/Telemetry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vantrel {

HotKeyCombo RecordingCoordinator::defaultRecordHotKey()
{
    return HotKeyCombo::make(MacKeyCodes::Keys::R, HotKeyCombo::optionCommandMask);
}

QString RecordingCoordinator::idleStatus()
{
    //: Recording idle status
    return QCoreApplication::translate("RecordingCoordinator", "Ready");
}

RecordingCoordinator::RecordingCoordinator(QObject* parent)
    : RecordingCoordinator(DeviceCatalog{}, parent)
{
}

RecordingCoordinator::RecordingCoordinator(DeviceCatalog devices, QObject* parent)
    : QObject(parent)
    , devices_(std::move(devices))
    , statusMessage_(idleStatus())
    , clock_(Clock::system())
    , capture_(std::make_unique<ScreenCaptureManager>(clock_))
    , camera_(std::make_unique<CameraCapture>())
    , mouse_(std::make_unique<MouseEventMonitor>(clock_))
    , zoomEngine_(std::make_shared<ZoomEngine>())
    , compositor_(std::make_shared<FrameCompositor>())
    , inputState_(std::make_shared<InputState>())
    , keystrokes_(std::make_unique<KeystrokeMonitor>(clock_))
    , micMeter_(std::make_unique<AudioLevelMeter>(clock_))
    , cursorSource_(std::make_unique<CursorSource>())
    , renderer_(std::make_unique<RecordingSessionRenderer>())
    , regionSelector_(std::make_unique<RegionSelector>())
    , regionIndicator_(std::make_unique<RegionIndicator>())
    , countdown_(&CountdownOverlay::shared())
{
    // Loading is not an assignment: nothing is stored and the region border waits for the
    // first real assignment of the settings.
    settings_ = SettingsStore::load(settingsKey(), RecordingSettings{});

    recordHotKey_ = std::make_unique<HotKeyOwner>(recordHotKeyNumber, recordActionId(), defaultRecordHotKey());
    recordHotKey_->onFire = [self = QPointer<RecordingCoordinator>(this)] {
        if (!self)
            return;
        PanelTab::setCurrent(PanelTab::record);
        self->toggle();
    };
    connect(recordHotKey_.get(), &HotKeyOwner::comboChanged, this, &RecordingCoordinator::recordHotKeyChanged);
    connect(recordHotKey_.get(), &HotKeyOwner::registeredChanged, this,
            &RecordingCoordinator::recordHotKeyRegisteredChanged);

    modeHotKeySet_ = std::make_unique<ModeHotKeySet<CaptureMode>>(
        modeActionPrefix(), modeHotKeyBaseNumber,
        std::vector<std::pair<CaptureMode, HotKeyCombo>>{
            {CaptureMode::display, HotKeyCombo::recordDisplayDefault()},
            {CaptureMode::region, HotKeyCombo::recordRegionDefault()},
            {CaptureMode::window, HotKeyCombo::recordWindowDefault()},
        },
        [self = QPointer<RecordingCoordinator>(this)](CaptureMode mode) {
            if (self)
                self->activate(mode);
        });
    connect(modeHotKeySet_.get(), &ModeHotKeySetBase::registeredChanged, this,
            &RecordingCoordinator::modeHotKeysRegisteredChanged);
    connect(modeHotKeySet_.get(), &ModeHotKeySetBase::combosChanged, this,
            [this] { setModeHotKeys(modeHotKeySet_->combos()); });
    modeHotKeys_ = modeHotKeySet_->combos();

    RecordingControlBar::Actions actions;
    actions.toggle = [this] { toggle(); };
    actions.pause = [this] { pause(); };
    actions.resume = [this] { resume(); };
    actions.stop = [this] { stop(); };
    actions.discard = [this] { discard(); };
    actions.dismiss = [this] { dismissControlBar(); };
    controlBar_ = std::make_unique<RecordingControlBar>(std::move(actions));
    regionChooser = [this](std::function<void(std::optional<QRectF>)> completion) {
        regionSelector_->begin(std::move(completion));
    };
    showControlBar = [this](const QRectF& bounds, std::optional<QRectF> avoid) {
        controlBar_->show(*this, annotationController_, RecordingControlBar::screenContaining(bounds), avoid);
    };
    hideControlBar = [this] { controlBar_->hide(); };
    // The idle bar follows the record tab; the recording bar is shown by the start.
    connect(this, &RecordingCoordinator::idleControlBarShownChanged, this, [this](bool shown) {
        if (isRecording_)
            return;
        if (shown)
            controlBar_->show(*this, annotationController_, ScreenLookup::underMouse());
        else
            controlBar_->hide();
    });
    connect(this, &RecordingCoordinator::regionBorderChanged, this,
            [this] { regionIndicator_->update(regionBorder_); });

    // Both access flags start false and take the probes' answers here; on X11 there is no
    // prompt to show, so checking is all that asking can do.
    ensureScreenRecordingAccess();
    refreshInputMonitoringAccess();
}

RecordingCoordinator::~RecordingCoordinator()
{
    // A recording still running when the coordinator goes is abandoned: the pipeline stops
    // before its parts are destroyed, and the unfinished file is removed.
    if (isRecording_)
        teardown();
}

void RecordingCoordinator::setSettings(const RecordingSettings& settings)
{
    settings_ = settings;
    emit settingsChanged(settings_);
    reconcileRegionIndicator();
    SettingsStore::save(settings_, settingsKey());
}

void RecordingCoordinator::setAnnotationController(AnnotationController* controller)
{
    annotationController_ = controller;
}

AnnotationController* RecordingCoordinator::annotationController() const
{
    return annotationController_;
}

void RecordingCoordinator::toggle()
{
    if (isRecording_) {
        stop();
        return;
    }
    if (isStarting_) {
        // A toggle during a start never begins a second one; it cancels a countdown.
        if (countdown_ && countdown_->isShowing())
            countdown_->cancel();
        return;
    }
    start();
}

void RecordingCoordinator::activate(CaptureMode mode)
{
    PanelTab::setCurrent(PanelTab::record);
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
    if (mode == CaptureMode::window)
        refreshDevices();
    if (mode == CaptureMode::region && !settings_.regionRect && regionChooser) {
        regionChooser([self = QPointer<RecordingCoordinator>(this)](std::optional<QRectF> rect) {
            if (!self || !rect)
                return;
            RecordingSettings chosen = self->settings_;
            chosen.regionRect = rect;
            self->setSettings(chosen);
            self->start();
        });
        return;
    }
    start();
}

void RecordingCoordinator::cancelActiveModes()
{
    if (countdown_ && countdown_->isShowing())
        countdown_->cancel();
    if (regionSelector_->isActive())
        regionSelector_->cancel();
    clearRegionSelection();
    if (isRecording_)
        stop();
}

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
        RecordingSettings chosen = self->settings_;
        chosen.captureMode = CaptureMode::region;
        chosen.regionRect = rect;
        self->setSettings(chosen);
    });
}

QString RecordingCoordinator::videosFolder()
{
    return AppPreferences::resolvedDirectory(QString::fromLatin1(AppPreferences::videoDirectoryKey),
                                             AppPreferences::defaultVideoDirectory());
}

QScreen* RecordingCoordinator::targetScreen() const
{
    return ScreenLookup::underMouse();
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
    if (!ensureScreenRecordingAccess())
        return;
    isStarting_ = true;
    const quint64 generation = ++startGeneration_;
    const int seconds = static_cast<int>(
        UserDefaults::standard().integer(QString::fromLatin1(AppPreferences::countdownSecondsKey)).value_or(0));
    if (seconds > 0 && countdown_) {
        //: Recording status
        setStatusMessage(tr("Counting down %1s…").arg(seconds));
        countdown_->run(seconds, targetScreen(), [self = QPointer<RecordingCoordinator>(this), generation](bool ranOut) {
            if (!self || generation != self->startGeneration_)
                return;
            if (!ranOut) {
                //: Recording status
                self->setStatusMessage(tr("Cancelled"));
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

    std::optional<CaptureTarget> target;
    switch (settings_.captureMode) {
    case CaptureMode::display:
        target = CaptureTarget::display(settings_.displayID);
        break;
    case CaptureMode::region:
        if (settings_.regionRect)
            target = CaptureTarget::region(*settings_.regionRect);
        break;
    case CaptureMode::window:
        if (settings_.windowID)
            target = CaptureTarget::window(*settings_.windowID);
        break;
    }
    if (!target) {
        if (settings_.captureMode == CaptureMode::region)
            //: Recording status
            setStatusMessage(tr("No capture region selected yet."));
        else
            //: Recording status
            setStatusMessage(tr("No window selected yet."));
        isStarting_ = false;
        return;
    }

    CompositorConfig compositor = settings_.compositor;
    bool webcamAllowed = false;
    bool webcamDenied = false;
    if (compositor.cameraEnabled) {
        webcamAllowed = CameraCapture::requestAccess();
        webcamDenied = !webcamAllowed;
        compositor.cameraEnabled = webcamAllowed;
    }
    zoomEngine_->updateConfig(settings_.zoom);
    compositor_->updateConfig(compositor);
    zoomEngine_->reset(clock_.uptime());
    inputState_->reset();

    if (auto started = capture_->start(*target, settings_.audioSource, settings_.microphoneDeviceID); !started) {
        failStart(started.error().message);
        return;
    }
    if (webcamAllowed)
        camera_->start(settings_.cameraDeviceID, compositor.cameraMirrored);

    QDir().mkpath(videosFolder()); // a failure shows when the writer cannot create its file
    const QUrl url = RecordingSessionOutcome::makeOutputURL(videosFolder(), QDateTime::currentDateTime());

    const ScreenCaptureManager::Geometry geometry = capture_->geometry();
    QSizeF frameSize = geometry.pixelSize;
    if (const TimedFrame first = capture_->frameStore().take(); first.buffer) {
        const QSizeF sampleSize(first.buffer->width(), first.buffer->height());
        if (sampleSize != geometry.pixelSize) {
            qCInfo(lcRecording).noquote()
                << QStringLiteral("cỡ frame nguồn %1x%2 khác cỡ phân giải %3x%4")
                       .arg(first.buffer->width())
                       .arg(first.buffer->height())
                       .arg(qint64(geometry.pixelSize.width()))
                       .arg(qint64(geometry.pixelSize.height()));
        }
        frameSize = sampleSize;
    }

    auto created = writerFactory_ ? writerFactory_(url, frameSize, settings_.audioSource)
                                  : VideoWriter::create(url, frameSize, settings_.audioSource);
    if (!created) {
        failStart(errorDescription(created.error()));
        return;
    }
    writer_ = std::shared_ptr<VideoWriter>(std::move(*created));
    const std::weak_ptr<VideoWriter> weakWriter = writer_;

    capture_->setOnSystemAudioFrame([weakWriter](const AudioBlock& block) {
        if (const auto writer = weakWriter.lock())
            writer->appendSystemAudio(block);
    });
    AudioLevelMeter* meter = micMeter_.get();
    capture_->setOnMicFrame([weakWriter, meter](const AudioBlock& block) {
        if (const auto writer = weakWriter.lock())
            writer->appendMic(block);
        meter->ingest(block);
    });
    micMeter_->setOnLevel([self = QPointer<RecordingCoordinator>(this)](double level) {
        if (self && self->isRecording_ && !self->isPaused_)
            self->setMicLevel(level);
    });
    capture_->setOnStoppedWithError([self = QPointer<RecordingCoordinator>(this)](const QString& message) {
        QMetaObject::invokeMethod(
            qApp,
            [self, message] {
                if (!self)
                    return;
                //: Recording status
                self->setStatusMessage(tr("Capture failed: %1").arg(message));
                self->stop();
            },
            Qt::QueuedConnection);
    });

    // The render tick: composes the newest screen frame (the same one again when no new
    // frame arrived) and appends it; a tick that cannot write drops its frame.
    cursorEnabled_ = compositor.cursorEnabled;
    const bool keystrokesEnabled = compositor.keystrokesEnabled;
    renderer_->start([weakWriter, capture = capture_.get(), zoom = zoomEngine_, input = inputState_,
                      cursorEnabled = cursorEnabled_, webcamAllowed, camera = camera_.get(), keystrokesEnabled,
                      keys = keystrokes_.get(), frames = compositor_, &clock = clock_] {
        const auto writer = weakWriter.lock();
        if (!writer || !writer->isReadyForVideo() || writer->isPaused())
            return;
        const TimedFrame sample = capture->frameStore().take();
        if (!sample.buffer)
            return;
        const double now = clock.uptime();
        const ZoomTransform transform = zoom->update(now);
        const InputState::Snapshot state = input->snapshot();
        CursorInput cursor;
        cursor.mouseNorm = state.mouseNorm;
        cursor.lastClickNorm = state.lastClickNorm;
        cursor.lastClickUptime = state.lastClickUptime;
        cursor.now = now;
        cursor.enabled = cursorEnabled;
        cursor.image = state.cursorImage;
        cursor.hotSpotPx = state.cursorHotSpotPx;
        const PixelBufferRef webcam = webcamAllowed ? camera->latest() : PixelBufferRef{};
        const std::optional<KeystrokeDisplay> keystroke =
            keystrokesEnabled ? keys->display(now) : std::optional<KeystrokeDisplay>{};
        const PixelBufferRef frame = frames->process(sample.buffer, transform, cursor, webcam, keystroke);
        if (!frame)
            return;
        writer->appendPixelBuffer(frame, clock.uptime());
    });

    captureBounds_ = capture_->geometry().displayBounds;
    mouse_->onSample = [self = QPointer<RecordingCoordinator>(this)](const MouseSample& sample) {
        if (self)
            self->handleMouseSample(sample);
    };
    mouse_->onPermissionStatus = [self = QPointer<RecordingCoordinator>(this)](bool granted) {
        if (!self)
            return;
        self->refreshInputMonitoringAccess();
        if (!granted)
            qCCritical(lcRecording) << "Chưa có quyền Input Monitoring — con trỏ/zoom sẽ không bám chuột.";
    };
    mouse_->start();
    if (keystrokesEnabled)
        keystrokes_->start();

    clock_recording_ = RecordingClock{clock_.uptime(), 0.0, std::nullopt};
    armElapsedTimer();
    refreshElapsed();
    setRecording(true);
    setLastOutputURL(writer_->outputURL());
    emit recordingFileStarted(writer_->outputURL());
    if (showControlBar)
        showControlBar(captureBounds_, settings_.captureMode == CaptureMode::region
                                           ? std::optional<QRectF>(captureBounds_)
                                           : std::nullopt);

    const QSizeF pixelSize = capture_->geometry().pixelSize;
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    Telemetry::shared().log(QStringLiteral("recording_started"),
                            {
                                {QStringLiteral("capture_mode"), rawValue(settings_.captureMode)},
                                {QStringLiteral("audio_source"), rawValue(settings_.audioSource)},
                                {QStringLiteral("webcam"), onOff(webcamAllowed)},
                                {QStringLiteral("keystrokes"), onOff(compositor.keystrokesEnabled)},
                                {QStringLiteral("backdrop_default"), onOff(compositor.backgroundEnabled)},
                                {QStringLiteral("pixel_width"), qint64(pixelSize.width())},
                                {QStringLiteral("pixel_height"), qint64(pixelSize.height())},
                            });

    const QString size = QStringLiteral("%1×%2").arg(qint64(pixelSize.width())).arg(qint64(pixelSize.height()));
    const QString source = label(settings_.audioSource);
    if (webcamDenied)
        //: Recording status
        setStatusMessage(tr("Recording… %1 · %2 · webcam permission denied").arg(size, source));
    else if (webcamAllowed)
        //: Recording status
        setStatusMessage(tr("Recording… %1 · %2 · webcam").arg(size, source));
    else
        //: Recording status
        setStatusMessage(tr("Recording… %1 · %2").arg(size, source));
    qCInfo(lcRecording).noquote() << "[Recording] bắt đầu →" << writer_->outputURL().toLocalFile();
    isStarting_ = false;
}

void RecordingCoordinator::failStart(const QString& description)
{
    //: Recording status
    setStatusMessage(tr("Could not start: %1").arg(description));
    qCWarning(lcRecording).noquote() << "[Recording] lỗi start:" << description;
    teardown();
    isStarting_ = false;
}

std::shared_ptr<VideoWriter> RecordingCoordinator::stopPipeline()
{
    setRecording(false);
    setPaused(false);
    if (hideControlBar)
        hideControlBar();
    elapsedTimer_.reset();
    refreshElapsed();
    clock_recording_.reset();
    mouse_->stop();
    keystrokes_->stop();
    camera_->stop();
    renderer_->stop(); // no tick runs from here on
    capture_->stop();  // no audio callback runs from here on
    capture_->setOnVideoFrame({});
    capture_->setOnSystemAudioFrame({});
    capture_->setOnMicFrame({});
    micMeter_->setOnLevel({});
    setMicLevel(0);
    // The render tick and the callbacks are gone, so the caller becomes the writer's only
    // owner.
    return std::move(writer_);
}

void RecordingCoordinator::teardown()
{
    const std::shared_ptr<VideoWriter> writer = stopPipeline();
    if (!writer)
        return;
    if (auto removed = writer->cancelAndDelete(); !removed)
        qCCritical(lcRecording).noquote()
            << QStringLiteral("Không dọn được file sau lỗi start: %1").arg(QString::fromStdString(removed.error().message()));
}

void RecordingCoordinator::pause()
{
    if (!isRecording_ || isPaused_ || !writer_)
        return;
    const double now = clock_.uptime();
    writer_->pause(now);
    if (clock_recording_)
        clock_recording_->pause(now);
    keystrokes_->setPaused(true);
    micMeter_->reset();
    setMicLevel(0);
    setPaused(true);
    refreshElapsed();
    //: Recording status
    setStatusMessage(tr("Paused · %1").arg(elapsedText_));
    qCInfo(lcRecording).noquote() << QStringLiteral("Tạm dừng ghi tại %1").arg(elapsedText_);
}

void RecordingCoordinator::resume()
{
    if (!isRecording_ || !isPaused_ || !writer_)
        return;
    const double now = clock_.uptime();
    writer_->resume(now);
    if (clock_recording_)
        clock_recording_->resume(now);
    zoomEngine_->reset(now);
    inputState_->reset();
    keystrokes_->setPaused(false);
    setPaused(false);
    refreshElapsed();
    //: Recording status
    setStatusMessage(tr("Recording…"));
    qCInfo(lcRecording).noquote() << QStringLiteral("Tiếp tục ghi tại %1").arg(elapsedText_);
}

void RecordingCoordinator::stop()
{
    if (!isRecording_)
        return;
    //: Recording status
    setStatusMessage(tr("Saving…"));
    clearRegionSelection();
    setFinishing(true);
    const std::shared_ptr<VideoWriter> writer = stopPipeline();
    const int clicks = clickCount_;
    const double duration = elapsed_;
    if (!writer) {
        finishStop(nullptr, clicks, duration);
        return;
    }
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, writer, clicks, duration] {
        watcher->deleteLater();
        finishStop(writer, clicks, duration);
    });
    watcher->setFuture(writer->finish());
}

void RecordingCoordinator::finishStop(std::shared_ptr<VideoWriter> writer, int clicks, double duration)
{
    Telemetry::shared().log(QStringLiteral("recording_stopped"),
                            {{QStringLiteral("duration_sec"), qint64(std::llround(duration))},
                             {QStringLiteral("clicks"), qint64(clicks)}});
    RecordingSessionOutcome::Facts facts;
    if (writer) {
        facts.hadWriter = true;
        facts.path = writer->outputURL().toLocalFile();
        facts.fileExists = QFileInfo(facts.path).isFile();
        facts.finishError = writer->finishError();
        facts.videoFramesWritten = writer->videoFramesWritten();
        facts.videoAppendFailures = writer->videoAppendFailures();
    }
    const RecordingSessionOutcome outcome = RecordingSessionOutcome::judge(facts);
    const QUrl url = writer ? writer->outputURL() : QUrl();
    const QString fileName = QFileInfo(facts.path).fileName();

    switch (outcome.kind) {
    case RecordingSessionOutcome::Kind::saved:
        setLastOutputURL(url);
        //: Recording status
        setStatusMessage(tr("Saved: %1 — %2 · %3 clicks").arg(fileName, elapsedText_).arg(clicks));
        qCInfo(lcRecording).noquote() << "[Recording] đã lưu →" << facts.path;
        handOver(url);
        return;
    case RecordingSessionOutcome::Kind::savedWithoutPicture: {
        setLastOutputURL(url);
        //: Recording status
        setStatusMessage(tr("No picture arrived — the recording has audio only: %1").arg(fileName));
        qCCritical(lcRecording).noquote()
            << QStringLiteral("bản ghi không có frame hình (%1 frame bị từ chối) → %2").arg(outcome.refusedFrames).arg(facts.path);
        //: Recording alert body
        const QString body = tr("No video frames were recorded (%1 frames were rejected).\nThe file was still saved at:\n%2")
                                 .arg(outcome.refusedFrames)
                                 .arg(facts.path);
        //: Recording alert title
        presentAlert(tr("The recording has no picture"), body,
                     [self = QPointer<RecordingCoordinator>(this), url] {
                         if (self)
                             self->handOver(url);
                     });
        return;
    }
    case RecordingSessionOutcome::Kind::failed:
        break;
    }
    //: Recording status
    setStatusMessage(tr("Recording failed — %1").arg(outcome.failureReason));
    setLastOutputURL(QUrl());
    qCCritical(lcRecording).noquote() << QStringLiteral("phiên ghi kết thúc mà không tạo được file: %1").arg(outcome.failureReason);
    QString body = outcome.failureReason;
    if (!outcome.path.isEmpty())
        //: Recording alert body
        body += QLatin1Char('\n') + tr("A file was left at:\n%1").arg(outcome.path);
    // The library stops hiding the file even so: one that was left behind must be findable.
    if (writer)
        emit recordingEnded(QUrl());
    // Nothing is handed over after a failure, so the next recording need not wait for the
    // alert to be read.
    endFinishing();
    //: Recording alert title
    presentAlert(tr("The recording failed"), body, [] {});
}

void RecordingCoordinator::handOver(const QUrl& url)
{
    emit recordingEnded(QUrl());
    if (UserDefaults::standard().boolValue(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey)).value_or(true))
        emit recordingReadyForEditor(url);
    endFinishing();
    syncControlBar(false);
}

void RecordingCoordinator::endFinishing()
{
    setFinishing(false);
    auto waiters = std::move(quitWaiters_);
    quitWaiters_.clear();
    for (auto& done : waiters)
        done();
    if (startWaiting_ && !quitting_) {
        startWaiting_ = false;
        start();
    }
}

void RecordingCoordinator::discard()
{
    if (!isRecording_)
        return;
    //: Recording status
    setStatusMessage(tr("Discarding…"));
    clearRegionSelection();
    const std::shared_ptr<VideoWriter> writer = stopPipeline();
    Telemetry::shared().log(QStringLiteral("recording_discarded"),
                            {{QStringLiteral("duration_sec"), qint64(std::llround(elapsed_))}});
    emit recordingEnded(lastOutputURL_);
    setLastOutputURL(QUrl());
    if (!writer) {
        //: Recording status
        setStatusMessage(tr("Recording discarded"));
    } else if (auto removed = writer->cancelAndDelete(); removed) {
        //: Recording status
        setStatusMessage(tr("Recording discarded"));
        qCInfo(lcRecording).noquote() << "[Recording] đã huỷ + xoá →" << writer->outputURL().toLocalFile();
    } else {
        const QString description = QString::fromStdString(removed.error().message());
        //: Recording status
        setStatusMessage(tr("Discarded, but the file could not be deleted: %1").arg(description));
        qCCritical(lcRecording).noquote() << QStringLiteral("Không xoá được file bản ghi huỷ: %1").arg(description);
    }
    syncControlBar(false);
}

void RecordingCoordinator::stopForQuit(std::function<void()> done)
{
    quitting_ = true;
    startWaiting_ = false;
    if (isStarting_) {
        ++startGeneration_; // a countdown that ends now starts nothing
        isStarting_ = false;
        if (countdown_ && countdown_->isShowing())
            countdown_->cancel();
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

void RecordingCoordinator::presentAlert(const QString& title, const QString& message, std::function<void()> dismissed)
{
    if (quitting_) {
        // Quitting: nobody is left to read an alert; the log has the same words.
        qCWarning(lcRecording).noquote() << title << message;
        dismissed();
        return;
    }
    if (alertPresenter_) {
        alertPresenter_(title, message, std::move(dismissed));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton);
    //: Alert dismiss button
    box->addButton(tr("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    if (QScreen* screen = targetScreen()) {
        box->adjustSize();
        box->move(screen->geometry().center() - box->rect().center());
    }
    connect(box, &QMessageBox::finished, this, [dismissed = std::move(dismissed)](int) { dismissed(); });
    box->open();
}

void RecordingCoordinator::setAlertPresenter(AlertPresenter presenter)
{
    alertPresenter_ = std::move(presenter);
}

void RecordingCoordinator::setWriterFactory(WriterFactory factory)
{
    writerFactory_ = std::move(factory);
}

void RecordingCoordinator::setCountdownOverlay(CountdownOverlay* overlay)
{
    countdown_ = overlay;
}

void RecordingCoordinator::refreshElapsed()
{
    setElapsed(clock_recording_ ? clock_recording_->elapsed(clock_.uptime()) : 0.0);
}

void RecordingCoordinator::armElapsedTimer()
{
    elapsedTimer_ = clock_.schedule(0.5, this, [this] {
        refreshElapsed();
        armElapsedTimer();
    });
}

void RecordingCoordinator::handleMouseSample(const MouseSample& sample)
{
    if (isPaused_ || !isRecording_)
        return;
    if (cursorEnabled_)
        sampleCursorAppearance();
    const QRectF bounds = captureBounds_;
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return;
    const auto normalise = [](double v) { return std::min(v > 0 ? v : 0.0, 1.0); };
    const QPointF norm(normalise((sample.location.x() - bounds.left()) / bounds.width()),
                       normalise((sample.location.y() - bounds.top()) / bounds.height()));
    const bool taken = annotationController_ && annotationController_->isCapturingMouse();
    if (!taken)
        zoomEngine_->registerMouse(sample.kind, norm, sample.timestamp);
    const bool click = sample.kind == MouseSample::Kind::leftDown || sample.kind == MouseSample::Kind::rightDown;
    if (click && !taken) {
        inputState_->setMouseAndClick(norm, sample.timestamp);
        setClickCount(clickCount_ + 1);
    } else {
        inputState_->setMouse(norm);
    }
}

void RecordingCoordinator::sampleCursorAppearance()
{
    // X11 pixels are the picture's own: the hot spot needs no scaling.
    const std::optional<CursorImage> cursor = cursorSource_->current();
    if (!cursor || cursor->image.isNull()) {
        inputState_->clearCursor();
        return;
    }
    inputState_->setCursor(cursor->image, QPointF(cursor->hotSpot));
}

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

void RecordingCoordinator::refreshDevices()
{
    if (devices_.displays) {
        availableDisplays_ = devices_.displays();
        emit availableDisplaysChanged();
        const auto listed = [this](quint32 id) {
            return std::any_of(availableDisplays_.cbegin(), availableDisplays_.cend(),
                               [id](const DisplayInfo& d) { return d.id == id; });
        };
        if (!settings_.displayID || !listed(*settings_.displayID)) {
            RecordingSettings next = settings_;
            next.displayID = availableDisplays_.isEmpty()
                ? std::nullopt
                : std::optional<quint32>(availableDisplays_.first().id);
            setSettings(next);
        }
    }
    if (devices_.cameras) {
        availableCameras_ = devices_.cameras();
        emit availableCamerasChanged();
        const auto& id = settings_.cameraDeviceID;
        if (id && std::none_of(availableCameras_.cbegin(), availableCameras_.cend(),
                               [&id](const CameraInfo& c) { return c.id == *id; })) {
            RecordingSettings next = settings_;
            next.cameraDeviceID = availableCameras_.isEmpty()
                ? std::nullopt
                : std::optional<QString>(availableCameras_.first().id);
            setSettings(next);
        }
    }
    if (devices_.microphones) {
        availableMicrophones_ = devices_.microphones();
        emit availableMicrophonesChanged();
        const auto& id = settings_.microphoneDeviceID;
        if (id && std::none_of(availableMicrophones_.cbegin(), availableMicrophones_.cend(),
                               [&id](const AudioDeviceInfo& m) { return m.id == *id; })) {
            // An unplugged microphone falls back to the system's default input, not to the
            // first microphone listed.
            RecordingSettings next = settings_;
            next.microphoneDeviceID.reset();
            setSettings(next);
        }
    }
    if (devices_.windows) {
        availableWindows_ = devices_.windows();
        emit availableWindowsChanged();
        const auto listed = [this](quint32 id) {
            return std::any_of(availableWindows_.cbegin(), availableWindows_.cend(),
                               [id](const WindowInfo& w) { return w.id == id; });
        };
        if (!settings_.windowID || !listed(*settings_.windowID)) {
            RecordingSettings next = settings_;
            next.windowID = availableWindows_.isEmpty()
                ? std::nullopt
                : std::optional<quint32>(availableWindows_.first().id);
            setSettings(next);
        }
    }
}

void RecordingCoordinator::syncControlBar(bool userEntered)
{
    if (userEntered)
        controlBarDismissed_ = false;
    if (isRecording_)
        return; // the recording bar belongs to the running recording
    const bool shown = PanelTab::current() == PanelTab::record && !controlBarDismissed_;
    setIdleControlBarShown(shown);
    // After a recording the bar that it hid comes back with its idle face.
    if (shown && !controlBar_->isShown())
        controlBar_->show(*this, annotationController_, ScreenLookup::underMouse());
}

void RecordingCoordinator::dismissControlBar()
{
    controlBarDismissed_ = true;
    if (!isRecording_)
        setIdleControlBarShown(false);
}

void RecordingCoordinator::setIdleControlBarShown(bool shown)
{
    if (idleControlBarShown_ == shown)
        return;
    idleControlBarShown_ = shown;
    emit idleControlBarShownChanged(shown);
}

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

bool RecordingCoordinator::ensureScreenRecordingAccess()
{
    const ScreenAccessCheck access = checkScreenAccess();
    setScreenRecordingGranted(access.granted);
    if (access.granted)
        return true;
    qCWarning(lcRecording) << "cannot capture the screen:" << access.reason;
    setStatusMessage(access.guidance);
    return false;
}

void RecordingCoordinator::requestAndOpenScreenRecordingSettings()
{
    ensureScreenRecordingAccess();
    // The desktop has no settings page that grants screen capture; the check above has
    // already put what is known into the status line and the log.
}

bool RecordingCoordinator::refreshInputMonitoringAccess()
{
    const AccessResult access = AccessProbe::inputMonitoring();
    if (!access.granted)
        qCWarning(lcRecording) << "cannot follow the mouse and keys:" << access.reason;
    setInputMonitoringGranted(access.granted);
    return access.granted;
}

void RecordingCoordinator::requestAndOpenInputMonitoringSettings()
{
    // As with screen capture, there is no settings page for this on the desktop.
    refreshInputMonitoringAccess();
}

void RecordingCoordinator::setStatusMessage(const QString& message)
{
    if (statusMessage_ == message)
        return;
    statusMessage_ = message;
    emit statusMessageChanged(message);
}

void RecordingCoordinator::setScreenRecordingGranted(bool granted)
{
    if (screenRecordingGranted_ == granted)
        return;
    screenRecordingGranted_ = granted;
    emit screenRecordingGrantedChanged(granted);
}

void RecordingCoordinator::setInputMonitoringGranted(bool granted)
{
    if (inputMonitoringGranted_ == granted)
        return;
    inputMonitoringGranted_ = granted;
    emit inputMonitoringGrantedChanged(granted);
}

HotKeyCombo RecordingCoordinator::defaultModeHotKey(CaptureMode mode) const
{
    return modeHotKeySet_->defaultCombo(mode);
}

void RecordingCoordinator::setHotKeyEnabled(bool enabled)
{
    recordHotKey_->setEnabled(enabled);
    modeHotKeySet_->setEnabled(enabled);
}

QList<HotKeyCombo> RecordingCoordinator::allRecordHotKeys() const
{
    QList<HotKeyCombo> all{recordHotKey()};
    for (const auto& [mode, combo] : modeHotKeys_)
        all.append(combo);
    return all;
}

bool RecordingCoordinator::updateRecordHotKey(const HotKeyCombo& combo)
{
    return recordHotKey_->update(combo);
}

bool RecordingCoordinator::updateModeHotKey(const HotKeyCombo& combo, CaptureMode mode)
{
    return modeHotKeySet_->update(combo, mode);
}

void RecordingCoordinator::setModeHotKeys(const CaptureModeHotKeys& combos)
{
    if (modeHotKeys_ == combos)
        return;
    modeHotKeys_ = combos;
    emit modeHotKeysChanged();
}

bool RecordingCoordinator::isRecordHotKeyRegistered() const
{
    return recordHotKey_->isRegistered();
}

bool RecordingCoordinator::isModeHotKeyRegistered(CaptureMode mode) const
{
    return modeHotKeySet_->isRegistered(mode);
}

} // namespace vantrel
