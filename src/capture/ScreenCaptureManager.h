#pragma once

#include "media/AudioSource.h"
#include "capture/CaptureError.h"
#include "capture/CaptureTarget.h"
#include "capture/DisplayInfo.h"
#include "capture/LatestFrameBox.h"
#include "capture/WindowInfo.h"
#include "platform/AudioBlock.h"
#include "platform/AudioCapture.h"
#include "platform/Clock.h"
#include "platform/PixelBuffer.h"
#include "platform/ScreenSource.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

class ScreenGrabber;

// The one live screen stream of a recording, with its system audio and microphone.
//
// start() resolves a CaptureTarget, starts the screen grabber (its capture thread grabs at
// up to 60 frames a second) and the audio captures, and seeds the frame box with a still
// picture when the stream has not delivered a frame yet. The newest frame waits in
// frameStore(), from which the render loop takes it on every tick; every frame is also
// handed to the video callback, every audio block to its callback. stop() ends the stream
// and returns only when no callback runs any more, so the recording's file can be finished
// without a late append. The recorder creates one manager and reuses it for every
// recording.
//
// Threads: video frames and a screen failure arrive on the capture thread
// ("vt-grab"); audio blocks of both sources on the audio client's one
// thread, one at a time. start() and stop() block for a moment (they talk to the X and
// sound servers) and may run on any thread, but not in a callback.
//
// On X11 a grab of the root cannot leave windows out: in display and region streams our own
// panels appear where they cover the captured area. System audio is everything the default
// output plays, Vantrel's own sounds included.
class ScreenCaptureManager {
public:
    static constexpr int targetFPS = 60;

    // What is captured: one whole display (leaving out no window) or one window on its own.
    struct Filter {
        enum class Kind {
            display,
            window,
        };
        Kind kind = Kind::display;
        quint32 id = 0; // the display id or the window id
    };

    // Everything a stream or a one-shot capture needs for one target.
    struct Resolved {
        Filter filter;
        QSizeF pixelSize;                 // even whole numbers of at least 2
        double scale = 1.0;               // pixels per point of the display or window
        QRectF bounds;                    // the captured area in global points
        std::optional<QRectF> sourceRect; // regions only: the part of the display, display-local
    };

    // The stream's geometry as the recorder reads it: copied from the resolved target at
    // every start.
    struct Geometry {
        QSizeF pixelSize;
        double backingScale = 2.0;
        QRectF displayBounds;
    };

    // Why start() failed: a capture error when the target could not be resolved, and in
    // every case the user-facing message.
    struct StartError {
        std::optional<CaptureError> capture;
        QString message;
    };

    using VideoFrameHandler = std::function<void(const TimedFrame&)>;
    using AudioHandler = std::function<void(const AudioBlock&)>;
    using ErrorHandler = std::function<void(const QString& message)>;
    using AudioStarter = std::function<std::expected<std::unique_ptr<AudioCapture>, QString>(
        AudioCapture::Source, std::optional<QString>, AudioCapture::BlockHandler, AudioCapture::ErrorHandler)>;

    // `clock` stamps the frames; `startAudio` opens an audio capture (AudioCapture::start
    // when empty).
    explicit ScreenCaptureManager(Clock& clock = Clock::system(), AudioStarter startAudio = {});
    ~ScreenCaptureManager();
    ScreenCaptureManager(const ScreenCaptureManager&) = delete;
    ScreenCaptureManager& operator=(const ScreenCaptureManager&) = delete;

    // The even whole number nearest `value` (halves away from zero), at least 2; 2 for
    // values that are not finite.
    static double even(double value);
    // Pixels per point of a display: its mode's pixel width over its width, or 2 when it has
    // no mode or the mode's width is below 1.
    static double displayScale(const ScreenDisplay& display);
    // Turns a target into what the capture needs, against a snapshot of the screen. Fails
    // with noDisplayAvailable, invalidRegion or windowNotFound.
    static std::expected<Resolved, CaptureError> resolve(const CaptureTarget& target, const ShareableContent& content);
    // The grab that captures `resolved`.
    static GrabRequest grabRequest(const Resolved& resolved);

    // The displays, in the platform's order (primary first). Empty when the screen cannot be
    // read. Main thread (it reads Qt's screens for their names).
    static QList<DisplayInfo> availableDisplays();
    // The windows of other programs that are on screen and larger than 80×80, sorted by
    // program name (locale-aware, case-insensitive, stable). Empty when the screen cannot be
    // read. Any thread.
    static QList<WindowInfo> availableWindows();

    // Whether start() puts a still of the screen into the empty frame box before it returns,
    // so that a frame is there before the stream's first one, or leaves that to the caller
    // (firstFrameRequest(), seedFirstFrame()), whose still may then be taken on another thread.
    enum class FirstFrame { seedNow, seedLater };
    // Starts the stream. Empties the frame box first. A stream still running is stopped
    // first.
    std::expected<void, StartError> start(const CaptureTarget& target, AudioSource audioSource,
                                          const std::optional<QString>& microphoneDeviceID,
                                          FirstFrame firstFrame = FirstFrame::seedNow);
    // What a still of the running stream's area is taken with (ScreenSource::captureOnce, any
    // thread); nothing without a stream.
    std::optional<GrabRequest> firstFrameRequest() const;
    // Puts a still taken at `takenAt` into the frame box unless a frame is there already; a
    // still that could not be taken is logged.
    void seedFirstFrame(std::expected<PixelBufferRef, QString> still, double takenAt);
    // Stops the stream and waits until no callback runs or will run. Keeps the geometry, the
    // frame box and the callbacks. Without a stream it returns at once.
    void stop();
    bool isRunning() const;

    // The newest complete screen frame; it keeps its frame after stop().
    LatestFrameBox& frameStore() { return frameStore_; }
    Geometry geometry() const;

    // Called with every frame after it is boxed (capture thread).
    void setOnVideoFrame(VideoFrameHandler handler);
    // Called with every system-audio block (audio thread).
    void setOnSystemAudioFrame(AudioHandler handler);
    // Called with every microphone block (audio thread).
    void setOnMicFrame(AudioHandler handler);
    // Called at most once per stream when the screen or an audio source ends on its own (a
    // window closed, a server went away), on the thread that noticed. The stream stays until
    // stop().
    void setOnStoppedWithError(ErrorHandler handler);

private:
    struct Stream;

    void deliverVideo(const TimedFrame& frame);
    void deliverAudio(AudioCapture::Source source, const AudioBlock& block);

    LatestFrameBox frameStore_;
    Clock& clock_;
    AudioStarter startAudio_;

    std::mutex startStopLock_; // one start or stop at a time

    mutable std::mutex stateLock_; // guards the fields below; never held during a callback
    Geometry storedGeometry_;
    std::unique_ptr<Stream> storedStream_;
    VideoFrameHandler storedOnVideoFrame_;
    AudioHandler storedOnSystemAudioFrame_;
    AudioHandler storedOnMicFrame_;
    ErrorHandler storedOnStoppedWithError_;
};

} // namespace vantrel
