#pragma once

#include "capture/CaptureTarget.h"
#include "capture/CompositorConfig.h"
#include "capture/FrameThinning.h"
#include "capture/KeystrokeDisplay.h"
#include "capture/ZoomConfig.h"
#include "core/BackgroundWork.h"
#include "media/AudioSource.h"
#include "media/RecordingStats.h"
#include "media/WriterError.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/PixelBuffer.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace vantrel {

class AudioLevelMeter;
class CameraCapture;
class CursorSource;
class FrameCompositor;
class GrabbedChords;
class InputState;
class KeystrokeMonitor;
class MouseEventMonitor;
class RecordingSessionRenderer;
class ScreenCaptureManager;
class VideoWriter;
class ZoomEngine;
struct MouseSample;

// What one recording captures, how its frames are drawn and where the movie goes: filled by
// the recorder from its settings at every start.
struct RecordingPipelineConfig {
    // How frames are produced: by the pipeline's own 60 fps render loop, or only when the
    // caller calls renderFrame() (frame-by-frame tests, benchmarks).
    enum class Pacing {
        realTime,
        manual,
    };

    CaptureTarget target = CaptureTarget::display();
    AudioSource audioSource = AudioSource::system;
    std::optional<QString> microphoneDeviceID; // none: the system's default input
    std::optional<QString> cameraDeviceID;     // none: the system's default camera
    ZoomConfig zoom;
    // The drawing settings and the only switches of the cursor, the webcam and the
    // keystroke pill: the pipeline reads them from the compositor and nowhere else.
    CompositorConfig compositor;
    // The movie file asked for; its folder is made when missing. The writer may pick a
    // numbered name next to it (Started::outputURL).
    QUrl outputURL;
    Pacing pacing = Pacing::realTime;
};

// One recording from grab to file: the screen stream with its audio (ScreenCaptureManager),
// the mouse and keystroke taps, the webcam, the zoom engine, the compositor with the cursor
// image, the movie writer and the render loop that ties them together 60 times a second.
//
// The recorder configures it at every start and reads back what happened; it never touches
// the parts. Every part is made once and reused by every recording.
//
// Per frame (renderFrame()): the newest screen frame (the same one again when no new frame
// arrived) is zoomed and composed with the cursor, click ripple, webcam and keystroke pill,
// and appended to the writer stamped with the frame's time. A frame the writer cannot take
// now (its queue is full, a pause is open) is dropped, never queued. While the encoder is
// behind, every other frame is left out, or two in three when it is far behind
// (FrameThinning), so that what is lost is spread evenly rather than lost in runs once the
// writer's queues are full.
//
// Threads: start(), pause(), resume(), stop(), discard() and the signals belong to the main
// thread. renderFrame() runs on the render loop's thread (ThreadNames::render, "vt-render")
// while the loop runs, or on the caller's thread with manual pacing; it touches only
// lock-guarded parts. Audio reaches the writer on the audio thread.
class RecordingPipeline final : public QObject {
    Q_OBJECT
public:
    // Makes the movie writer of a new recording (VideoWriter::create by default).
    using WriterFactory = std::function<std::expected<std::unique_ptr<VideoWriter>, WriterError>(
        const QUrl& url, QSizeF pixelSize, AudioSource audioSource)>;

    // What a started recording looks like.
    struct Started {
        QUrl outputURL;            // the file actually written
        QSizeF pixelSize;          // the stream's size in pixels
        QSizeF frameSize;          // the size of the first screen frame (the writer's frame size)
        QRectF captureBounds;      // the captured area in global points
        bool webcamOn = false;     // the webcam is drawn
        bool webcamDenied = false; // the webcam was asked for but may not be used
    };
    // Why a start failed: the user-facing description (capture or writer).
    struct StartError {
        QString message;
    };

    // What renderFrame() did with its frame.
    enum class FrameResult {
        written,       // composed and appended
        notReady,      // no writer, or its queue is full: dropped
        paused,        // a pause is open: dropped
        noScreenFrame, // the stream has not delivered a frame yet
        notComposed,   // the compositor had no buffer to draw into: dropped
        thinned,       // left out to spread the loss while the encoder is behind (FrameThinning)
    };
    static constexpr int frameResultCount = 6;

    // `clock` stamps the screen frames, the mouse and key samples and the render ticks.
    explicit RecordingPipeline(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~RecordingPipeline() override;

    void setWriterFactory(WriterFactory factory);
    // Whether someone else took this sample's mouse (drawing on the screen): such samples
    // neither aim the zoom nor count as clicks. None: nobody ever does.
    void setMouseTakenCheck(std::function<bool(const MouseSample&)> check);
    // The chords the application holds grabbed: pressing them never shows in the keystroke
    // pill. None: every press shows. Takes effect at the next start.
    void setOwnChords(std::shared_ptr<const GrabbedChords> chords);
    // Sees every composed frame just before it goes to the writer, on the rendering thread.
    // Whoever keeps the reference keeps the compositor's buffer (tests use it to empty the
    // compositor's pool). Set between recordings.
    void setComposedFrameObserver(std::function<void(const PixelBufferRef& frame)> observer);

    // Starts a recording: camera access, zoom and compositor settings, the screen stream
    // with its audio, the webcam, the writer (sized to the first screen frame), the taps and,
    // with real-time pacing, the render loop. The pointer is read as it is at the start, so
    // the first frame draws it in its place with its own image even when it never moves. On
    // failure everything started is stopped again and no file is left. Refused (with an empty
    // message) while a recording runs or starts. The writer is made and warmed up on the
    // calling thread (frame-by-frame callers); the recorder uses startInBackground().
    std::expected<Started, StartError> start(const RecordingPipelineConfig& config);
    // The same, with the writer made and warmed up on the application's BackgroundPool, so the
    // main thread never waits for the encoder: the stream starts here, and `done` runs on the
    // main thread once the recording runs or the start failed (at once when the stream cannot
    // start). A stop() or discard() meanwhile ends the start: `done` never runs, and the writer,
    // once made, goes with its file, off the main thread.
    using StartCompletion = std::function<void(std::expected<Started, StartError>)>;
    void startInBackground(const RecordingPipelineConfig& config, StartCompletion done);
    // A start's writer is being made (startInBackground()).
    bool isStarting() const { return settingUp_; }

    // One frame at `now` (seconds of the clock's uptime). Safe while the render loop runs
    // only from the loop itself.
    FrameResult renderFrame(double now);

    // Opens / closes a pause at `now`; the paused time is left out of the movie, and after a
    // pause the zoom and the last click start afresh and the pointer is read where it rests
    // then. Nothing in the wrong state.
    void pause(double now);
    void resume(double now);

    // Ends the recording: the loop, the taps, the webcam and the stream stop (no frame or
    // audio block reaches the writer afterwards), then the file is finished. `finished` runs
    // on the main thread once it is complete, with the writer to judge it by (null when no
    // recording ran) and the recording's frame accounting (its writer counts final). It does
    // not run when the pipeline is destroyed first.
    //
    // A stopped pipeline holds no frame: the last screen frame and the compositor's buffers
    // are let go at once, and FreedMemory::settleSec after the writer has gone (after
    // `finished`, or after a discard) the allocator's freed pages go back to the system.
    // From a start until then, the pipeline keeps every such release away (FreedMemory::Busy).
    void stop(std::function<void(std::shared_ptr<VideoWriter> writer, const RecordingStats& stats)> finished);
    // Ends the recording and deletes its file. Returns the system's error when the file
    // cannot be removed; with no recording running there is nothing to remove. A start whose
    // writer is being made ends too (startInBackground()).
    std::expected<void, std::error_code> discard();

    bool isRunning() const { return running_; }
    bool isPaused() const { return paused_; }
    // Left and right presses counted since the start (none while paused or while the mouse
    // is taken).
    int clickCount() const { return clickCount_; }
    // Whether a frame rendered now would go to the writer whatever became of the one before:
    // the writer has room and its encoder is not behind (false without a recording). For
    // callers that render frames themselves (manual pacing).
    bool isReadyForVideo() const;
    // Whether the mouse tap listens right now (it starts a moment after start()).
    bool isMouseTapActive() const;
    // Whether the key tap listens right now (with the keystroke pill on; it starts a moment
    // after start()).
    bool isKeystrokeTapActive() const;
    // What the keystroke pill shows at `now`; none without keystrokes or with nothing to show.
    std::optional<KeystrokeDisplay> keystrokeDisplay(double now) const;
    // The running recording's writer (null without one), for its counters.
    const VideoWriter* writer() const { return writer_.get(); }
    // The compositor of the frames, for what it holds between recordings.
    const FrameCompositor& compositor() const { return *compositor_; }
    // Whether a screen frame waits for the render loop (never between recordings).
    bool holdsScreenFrame() const;

signals:
    // A press was counted.
    void clickCountChanged(int count);
    // The microphone's smoothed level (0...1), while recording and not paused.
    void micLevelChanged(double level);
    // The stream ended on its own (a window closed, a server went away); the recording
    // should be stopped. Queued to the main thread.
    void captureFailed(const QString& message);
    // Writing the movie failed (a full disk); the recording should be stopped, which keeps
    // what was written. Queued to the main thread.
    void writingFailed(const QString& message);
    // Whether the mouse tap works in this session, once per start.
    void inputAccessReported(bool granted);

private:
    using WriterMade = std::expected<std::unique_ptr<VideoWriter>, WriterError>;
    // A start in three steps: the stream up to the size of its first frame, the writer (any
    // thread), then the rest once the writer is there. Either step's failure undoes the start.
    // Starts the stream and sets up everything but the writer. With `seedNow` a still of the
    // screen goes into the frame box first and gives the first frame's size; without it the
    // size is the stream's until the caller seeds one.
    std::expected<Started, StartError> beginStart(const RecordingPipelineConfig& config, bool seedNow);
    static WriterMade makeWriter(const WriterFactory& factory, const RecordingPipelineConfig& config, QSizeF frameSize);
    std::expected<Started, StartError> completeStart(const RecordingPipelineConfig& config, Started started,
                                                     WriterMade created);
    std::shared_ptr<VideoWriter> halt();
    void releaseFreedMemorySoon();
    FrameResult render(double now);
    // The render side of the accounting; the writer's counts are added once it has finished.
    RecordingStats renderStats() const;
    static void addWriterCounts(RecordingStats& stats, const VideoWriter& writer);
    void handleMouseSample(const MouseSample& sample);
    QPointF normalised(QPointF location) const;
    void readPointerAtRest();
    void sampleCursorAppearance();

    Clock& clock_;
    WriterFactory writerFactory_;
    std::function<bool(const MouseSample&)> mouseTaken_;
    std::function<void(const PixelBufferRef&)> composedFrameObserver_;

    std::unique_ptr<ScreenCaptureManager> capture_;
    std::unique_ptr<CameraCapture> camera_;
    std::unique_ptr<MouseEventMonitor> mouse_;
    std::unique_ptr<KeystrokeMonitor> keystrokes_;
    std::unique_ptr<AudioLevelMeter> micMeter_;
    std::unique_ptr<CursorSource> cursorSource_;
    std::unique_ptr<ZoomEngine> zoomEngine_;
    std::unique_ptr<FrameCompositor> compositor_;
    std::unique_ptr<InputState> inputState_;
    std::unique_ptr<RecordingSessionRenderer> renderer_;

    // The running recording. writer_ is set and cleared only while no frame is rendered.
    std::shared_ptr<VideoWriter> writer_;
    QRectF captureBounds_;
    bool running_ = false;
    bool settingUp_ = false; // the writer of a start is being made
    BackgroundTask setUp_;
    bool paused_ = false;
    int clickCount_ = 0;
    std::unique_ptr<TimerHandle> releaseTimer_;
    // Held from a start until the file is finished or discarded: no release meets the work.
    std::shared_ptr<FreedMemory::Busy> busy_;
    // renderFrame() results since the start, by FrameResult; touched by the rendering thread
    // only while it renders, read once it has stopped.
    std::array<int64_t, frameResultCount> frameResults_{};
    // Touched by the rendering thread only while it renders, reset at the start.
    FrameThinning thinning_;
    bool realTimePacing_ = false;
};

} // namespace vantrel
