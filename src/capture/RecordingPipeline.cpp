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
#include "media/VideoWriter.h"
#include "platform/CursorSource.h"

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
    // A recording still running is abandoned: the loop and the stream stop before their
    // parts go, and the writer, dropped unfinished, removes its file.
    if (running_)
        halt();
}

void RecordingPipeline::setWriterFactory(WriterFactory factory)
{
    writerFactory_ = std::move(factory);
}

void RecordingPipeline::setMouseTakenCheck(std::function<bool()> check)
{
    mouseTaken_ = std::move(check);
}

void RecordingPipeline::setComposedFrameObserver(std::function<void(const PixelBufferRef&)> observer)
{
    composedFrameObserver_ = std::move(observer);
}

std::expected<RecordingPipeline::Started, RecordingPipeline::StartError> RecordingPipeline::start(
    const RecordingPipelineConfig& config)
{
    if (running_)
        return std::unexpected(StartError{});
    clickCount_ = 0;
    paused_ = false;
    frameResults_.fill(0);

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

    if (auto streaming = capture_->start(config.target, config.audioSource, config.microphoneDeviceID); !streaming) {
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

    auto created = writerFactory_ ? writerFactory_(config.outputURL, started.frameSize, config.audioSource)
                                  : VideoWriter::create(config.outputURL, started.frameSize, config.audioSource);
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
    capture_->setOnStoppedWithError([self = QPointer<RecordingPipeline>(this)](const QString& message) {
        QMetaObject::invokeMethod(
            qApp,
            [self, message] {
                if (self)
                    emit self->captureFailed(message);
            },
            Qt::QueuedConnection);
    });

    realTimePacing_ = config.pacing == RecordingPipelineConfig::Pacing::realTime;
    if (realTimePacing_)
        renderer_->start([this] { renderFrame(clock_.uptime()); });

    captureBounds_ = geometry.displayBounds;
    started.captureBounds = captureBounds_;
    running_ = true;
    mouse_->start();
    if (compositor.keystrokesEnabled)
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
    keystrokes_->setPaused(false);
    paused_ = false;
}

std::shared_ptr<VideoWriter> RecordingPipeline::halt()
{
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
            [watcher, writer, stats = renderStats(), finished = std::move(finished)]() mutable {
                watcher->deleteLater();
                addWriterCounts(stats, *writer);
                finished(writer, stats);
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
    const std::shared_ptr<VideoWriter> writer = halt();
    if (!writer)
        return {};
    return writer->cancelAndDelete();
}

bool RecordingPipeline::isReadyForVideo() const
{
    return writer_ && writer_->isReadyForVideo();
}

bool RecordingPipeline::isMouseTapActive() const
{
    return mouse_->isTapActive();
}

void RecordingPipeline::handleMouseSample(const MouseSample& sample)
{
    if (!running_ || paused_)
        return;
    // Read on the main thread while the loop draws: the compositor's settings change only
    // between recordings.
    if (compositor_->config().cursorEnabled)
        sampleCursorAppearance();
    const QRectF bounds = captureBounds_;
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return;
    const auto normalise = [](double v) { return std::min(v > 0 ? v : 0.0, 1.0); };
    const QPointF norm(normalise((sample.location.x() - bounds.left()) / bounds.width()),
                       normalise((sample.location.y() - bounds.top()) / bounds.height()));
    const bool taken = mouseTaken_ && mouseTaken_();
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
