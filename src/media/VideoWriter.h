#pragma once

#include "media/AudioSource.h"
#include "media/PauseTimeline.h"
#include "media/WriterError.h"
#include "platform/AudioBlock.h"
#include "platform/PixelBuffer.h"

#include <QFuture>
#include <QSize>
#include <QSizeF>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace vantrel {

// Writes the composed frames and the captured audio of one recording into one MP4 file:
// H.264 video (yuv420p, a key frame at least every 120 frames) and one AAC track (48 kHz,
// stereo, 128 kbit/s) per audio source, in the order video, system audio, microphone. The
// index sits at the front of the file.
//
// Time: every sample carries its steady-clock uptime. The writer removes the paused time
// (PauseTimeline) and places each sample on the movie's line by that time — never by
// counting frames — so the movie plays without gaps and audio stays in step with the
// picture. Each track's times strictly increase; a sample that would go back, or that falls
// into an open pause, is dropped. The movie begins at the first sample that is taken, video
// or audio ("the session").
//
// Threads: frames come from the render thread, audio from the audio thread, the rest from
// the main thread. An append never waits. Composed frames queue for conversion (BGRX to
// I420) on a thread of the writer; at most videoQueueCapacity of them wait, fewer than the
// compositor's pool of 6 buffers, and each buffer is given back right after its conversion
// (about a millisecond at 1080p). With the queue full, isReadyForVideo() is false and a
// frame appended anyway is dropped and counted (droppedFrames()). Encoding and writing run
// on the writer's own thread ("vt-encode") from the converted pictures, of which a
// backlog bounded in memory rides out the encoder's stalls and its key frames; x264's
// worker threads run as batch work (SCHED_BATCH) so that under load the threads without a
// backlog (render, capture, conversion, audio) run as soon as they wake. create() warms the
// encoder up on grey pictures of its own (VideoEncoder::warmUp), so its threads and buffers
// have started before the first frame arrives; none of them reaches the movie. Audio
// blocks queue up to audioQueueLimitSec per track; beyond that they are dropped and logged,
// never silently.
//
// Files: while recording, the movie is a fragmented MP4 in a hidden file beside its name
// (media::CrashSafeMovie: fragments of at most half a second, synced to the disk about once a
// second), so a crash or a kill loses at most the last two seconds; the next launch finishes
// a file left so. finish() copies the streams (no re-encoding) into the normal MP4 with the
// index at the front and removes the hidden file. An existing file is never deleted or
// replaced: when the name is taken, "-2", "-3", … go before the extension; outputURL() gives
// the name used. Where the disk has no room for the copy, or the recording is too long for the
// copy's index (over 19 hours at 60 fps), the hidden file itself becomes the movie
// (CrashSafeMovie::finishInPlace). A writer whose finish fails reports finalizeFailed;
// when only the copy failed, the hidden file is kept and outputURL() names it. A hidden file
// that holds a whole fragment is never removed but by cancelAndDelete(). A cancelled writer
// leaves no file. A writer dropped without finish() counts as cancelled.
class VideoWriter {
public:
    static constexpr int videoQueueCapacity = 3;
    static constexpr double audioQueueLimitSec = 5.0;
    static constexpr int expectedFrameRate = 60;
    static constexpr int keyFrameInterval = 120;
    static constexpr int audioSampleRate = 48000;
    static constexpr int audioChannels = 2;
    static constexpr int audioBitRate = 128000;

    // Creates the file and its tracks, warms the encoder up and starts the writer's threads.
    // `pixelSize` is the size of the frames that will be appended (truncated to whole
    // pixels); an odd side is encoded one pixel smaller (4:2:0 needs even sizes). Fails with
    // cannotStartWriting when the file cannot be created or started, cannotAddInput when the
    // video track cannot be made or the encoder cannot start; an audio track that cannot be
    // made is left out.
    static std::expected<std::unique_ptr<VideoWriter>, WriterError> create(const QUrl& outputURL, QSizeF pixelSize,
                                                                           AudioSource audioSource);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // The movie file (the requested name, or its "-2", "-3", … form): the name meant while
    // recording, the name the finished file got; after a failed finish that kept the
    // recording, its hidden file.
    QUrl outputURL() const;
    // The frame size appended frames must have.
    QSize pixelSize() const;

    // Render thread. One composed frame (BGRA/BGRX of pixelSize()) with the uptime of its
    // append. Never blocks; a frame that cannot be taken is dropped.
    void appendPixelBuffer(PixelBufferRef buffer, double uptime);
    // Audio thread. One captured block for the system-audio or the microphone track;
    // ignored when the recording has no such track.
    void appendSystemAudio(const AudioBlock& block);
    void appendMic(const AudioBlock& block);

    // Whether a frame appended now would be taken: writing, not finishing, queue not full.
    bool isReadyForVideo() const;
    // How far the encoder is behind: the frames appended and not yet taken by the encoder
    // (waiting for their conversion, being converted, or converted and waiting), and how many
    // it can hold before further frames are dropped (the conversion queue and the encoder's
    // backlog together).
    struct VideoBacklog {
        int frames = 0;
        int limit = 0;
    };
    VideoBacklog videoBacklog() const;
    // Whether a pause is open.
    bool isPaused() const;
    // Main thread. Opens a pause at `uptime` (a second pause keeps the first start) /
    // closes it, removing its length from every later sample's time.
    void pause(double uptime);
    void resume(double uptime);

    // Main thread. Stops taking samples, encodes what is queued and writes the trailer on
    // the writer's thread; the future finishes when the file is complete (or given up).
    // Afterwards finishError() tells whether it failed; with no sample ever taken there is
    // no file and the error is nothingRecorded. Calling it again returns the same future.
    QFuture<void> finish();
    std::optional<WriterError> finishError() const;

    // Writing failed while recording (the disk is full, the file can no longer be written):
    // `handler` is called once, on the writer's thread that met the failure, with its
    // description; set after the failure, it is called at once. The writer takes nothing more
    // and waits for finish(), which keeps what reached the disk: its whole fragments become
    // the movie under its name, judged as any saved movie (finishError() is empty and
    // writeFailure() tells why it ended early), or, where even that is impossible, the
    // hidden file stays for the next launch (finalizeFailed; outputURL() names it). A file
    // without one whole fragment holds nothing and goes.
    void setWriteFailureHandler(std::function<void(const QString& message)> handler);
    // Why the writing failed, when it did (before or during the finish).
    std::optional<QString> writeFailure() const;

    // Main thread. Abandons the writing and removes the file (it need not be finished
    // first). Returns the system's error when the file cannot be removed; a file that is
    // already gone is not an error.
    std::expected<void, std::error_code> cancelAndDelete();

    // What became of the frames appended so far. Once finish() has completed, every append
    // lies in exactly one of the counts after `appended`.
    struct FrameCounts {
        int appended = 0;
        int written = 0;      // encoded into the file
        int dropped = 0;      // the queue was full
        int failed = 0;       // refused (wrong size, no picture), or its conversion or encoding failed
        int notAfterLast = 0; // its time was not after the last frame's, fell into a pause or came
                              // before the movie's start: no time of its own
        int abandoned = 0;    // taken while finishing or after the writing failed, never encoded
    };
    FrameCounts frameCounts() const;
    // Frames encoded into the file. Read after finish() for the final count.
    int videoFramesWritten() const;
    // Frames refused: wrong size or no picture, or the encoder failed on them.
    int videoAppendFailures() const;
    // Frames dropped because the queue was full.
    int droppedFrames() const;
    // Audio blocks dropped because their track's queue was full.
    int droppedAudioBlocks() const;
    // System-audio blocks taken into the queue (the track receives sound once this is above 0).
    int systemAudioBlocksTaken() const;

    PauseTimeline timeline() const;

    // Tests only: while held, appended frames wait unconverted and keep their buffers, as
    // behind a converter that cannot keep up; the queue fills and further frames are dropped.
    void holdConversionForTesting(bool held);
    // Tests only: while held, the encoder takes nothing from its backlog, as an encoder that
    // has fallen behind; frames are still converted until the backlog is full.
    void holdEncodingForTesting(bool held);

private:
    struct Impl;
    explicit VideoWriter(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> d_;
};

} // namespace vantrel
