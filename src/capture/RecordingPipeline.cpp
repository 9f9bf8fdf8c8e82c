#include "capture/RecordingPipeline.h"

#include "capture/AudioLevelMeter.h"
#include "capture/CameraCapture.h"
#include "capture/CursorInput.h"
#include "capture/FrameCompositor.h"
#include "capture/InputState.h"
#include "capture/KeystrokeMonitor.h"
#include "capture/MouseEventMonitor.h"
#include "capture/RecordingSessionRenderer.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ZoomEngine.h"
#include "core/BackgroundWork.h"
#include "media/VideoWriter.h"
#include "platform/CursorSource.h"
#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>

namespace vantrel {

RecordingPipeline::RecordingPipeline(Clock& clock, QObject* parent)
    : QObject(parent),
      clock_(clock),
      capture_(std::make_unique<ScreenCaptureManager>(clock_)),
      camera_(std::make_unique<CameraCapture>()),
      mouse_(std::make_unique<MouseEventMonitor>(clock_)),
      keystrokes_(std::make_unique<KeystrokeMonitor>(clock_)),
      micMeter_(std::make_unique<AudioLevelMeter>(clock_)),
      cursorSource_(std::make_unique<CursorSource>()),
      zoomEngine_(std::make_unique<ZoomEngine>()),
      compositor_(std::make_unique<FrameCompositor>()),
      inputState_(std::make_unique<InputState>()),
      renderer_(std::make_unique<RecordingSessionRenderer>())
{
    mouse_->onSample = [self = QPointer<RecordingPipeline>(this)](const MouseSample& sample) {
        if (self)
            self->handleMouseSample(sample);
    };
    mouse_->onPermissionStatus = [self = QPointer<RecordingPipeline>(this)](bool granted) {
        if (self)
            emit self->inputAccessReported(granted);
    };
    micMeter_->setOnLevel([self = QPointer<RecordingPipeline>(this)](double level) {
        if (self && self->running_ && !self->paused_)
            emit self->micLevelChanged(level);
    });
}

RecordingPipeline::~RecordingPipeline()
{
    // A recording still running or starting is abandoned: the loop and the stream stop before
    // their parts go, and the writer, dropped unfinished, removes its file.
    if (running_ || settingUp_)
        halt();
}

void RecordingPipeline::setWriterFactory(WriterFactory factory)
{
    writerFactory_ = std::move(factory);
}

void RecordingPipeline::setMouseTakenCheck(std::function<bool(const MouseSample&)> check)
{
    mouseTaken_ = std::move(check);
}

void RecordingPipeline::setOwnChords(std::shared_ptr<const GrabbedChords> chords)
{
    keystrokes_->setOwnChords(std::move(chords));
}

void RecordingPipeline::setComposedFrameObserver(std::function<void(const PixelBufferRef&)> observer)
{
    composedFrameObserver_ = std::move(observer);
}

std::expected<RecordingPipeline::Started, RecordingPipeline::StartError> RecordingPipeline::start(
    const RecordingPipelineConfig& config)
{
    auto begun = beginStart(config, true);
    if (!begun)
        return std::unexpected(begun.error());
    return completeStart(config, *begun, makeWriter(writerFactory_, config, begun->frameSize));
}

void RecordingPipeline::startInBackground(const RecordingPipelineConfig& config, StartCompletion done)
{
    auto begun = beginStart(config, false);
    if (!begun) {
        done(std::unexpected(begun.error()));
        return;
    }
    settingUp_ = true;
    // The first frame's still is taken with the writer, off the main thread: a full screen's
    // still takes longer than the whole start may keep the program from turning.
    struct SetUp {
        std::optional<std::expected<PixelBufferRef, QString>> still;
        double stillTakenAt = 0.0;
        QSizeF frameSize;
        WriterMade writer;
    };
    setUp_ = BackgroundPool::application().runThenCallback(
        [factory = writerFactory_, config, fallbackSize = begun->frameSize, request = capture_->firstFrameRequest(),
         takenAt = clock_.uptime()](std::stop_token stop) -> SetUp {
            SetUp made{std::nullopt, takenAt, fallbackSize, WriterMade{}};
            if (request) {
                made.still = ScreenSource::captureOnce(*request);
                if (*made.still)
                    made.frameSize = QSizeF((**made.still)->width(), (**made.still)->height());
            }
            made.writer = makeWriter(factory, config, made.frameSize);
            // Ended meanwhile: the writer goes here, off the main thread, and its file with it.
            if (stop.stop_requested() && made.writer)
                made.writer->reset();
            return made;
        },
        this,
        [this, config, started = *begun, done = std::move(done)](SetUp made) mutable {
            settingUp_ = false;
            setUp_ = {};
            if (made.still)
                capture_->seedFirstFrame(std::move(*made.still), made.stillTakenAt);
            started.frameSize = made.frameSize;
            done(completeStart(config, started, std::move(made.writer)));
        });
}

RecordingPipeline::WriterMade RecordingPipeline::makeWriter(const WriterFactory& factory,
                                                            const RecordingPipelineConfig& config, QSizeF frameSize)
{
    return factory ? factory(config.outputURL, frameSize, config.audioSource)
                   : VideoWriter::create(config.outputURL, frameSize, config.audioSource);
}

std::expected<RecordingPipeline::Started, RecordingPipeline::StartError> RecordingPipeline::beginStart(
    const RecordingPipelineConfig& config, bool seedNow)
{
    if (running_ || settingUp_)
        return std::unexpected(StartError{});
    clickCount_ = 0;
    paused_ = false;
    frameResults_.fill(0);
    thinning_.reset();

    Started started;
    CompositorConfig compositor = config.compositor;
    if (compositor.cameraEnabled) {
        started.webcamOn = CameraCapture::requestAccess();
        started.webcamDenied = !started.webcamOn;
        compositor.cameraEnabled = started.webcamOn;
    }
    zoomEngine_->updateConfig(config.zoom);
    compositor_->updateConfig(compositor);
    zoomEngine_->reset(clock_.uptime());
    inputState_->reset();

    if (auto streaming = capture_->start(config.target, config.audioSource, config.microphoneDeviceID,
                                         seedNow ? ScreenCaptureManager::FirstFrame::seedNow
                                                 : ScreenCaptureManager::FirstFrame::seedLater);
        !streaming) {
        halt();
        return std::unexpected(StartError{streaming.error().message});
    }
    if (started.webcamOn)
        camera_->start(config.cameraDeviceID, compositor.cameraMirrored);

    // A folder that cannot be made shows as the writer's failure to create its file.
    QDir().mkpath(QFileInfo(config.outputURL.toLocalFile()).absolutePath());

    const ScreenCaptureManager::Geometry geometry = capture_->geometry();
    started.pixelSize = geometry.pixelSize;
    started.frameSize = geometry.pixelSize;
    if (const TimedFrame first = capture_->frameStore().take(); first.buffer)
        started.frameSize = QSizeF(first.buffer->width(), first.buffer->height());
    captureBounds_ = geometry.displayBounds;
    started.captureBounds = captureBounds_;
    return started;
}

std::expected<RecordingPipeline::Started, RecordingPipeline::StartError> RecordingPipeline::completeStart(
    const RecordingPipelineConfig& config, Started started, WriterMade created)
{
    if (!created) {
        halt();
        return std::unexpected(StartError{errorDescription(created.error())});
    }
    writer_ = std::shared_ptr<VideoWriter>(std::move(*created));
    started.outputURL = writer_->outputURL();
    const std::weak_ptr<VideoWriter> weakWriter = writer_;

    capture_->setOnSystemAudioFrame([weakWriter](const AudioBlock& block) {
        if (const auto writer = weakWriter.lock())
            writer->appendSystemAudio(block);
    });
    capture_->setOnMicFrame([weakWriter, meter = micMeter_.get()](const AudioBlock& block) {
        if (const auto writer = weakWriter.lock())
            writer->appendMic(block);
        meter->ingest(block);
    });
    // The file can no longer be written (a full disk): the recording must end as at once as
    // when the stream fails, so that what reached the disk is kept.
    writer_->setWriteFailureHandler([self = QPointer<RecordingPipeline>(this)](const QString& message) {
        queueOnThreadOf(qApp, [self, message] {
            if (self && self->running_)
                emit self->writingFailed(message);
        });
    });
    capture_->setOnStoppedWithError([self = QPointer<RecordingPipeline>(this)](const QString& message) {
        queueOnThreadOf(qApp, [self, message] {
            if (self)
                emit self->captureFailed(message);
        });
    });

    readPointerAtRest();
    realTimePacing_ = config.pacing == RecordingPipelineConfig::Pacing::realTime;
    if (realTimePacing_)
        renderer_->start([this] { renderFrame(clock_.uptime()); });

    running_ = true;
    busy_ = std::make_shared<FreedMemory::Busy>();
    mouse_->start();
    if (compositor_->config().keystrokesEnabled)
        keystrokes_->start();
    return started;
}

RecordingPipeline::FrameResult RecordingPipeline::renderFrame(double now)
{
    const FrameResult result = render(now);
    ++frameResults_[static_cast<std::size_t>(result)];
    return result;
}

RecordingPipeline::FrameResult RecordingPipeline::render(double now)
{
    VideoWriter* writer = writer_.get();
    if (!writer || !writer->isReadyForVideo())
        return FrameResult::notReady;
    if (writer->isPaused())
        return FrameResult::paused;
    const VideoWriter::VideoBacklog backlog = writer->videoBacklog();
    if (thinning_.leaveOut(now, backlog.frames, backlog.limit))
        return FrameResult::thinned;
    const TimedFrame sample = capture_->frameStore().take();
    if (!sample.buffer)
        return FrameResult::noScreenFrame;

    const CompositorConfig& features = compositor_->config();
    const ZoomTransform transform = zoomEngine_->update(now);
    const InputState::Snapshot state = inputState_->snapshot();
    CursorInput cursor;
    cursor.mouseNorm = state.mouseNorm;
    cursor.lastClickNorm = state.lastClickNorm;
    cursor.lastClickUptime = state.lastClickUptime;
    cursor.now = now;
    cursor.image = state.cursorImage;
    cursor.hotSpotPx = state.cursorHotSpotPx;
    const PixelBufferRef webcam = features.cameraEnabled ? camera_->latest() : PixelBufferRef{};
    const std::optional<KeystrokeDisplay> keystroke = features.keystrokesEnabled ? keystrokes_->display(now)
                                                                                 : std::optional<KeystrokeDisplay>{};
    const PixelBufferRef frame = compositor_->process(sample.buffer, transform, cursor, webcam, keystroke);
    if (!frame)
        return FrameResult::notComposed;
    if (composedFrameObserver_)
        composedFrameObserver_(frame);
    writer->appendPixelBuffer(frame, now);
    thinning_.taken(now);
    return FrameResult::written;
}

void RecordingPipeline::pause(double now)
{
    if (!running_ || paused_)
        return;
    writer_->pause(now);
    keystrokes_->setPaused(true);
    micMeter_->reset();
    paused_ = true;
}

void RecordingPipeline::resume(double now)
{
    if (!running_ || !paused_)
        return;
    writer_->resume(now);
    zoomEngine_->reset(now);
    inputState_->reset();
    readPointerAtRest();
    keystrokes_->setPaused(false);
    paused_ = false;
}

std::shared_ptr<VideoWriter> RecordingPipeline::halt()
{
    // A writer still being made is not waited for: it goes with its file once made.
    setUp_.cancel();
    setUp_ = {};
    settingUp_ = false;
    running_ = false;
    paused_ = false;
    mouse_->stop();
    keystrokes_->stop();
    camera_->stop();
    renderer_->stop(); // no frame is rendered from here on
    capture_->stop();  // no audio callback runs from here on
    capture_->setOnVideoFrame({});
    capture_->setOnSystemAudioFrame({});
    capture_->setOnMicFrame({});
    // Nothing draws any more: the last screen frame (a grab buffer) and the output pool go,
    // so that a pipeline at rest holds no frame. Frames still in the writer's queue keep
    // their own buffers until it is done with them.
    capture_->frameStore().clear();
    compositor_->releaseBuffers();
    // The loop and the callbacks are gone, so the caller becomes the writer's only owner.
    return std::move(writer_);
}

void RecordingPipeline::stop(std::function<void(std::shared_ptr<VideoWriter>, const RecordingStats&)> finished)
{
    const std::shared_ptr<VideoWriter> writer = halt();
    if (!writer) {
        finished(nullptr, RecordingStats{});
        return;
    }
    // The loop has stopped, so its counts are final; the writer's are once it has finished.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this,
            [this, watcher, writer, stats = renderStats(), busy = std::move(busy_),
             finished = std::move(finished)]() mutable {
                watcher->deleteLater();
                addWriterCounts(stats, *writer);
                finished(writer, stats);
                busy.reset();
                releaseFreedMemorySoon(); // the writer goes with the watcher
            });
    watcher->setFuture(writer->finish());
}

RecordingStats RecordingPipeline::renderStats() const
{
    const auto count = [this](FrameResult result) { return frameResults_[static_cast<std::size_t>(result)]; };
    RecordingStats stats;
    stats.lateTicks = realTimePacing_ ? renderer_->lateTicks() : 0;
    stats.ticks = stats.lateTicks;
    for (const int64_t n : frameResults_)
        stats.ticks += n;
    stats.writerBusy = count(FrameResult::notReady);
    stats.encoderBehind = count(FrameResult::thinned);
    stats.poolEmpty = count(FrameResult::notComposed);
    stats.paused = count(FrameResult::paused);
    stats.beforeScreenFrame = count(FrameResult::noScreenFrame);
    return stats;
}

void RecordingPipeline::addWriterCounts(RecordingStats& stats, const VideoWriter& writer)
{
    // Every frame rendered as `written` was appended; the writer says where each went.
    const VideoWriter::FrameCounts frames = writer.frameCounts();
    stats.framesWritten = frames.written;
    stats.queueFull = frames.dropped;
    stats.writerFailed = frames.failed;
    stats.notAfterLast = frames.notAfterLast;
    stats.abandoned = frames.abandoned;
    stats.audioBlocksDropped = writer.droppedAudioBlocks();
}

std::expected<void, std::error_code> RecordingPipeline::discard()
{
    std::shared_ptr<VideoWriter> writer = halt();
    if (!writer)
        return {};
    auto removed = writer->cancelAndDelete();
    writer.reset();
    busy_.reset();
    releaseFreedMemorySoon();
    return removed;
}

void RecordingPipeline::releaseFreedMemorySoon()
{
    // The encoder, its threads and the frame buffers are gone; a moment later, off the
    // user's path, their pages go back to the system (unless a new recording runs by then).
    releaseTimer_ = clock_.schedule(FreedMemory::settleSec, this, [] { FreedMemory::release(); });
}

bool RecordingPipeline::holdsScreenFrame() const
{
    return !capture_->frameStore().isEmpty();
}

bool RecordingPipeline::isReadyForVideo() const
{
    if (!writer_ || !writer_->isReadyForVideo())
        return false;
    // Frames are appended only by rendering: until the next one, the backlog can only shrink.
    const VideoWriter::VideoBacklog backlog = writer_->videoBacklog();
    return backlog.frames <= FrameThinning::caughtUpMark(backlog.limit);
}

bool RecordingPipeline::isMouseTapActive() const
{
    return mouse_->isTapActive();
}

bool RecordingPipeline::isKeystrokeTapActive() const
{
    return keystrokes_->isTapActive();
}

std::optional<KeystrokeDisplay> RecordingPipeline::keystrokeDisplay(double now) const
{
    if (!running_ || !compositor_->config().keystrokesEnabled)
        return std::nullopt;
    return keystrokes_->display(now);
}

void RecordingPipeline::handleMouseSample(const MouseSample& sample)
{
    if (!running_ || paused_)
        return;
    // Read on the main thread while the loop draws: the compositor's settings change only
    // between recordings.
    if (compositor_->config().cursorEnabled)
        sampleCursorAppearance();
    if (!(captureBounds_.width() > 0) || !(captureBounds_.height() > 0))
        return;
    const QPointF norm = normalised(sample.location);
    const bool taken = mouseTaken_ && mouseTaken_(sample);
    if (!taken)
        zoomEngine_->registerMouse(sample.kind, norm, sample.timestamp);
    const bool click = sample.kind == MouseSample::Kind::leftDown || sample.kind == MouseSample::Kind::rightDown;
    if (click && !taken) {
        inputState_->setMouseAndClick(norm, sample.timestamp);
        ++clickCount_;
        emit clickCountChanged(clickCount_);
    } else {
        inputState_->setMouse(norm);
    }
}

// 0...1 of the captured area from its top left; a place outside it is held at its edge.
QPointF RecordingPipeline::normalised(QPointF location) const
{
    const QRectF bounds = captureBounds_;
    const auto normalise = [](double v) { return std::min(v > 0 ? v : 0.0, 1.0); };
    return QPointF(normalise((location.x() - bounds.left()) / bounds.width()),
                   normalise((location.y() - bounds.top()) / bounds.height()));
}

// The taps report changes only: a pointer that rests from the start would otherwise be drawn
// as the built-in arrow in the middle until it moves. Neither a click nor activity for the
// zoom, just where the pointer is and how it looks.
void RecordingPipeline::readPointerAtRest()
{
    if (compositor_->config().cursorEnabled)
        sampleCursorAppearance();
    if (!(captureBounds_.width() > 0) || !(captureBounds_.height() > 0))
        return;
    if (const std::optional<QPoint> pointer = cursorSource_->pointerPosition())
        inputState_->setMouse(normalised(QPointF(*pointer)));
}

void RecordingPipeline::sampleCursorAppearance()
{
    // X11 pixels are the picture's own: the hot spot needs no scaling.
    const std::optional<CursorImage> cursor = cursorSource_->current();
    if (!cursor || cursor->image.isNull()) {
        inputState_->clearCursor();
        return;
    }
    inputState_->setCursor(cursor->image, QPointF(cursor->hotSpot));
}

} // namespace vantrel

#include "moc_RecordingPipeline.cpp"
