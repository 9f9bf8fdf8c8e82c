#pragma once

#include "platform/Clock.h"
#include "platform/media/Composition.h"
#include "platform/media/FrameRenderer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace vantrel {
class SoundOutput;
}

namespace vantrel::media {

// What a player plays: a composition, how its video is drawn (none: its first video track
// upright) and whether a seek is done only once the frame it lands on is drawn.
struct PlayerItem {
    std::shared_ptr<const Composition> composition;
    std::shared_ptr<const VideoComposition> videoComposition;
    bool seeksWaitForVideoComposition = false;
};

// Plays one item at a time: its frames for a view (currentFrame()) and its sound on the
// default output. A thread of its own ("vt-player") decodes ahead into a queue of frames
// bounded in count and in bytes, and a bounded stretch of sound, reading through one FrameRenderer and one
// CompositionAudio, which it moves only for a seek or a new item, never while playing.
//
// The clock is the sound stream's played position, opened at the first play: what the
// server has really played, its latency included. An item without sound, or a player the
// sound server refuses, runs on the steady clock it was given. A seek or a new item flushes
// the stream and starts the count again at the new time; pause corks it.
//
// When it falls behind the clock it goes past whole frames that would be out of date once
// drawn (FramePacer), so the frames it shows come evenly and within a frame of the clock.
// Each frame is handed to the view a little ahead of its time, at a look timed to it
// (FrameHandOver).
//
// Used on the thread it was made on (the main thread), where every signal and callback
// arrives. At the end of the item the player pauses there. A file that fails while playing
// (cut short, gone) pauses it on the last good frame and reports the error, which names the
// file; the next seek or item tries again.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    using SeekCompletion = std::function<void(bool finished)>;
    using TimeObserver = std::function<void(MediaTime time)>;
    // Opens the sound output at the first play; tests and benchmarks may hand in their own.
    using SoundOutputFactory = std::function<std::unique_ptr<SoundOutput>(std::function<int(float*, int)> pull)>;

    explicit MediaPlayer(Clock& clock = Clock::system(), QObject* parent = nullptr);
    MediaPlayer(Clock& clock, SoundOutputFactory soundOutput, QObject* parent = nullptr);
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Replaces the item (none: clears it) and moves to its start; the rate stays, so a player
    // that was playing plays the new item. Its first frame comes as a seek to 0 does.
    void replaceCurrentItem(std::optional<PlayerItem> item);
    bool hasItem() const { return item_.has_value(); }

    // Rate 1 (nothing happens without an item or after a failure); pause is rate 0.
    void play();
    void pause();
    double rate() const { return playing_ ? 1.0 : 0.0; }

    // Moves to `time`, clamped to the item. The player always lands exactly; the tolerances
    // only say how far off it might. `done` runs on this thread with true once the seek is
    // done (its frame drawn, when the item's seeks wait for its video composition) or with
    // false when a later seek or item overtook it.
    void seek(MediaTime time, MediaTime toleranceBefore = MediaTime::zero(),
              MediaTime toleranceAfter = MediaTime::zero(), SeekCompletion done = {});

    MediaTime currentTime() const;
    // The item's duration; zero without one.
    MediaTime duration() const;

    // Calls `callback` on `context`'s thread with the current time every `interval` of play,
    // and after every seek, pause, end and new item. Ends with removeTimeObserver() or with
    // `context` (none: the player). Returns the observer's id.
    int addPeriodicTimeObserver(MediaTime interval, QObject* context, TimeObserver callback);
    void removeTimeObserver(int id);

    // The newest frame to show (blank before the first one of an item, and without one).
    RenderedFrame currentFrame() const { return frame_; }
    // The size, in device pixels, of the view that shows the frames: they are made no larger
    // than fits into it (the composition's aspect kept), each picture decoded and converted
    // straight to the size it is shown at. Empty, as at first: at the composition's size,
    // exactly as the export reads them. A paused player draws its frame again at a new scale.
    void setViewSize(QSize pixels);
    // The failure that paused the player, until the next seek or item.
    std::optional<MediaError> error() const { return error_; }
    // Whether the clock is the sound stream's (else the steady clock).
    bool clockIsSound() const;

    // The pictures decoded ahead and waiting in the queue, and their bytes. Playing, it holds
    // up to maxQueuedPictures and maxQueuedBytes of them (but always leastQueuedPictures);
    // paused, up to pausedQueuedPictures.
    struct QueuedPictures {
        size_t count = 0;
        size_t bytes = 0;
    };
    QueuedPictures queuedPictures() const;
    static constexpr size_t maxQueuedPictures = 6;
    static constexpr size_t maxQueuedBytes = size_t{48} << 20;
    static constexpr size_t leastQueuedPictures = 2;
    static constexpr size_t pausedQueuedPictures = 1;

    // How long a paused player stays without a seek before it lets go of what it kept for the
    // frames to come: the pictures queued past pausedQueuedPictures and the renderer's spare
    // buffers. 1 s at first.
    void setRestDelay(std::chrono::milliseconds delay);
    // Whether the decoding thread has nothing to do until the next play, pause, seek, item,
    // view size or frame taken from its queue: its queues are full and, paused, it has rested.
    bool isDecoderIdle() const;

signals:
    void rateChanged(double rate);
    void frameChanged();
    void failed(const QString& message);

private:
    struct Shared;
    struct Observer {
        MediaTime interval;
        QPointer<QObject> context;
        TimeObserver callback;
        std::optional<MediaTime> lastReported;
    };
    struct SeekRequest {
        MediaTime time;
        SeekCompletion done;
    };

    void decodeLoop(std::stop_token stop);
    void startEpoch(MediaTime time);
    void onSeekReady(std::uint64_t epoch, int seekID, RenderedFrame frame, std::optional<MediaError> failure);
    void onFailure(std::uint64_t epoch, MediaError failure);
    void onRedrawn(std::uint64_t epoch, RenderedFrame frame);
    void stopOnFailure(MediaError failure);
    void completeSeek(int seekID, bool finished);
    void setPlaying(bool playing);
    void tick();
    void scheduleTick(double delaySec);
    MediaTime clockTime() const;
    MediaTime clamped(MediaTime time) const;
    void report(bool force);
    void finishSeeks(bool finished);
    bool ensureSoundOutput();

    Clock& clock_;
    SoundOutputFactory soundFactory_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<SoundOutput> sound_;
    bool soundRefused_ = false;

    std::optional<PlayerItem> item_;
    bool itemHasSound_ = false;
    bool playing_ = false;
    bool seekPending_ = false;
    // The time of the current epoch (the last seek or item) and, while playing with the steady
    // clock, the uptime that time was reached at.
    MediaTime epochTime_;
    MediaTime steadyBase_;
    double anchorUptime_ = 0.0;
    MediaTime pausedTime_;
    mutable MediaTime lastClock_;
    RenderedFrame frame_;
    std::optional<MediaError> error_;
    // A failure met while decoding ahead: the player pauses on it once the good frames before
    // it have been shown.
    std::optional<MediaError> pendingFailure_;
    int nextSeekID_ = 1;
    std::map<int, SeekRequest> seeks_;
    int nextObserverID_ = 1;
    std::map<int, Observer> observers_;
    std::unique_ptr<TimerHandle> tickTimer_;
    std::jthread decoder_;
};

} // namespace vantrel::media
