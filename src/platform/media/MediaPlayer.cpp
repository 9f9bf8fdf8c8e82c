#include "platform/media/MediaPlayer.h"

#include "platform/PlatformLog.h"
#include "platform/SoundOutput.h"
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "platform/media/CompositionAudio.h"
#include "platform/media/FrameHandOver.h"
#include "platform/media/FramePacer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace vantrel::media {
namespace {

// Pictures decoded ahead while playing: up to 6, and no more than 48 MiB of them (six 1080p
// frames), but always 2, so that a 4K item still plays. While paused, the next picture is
// enough for the play to come (the decoder fills the rest faster than they are due): more would
// only hold memory while the editor rests.
constexpr size_t kQueuedFrames = MediaPlayer::maxQueuedPictures;
constexpr size_t kQueuedBytes = MediaPlayer::maxQueuedBytes;
constexpr size_t kLeastQueuedFrames = MediaPlayer::leastQueuedPictures;
constexpr size_t kPausedQueuedFrames = MediaPlayer::pausedQueuedPictures;
constexpr size_t kSoundAheadFrames = 24000; // 0.5 s of sound decoded ahead
constexpr size_t kSoundLowFrames = 9600;    // below 0.2 s sound goes before pictures
constexpr int kSoundChunkFrames = 2400;     // 50 ms per read
// A paused player lets go of its spare pictures after this long without a seek.
constexpr std::chrono::milliseconds kRestAfter{1000};
constexpr int32_t kClockScale = SoundOutput::sampleRate;

MediaTime clockSeconds(double seconds)
{
    return MediaTime::fromSeconds(seconds, kClockScale).value_or(MediaTime::zero());
}

bool hasTracks(const Composition& composition, TrackKind kind)
{
    return !composition.tracks(kind).empty();
}

size_t pictureBytes(const RenderedFrame& frame)
{
    return frame.picture ? static_cast<size_t>(frame.picture->stride()) * static_cast<size_t>(frame.picture->height())
                         : 0;
}

} // namespace

// What the decoding thread, the sound server's thread and the player's own thread share.
struct MediaPlayer::Shared {
    struct Command {
        std::uint64_t epoch = 0;
        bool load = false; // a new item (then `item`), else a seek
        std::optional<PlayerItem> item;
        MediaTime time;
        int seekID = 0;
        std::stop_token itemStop;
        // Neither: the frame shown at `time` drawn again at the view's size, when that
        // changed its scale.
        bool redraw = false;
    };

    std::mutex mutex;
    std::condition_variable_any wake;
    std::deque<Command> commands;
    // Each seek and item starts an epoch; what is queued below belongs to the current one.
    std::uint64_t epoch = 0;
    std::deque<RenderedFrame> frames;
    size_t frameBytes = 0;    // of the pictures in `frames`
    bool playing = false;     // the queue's depth follows it
    std::vector<float> sound; // interleaved stereo from `soundRead` on
    size_t soundRead = 0;
    bool soundEnded = false;  // the item's sound is all queued: silence follows
    bool soundWanted = false; // the item has sound to decode
    SoundOutput* output = nullptr;
    std::stop_source itemStop;
    // The size of the view the frames are shown in (empty: none, frames at the render size).
    QSize viewSize;
    // The player's clock as its thread last read it, while it runs (playing, no seek pending).
    MediaTime clock;
    bool clockRunning = false;
    std::chrono::milliseconds restDelay = kRestAfter;
    // The decoding thread waits with nothing to do (cleared by whatever gives it some).
    bool idle = false;

    size_t soundFrames() const { return (sound.size() - soundRead) / SoundOutput::channels; }

    // Whether one more picture may be decoded ahead.
    bool framesWanted() const
    {
        if (!playing)
            return frames.size() < kPausedQueuedFrames;
        // The pictures are all of the render size: one more takes what the last one takes.
        const size_t next = frames.empty() ? 0 : pictureBytes(frames.back());
        return frames.size() < kLeastQueuedFrames
               || (frames.size() < kQueuedFrames && frameBytes + next <= kQueuedBytes);
    }

    void pushFrame(RenderedFrame frame)
    {
        frameBytes += pictureBytes(frame);
        frames.push_back(std::move(frame));
    }

    RenderedFrame popFrame()
    {
        RenderedFrame frame = std::move(frames.front());
        frames.pop_front();
        frameBytes -= pictureBytes(frame);
        return frame;
    }

    // The latest frame queued, taken back.
    RenderedFrame unpushFrame()
    {
        RenderedFrame frame = std::move(frames.back());
        frames.pop_back();
        frameBytes -= pictureBytes(frame);
        return frame;
    }

    void clearQueues()
    {
        frames.clear();
        frameBytes = 0;
        sound.clear();
        soundRead = 0;
        soundEnded = false;
    }

    // The sound output's source, on the sound server's thread.
    int pull(float* out, int wanted)
    {
        std::lock_guard lock(mutex);
        const int given = static_cast<int>(std::min(soundFrames(), static_cast<size_t>(wanted)));
        if (given > 0) {
            std::memcpy(out, sound.data() + soundRead,
                        sizeof(float) * static_cast<size_t>(given) * SoundOutput::channels);
            soundRead += static_cast<size_t>(given) * SoundOutput::channels;
        }
        if (soundRead * 2 > sound.size()) {
            sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(soundRead));
            soundRead = 0;
        }
        int written = given;
        if (given < wanted && soundEnded) {
            std::fill(out + static_cast<size_t>(given) * SoundOutput::channels,
                      out + static_cast<size_t>(wanted) * SoundOutput::channels, 0.0f);
            written = wanted;
        }
        if (given > 0) {
            idle = false;
            wake.notify_all();
        }
        return written;
    }
};

namespace {

std::unique_ptr<SoundOutput> openSystemOutput(std::function<int(float*, int)> pull)
{
    auto output = SoundOutput::open("Vantrel playback", std::move(pull));
    if (!output) {
        qCWarning(lcAudio).noquote() << QStringLiteral("Playing without sound: %1").arg(output.error());
        return nullptr;
    }
    return std::move(*output);
}

} // namespace

MediaPlayer::MediaPlayer(Clock& clock, QObject* parent) : MediaPlayer(clock, &openSystemOutput, parent) {}

MediaPlayer::MediaPlayer(Clock& clock, SoundOutputFactory soundOutput, QObject* parent)
    : QObject(parent), clock_(clock), soundFactory_(std::move(soundOutput)), shared_(std::make_shared<Shared>())
{
    decoder_ = std::jthread([this](std::stop_token stop) { decodeLoop(std::move(stop)); });
}

MediaPlayer::~MediaPlayer()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->itemStop.request_stop();
    }
    decoder_.request_stop();
    shared_->wake.notify_all();
    decoder_.join();
    tickTimer_.reset();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->output = nullptr;
    }
    sound_.reset();
}

void MediaPlayer::decodeLoop(std::stop_token stop)
{
    ThreadNames::nameCurrentThread(ThreadNames::player);
    Shared& s = *shared_;
    std::unique_ptr<FrameRenderer> renderer;
    std::unique_ptr<CompositionAudio> sound;
    FramePacer pacer;
    QSize appliedView;
    // Draws at the view's scale (called with the lock held); whether the scale changed.
    auto fitToView = [&] {
        appliedView = s.viewSize;
        if (!renderer)
            return false;
        const double before = renderer->renderScale();
        renderer->setRenderScale(FrameRenderer::scaleToFit(renderer->renderSize(), appliedView));
        return renderer->renderScale() != before;
    };
    std::optional<MediaError> loadFailure;
    std::uint64_t epoch = 0;
    bool videoDone = true;
    bool soundDone = true;
    bool failed = false;
    // Whether the spare pictures were let go since the last frame decoded.
    bool rested = true;
    std::vector<float> chunk(static_cast<size_t>(kSoundChunkFrames) * SoundOutput::channels);

    auto fail = [&](MediaError failure) {
        failed = true;
        queueOnThreadOf(this, [this, epoch, failure = std::move(failure)] { onFailure(epoch, failure); });
    };

    std::unique_lock lock(s.mutex);
    auto current = [&] { return epoch == s.epoch && !failed; };
    auto wantsVideo = [&] { return current() && renderer && !videoDone && s.framesWanted(); };
    auto wantsSound = [&](size_t below) {
        return current() && sound && s.soundWanted && !soundDone && s.soundFrames() < below;
    };
    auto restDue = [&] { return !rested && !s.playing && renderer; };

    while (!stop.stop_requested()) {
        if (!s.commands.empty() && s.commands.front().redraw) {
            Shared::Command command = std::move(s.commands.front());
            s.commands.pop_front();
            if (command.epoch != s.epoch || failed || !fitToView())
                continue;
            lock.unlock();
            auto redrawn = renderer->frameAt(command.time);
            if (redrawn)
                queueOnThreadOf(
                    this, [this, epoch = command.epoch, frame = RenderedFrame{command.time, std::move(*redrawn)}] {
                        onRedrawn(epoch, frame);
                    });
            lock.lock();
            continue;
        }
        if (!s.commands.empty()) {
            Shared::Command command = std::move(s.commands.front());
            s.commands.pop_front();
            if (command.load)
                appliedView = s.viewSize;
            lock.unlock();
            epoch = command.epoch;
            failed = false;
            if (command.load) {
                pacer.reset();
                renderer.reset();
                sound.reset();
                loadFailure.reset();
                if (command.item) {
                    const auto& composition = command.item->composition;
                    if (hasTracks(*composition, TrackKind::video)) {
                        auto made = FrameRenderer::create(composition, command.item->videoComposition, command.itemStop,
                                                          FrameRenderer::previewDecoderThreads);
                        if (made) {
                            renderer = std::move(*made);
                            renderer->setRenderScale(FrameRenderer::scaleToFit(renderer->renderSize(), appliedView));
                        } else {
                            loadFailure = made.error();
                        }
                    }
                    if (!loadFailure && hasTracks(*composition, TrackKind::audio)) {
                        auto made = CompositionAudio::create(composition, command.itemStop);
                        if (made)
                            sound = std::move(*made);
                        else
                            loadFailure = made.error();
                    }
                }
            }

            // The seek's frame is the first frame in turn from its time, which is the frame
            // an exact read of that time gives; from the end on, the last frame.
            RenderedFrame first{command.time, nullptr};
            std::optional<MediaError> failure = loadFailure;
            videoDone = true;
            if (!failure && renderer) {
                renderer->seek(command.time);
                auto next = renderer->nextFrame();
                if (!next) {
                    failure = next.error();
                } else if (*next) {
                    first = std::move(**next);
                    videoDone = false;
                } else if (auto last = renderer->frameAt(command.time); last) {
                    first.picture = std::move(*last);
                } else {
                    failure = last.error();
                }
            }
            soundDone = true;
            if (!failure && sound) {
                sound->seek(command.time);
                soundDone = false;
            }
            failed = failure.has_value();
            rested = false;
            queueOnThreadOf(this, [this, epoch, seekID = command.seekID, first = std::move(first),
                                   failure = std::move(failure)] { onSeekReady(epoch, seekID, first, failure); });
            lock.lock();
            continue;
        }

        // Sound goes first while it runs low, then pictures, then sound up to its bound.
        if (wantsSound(kSoundLowFrames) || (!wantsVideo() && wantsSound(kSoundAheadFrames))) {
            lock.unlock();
            auto read = sound->read(chunk.data(), kSoundChunkFrames);
            lock.lock();
            if (epoch != s.epoch)
                continue;
            if (!read) {
                fail(read.error());
                continue;
            }
            if (*read == 0) {
                soundDone = true;
                s.soundEnded = true;
            } else {
                s.sound.insert(s.sound.end(), chunk.begin(),
                               chunk.begin() + static_cast<std::ptrdiff_t>(*read) * SoundOutput::channels);
            }
            if (SoundOutput* output = s.output) {
                lock.unlock();
                output->dataReady();
                lock.lock();
            }
            continue;
        }
        if (s.viewSize != appliedView)
            fitToView();
        if (wantsVideo()) {
            // Behind the clock, a frame that would be out of date once drawn is gone past.
            const bool draw = !s.clockRunning
                              || pacer.shouldDraw(renderer->nextFrameTime(), s.clock, renderer->frameDuration());
            if (!draw) {
                lock.unlock();
                auto skipped = renderer->skipFrame();
                lock.lock();
                if (epoch != s.epoch)
                    continue;
                if (!skipped)
                    fail(skipped.error());
                else if (!*skipped)
                    videoDone = true;
                continue;
            }
            // What a drawing takes is measured on the player's clock, the pace frames are due at.
            const std::optional<MediaTime> began = s.clockRunning ? std::optional(s.clock) : std::nullopt;
            lock.unlock();
            auto next = renderer->nextFrame();
            lock.lock();
            if (epoch != s.epoch)
                continue;
            if (began && s.clockRunning)
                pacer.drew((s.clock - *began).seconds());
            if (!next)
                fail(next.error());
            else if (!*next)
                videoDone = true;
            else
                s.pushFrame(std::move(**next));
            rested = false;
            continue;
        }
        // Paused with its pictures ahead in place and no seek for a while (a scrub keeps
        // them): what was kept for more pictures goes until the next ones.
        if (restDue()) {
            s.idle = false;
            const auto woken = s.wake.wait_for(lock, stop, s.restDelay, [&] {
                return !s.commands.empty() || wantsVideo() || wantsSound(kSoundAheadFrames) || s.playing;
            });
            if (!woken && !stop.stop_requested()) {
                rested = true;
                // The pictures past the paused bound go too, latest first; the renderer goes
                // back to the earliest of them, so that playing on shows every frame.
                std::vector<RenderedFrame> spare;
                while (s.frames.size() > kPausedQueuedFrames)
                    spare.push_back(s.unpushFrame());
                lock.unlock();
                if (!spare.empty()) {
                    renderer->seek(spare.back().time);
                    videoDone = false;
                }
                spare.clear(); // their buffers are free before the renderer lets its free ones go
                renderer->releaseSpareMemory();
                lock.lock();
            }
            continue;
        }
        s.wake.wait(lock, stop, [&] {
            // A pause after playing with the queue full starts the rest from here.
            const bool work = !s.commands.empty() || s.viewSize != appliedView || wantsVideo()
                              || wantsSound(kSoundAheadFrames) || restDue();
            s.idle = !work;
            return work;
        });
    }
}

void MediaPlayer::startEpoch(MediaTime time)
{
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->epoch;
        shared_->clearQueues();
        shared_->idle = false;
        shared_->clockRunning = false;
    }
    // Emptied first, so that nothing from before can be pulled in after the flush.
    if (sound_)
        sound_->flush();
    epochTime_ = time;
    steadyBase_ = time;
    anchorUptime_ = clock_.uptime();
    pausedTime_ = time;
    lastClock_ = time;
    seekPending_ = true;
    error_.reset();
    pendingFailure_.reset();
}

void MediaPlayer::replaceCurrentItem(std::optional<PlayerItem> item)
{
    if (item && !item->composition)
        item.reset();
    std::stop_token itemStop;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->itemStop.request_stop(); // a slow open or read of the old item ends
        shared_->itemStop = std::stop_source();
        itemStop = shared_->itemStop.get_token();
        shared_->commands.clear();
        shared_->soundWanted = item && hasTracks(*item->composition, TrackKind::audio);
    }
    finishSeeks(false);
    item_ = std::move(item);
    itemHasSound_ = item_ && hasTracks(*item_->composition, TrackKind::audio);
    startEpoch(MediaTime::zero());
    {
        std::lock_guard lock(shared_->mutex);
        shared_->commands.push_back({shared_->epoch, true, item_, MediaTime::zero(), 0, itemStop});
    }
    shared_->wake.notify_all();

    if (!item_) {
        seekPending_ = false;
        setPlaying(false);
        frame_ = {};
        emit frameChanged();
        report(true);
        return;
    }
    if (playing_) {
        if (itemHasSound_ && ensureSoundOutput())
            sound_->setCorked(false);
        else if (sound_)
            sound_->setCorked(true);
    }
}

void MediaPlayer::play()
{
    if (!item_ || error_ || playing_)
        return;
    setPlaying(true);
}

void MediaPlayer::pause()
{
    if (!playing_)
        return;
    // A frame reaches the view a little before its time: paused in between, the player stands
    // at the frame on screen, which is what an edit at the playhead must act on.
    MediaTime time = clockTime();
    if (frame_.picture && frame_.time > time)
        time = clamped(frame_.time);
    pausedTime_ = time;
    setPlaying(false);
    report(true);
}

void MediaPlayer::setPlaying(bool playing)
{
    if (playing == playing_)
        return;
    playing_ = playing;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->playing = playing;
        shared_->idle = false;
    }
    shared_->wake.notify_all(); // playing decodes further ahead
    if (playing) {
        steadyBase_ = pausedTime_;
        anchorUptime_ = clock_.uptime();
        lastClock_ = pausedTime_;
        if (itemHasSound_ && ensureSoundOutput())
            sound_->setCorked(false);
        scheduleTick(FrameHandOver::longestLook);
    } else {
        tickTimer_.reset();
        if (sound_)
            sound_->setCorked(true);
        std::lock_guard lock(shared_->mutex);
        shared_->clockRunning = false;
    }
    emit rateChanged(rate());
}

bool MediaPlayer::ensureSoundOutput()
{
    if (sound_)
        return true;
    if (soundRefused_ || !soundFactory_)
        return false;
    sound_ = soundFactory_([shared = shared_](float* out, int frames) { return shared->pull(out, frames); });
    if (!sound_) {
        soundRefused_ = true;
        return false;
    }
    // The stream counts from its opening, which is where the queued sound starts: nothing has
    // been played in this epoch yet (the stream opens at the first play).
    {
        std::lock_guard lock(shared_->mutex);
        shared_->output = sound_.get();
    }
    sound_->dataReady();
    return true;
}

bool MediaPlayer::clockIsSound() const
{
    return itemHasSound_ && sound_ && !sound_->hasFailed();
}

MediaTime MediaPlayer::clockTime() const
{
    if (!playing_)
        return pausedTime_;
    // Until the seek's frame is there, time stands at the seek.
    if (seekPending_)
        return epochTime_;
    MediaTime time;
    if (clockIsSound())
        time = epochTime_ + clockSeconds(sound_->playedSeconds().value_or(0.0));
    else
        time = steadyBase_ + clockSeconds(std::max(0.0, clock_.uptime() - anchorUptime_));
    time = clamped(std::max(time, lastClock_));
    lastClock_ = time;
    return time;
}

MediaTime MediaPlayer::clamped(MediaTime time) const
{
    return std::clamp(time, MediaTime::zero(), std::max(duration(), MediaTime::zero()));
}

MediaTime MediaPlayer::currentTime() const
{
    return clockTime();
}

MediaPlayer::QueuedPictures MediaPlayer::queuedPictures() const
{
    std::lock_guard lock(shared_->mutex);
    return {shared_->frames.size(), shared_->frameBytes};
}

void MediaPlayer::setRestDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(shared_->mutex);
    shared_->restDelay = std::max(delay, std::chrono::milliseconds::zero());
}

bool MediaPlayer::isDecoderIdle() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->idle && shared_->commands.empty();
}

MediaTime MediaPlayer::duration() const
{
    return item_ ? item_->composition->duration() : MediaTime::zero();
}

void MediaPlayer::seek(MediaTime time, MediaTime, MediaTime, SeekCompletion done)
{
    const int seekID = nextSeekID_++;
    if (done)
        seeks_[seekID] = {time, std::move(done)};
    if (!item_ || !time.isValid()) {
        QMetaObject::invokeMethod(
            this, [this, seekID] { completeSeek(seekID, false); }, Qt::QueuedConnection);
        return;
    }
    for (auto it = seeks_.begin(); it != seeks_.end();) {
        if (it->first == seekID) {
            ++it;
            continue;
        }
        auto overtaken = std::move(it->second.done);
        it = seeks_.erase(it);
        QMetaObject::invokeMethod(
            this, [overtaken] { overtaken(false); }, Qt::QueuedConnection);
    }

    time = clamped(time);
    startEpoch(time);
    {
        std::lock_guard lock(shared_->mutex);
        std::erase_if(shared_->commands, [](const Shared::Command& command) { return !command.load; });
        shared_->commands.push_back({shared_->epoch, false, std::nullopt, time, seekID, {}});
    }
    shared_->wake.notify_all();

    // Without a video composition to wait for, the seek is done once it is in place.
    if (!(item_->seeksWaitForVideoComposition && item_->videoComposition))
        QMetaObject::invokeMethod(
            this, [this, seekID] { completeSeek(seekID, true); }, Qt::QueuedConnection);
}

void MediaPlayer::completeSeek(int seekID, bool finished)
{
    const auto found = seeks_.find(seekID);
    if (found == seeks_.end())
        return;
    auto done = std::move(found->second.done);
    seeks_.erase(found);
    if (done)
        done(finished);
}

void MediaPlayer::finishSeeks(bool finished)
{
    auto pending = std::move(seeks_);
    seeks_.clear();
    for (auto& [id, request] : pending) {
        if (request.done)
            QMetaObject::invokeMethod(
                this, [done = std::move(request.done), finished] { done(finished); }, Qt::QueuedConnection);
    }
}

void MediaPlayer::onSeekReady(std::uint64_t epoch, int seekID, RenderedFrame frame, std::optional<MediaError> failure)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (epoch != shared_->epoch) {
            completeSeek(seekID, false);
            return;
        }
    }
    seekPending_ = false;
    if (failure) {
        completeSeek(seekID, false);
        stopOnFailure(*failure);
        return;
    }
    // An item without pictures shows none.
    if (frame.picture || frame_.picture) {
        frame_ = std::move(frame);
        emit frameChanged();
    }
    steadyBase_ = epochTime_;
    anchorUptime_ = clock_.uptime();
    report(true);
    completeSeek(seekID, true);
}

void MediaPlayer::setViewSize(QSize pixels)
{
    if (pixels.isEmpty())
        pixels = {};
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->viewSize == pixels)
            return;
        shared_->viewSize = pixels;
        shared_->idle = false;
        // A still picture is drawn again at the new size; a playing one is replaced soon.
        if (item_ && !playing_ && !seekPending_ && frame_.picture && !error_) {
            std::erase_if(shared_->commands, [](const Shared::Command& command) { return command.redraw; });
            Shared::Command redraw;
            redraw.epoch = shared_->epoch;
            redraw.time = frame_.time;
            redraw.redraw = true;
            shared_->commands.push_back(std::move(redraw));
        }
    }
    shared_->wake.notify_all();
}

void MediaPlayer::onRedrawn(std::uint64_t epoch, RenderedFrame frame)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (epoch != shared_->epoch)
            return;
    }
    if (playing_ || seekPending_ || !frame_.picture || frame_.time != frame.time)
        return;
    frame_ = std::move(frame);
    emit frameChanged();
}

void MediaPlayer::onFailure(std::uint64_t epoch, MediaError failure)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (epoch != shared_->epoch)
            return;
    }
    qCWarning(lcMedia).noquote() << QStringLiteral("Playback stopped: %1").arg(failure.message);
    pendingFailure_ = std::move(failure);
    if (playing_)
        tick();
}

void MediaPlayer::stopOnFailure(MediaError failure)
{
    pendingFailure_.reset();
    if (playing_) {
        pausedTime_ = frame_.picture ? clamped(frame_.time) : clockTime();
        setPlaying(false);
    }
    const QString message = failure.message; // a slot may start a seek, which clears error_
    error_ = std::move(failure);
    emit failed(message);
    report(true);
}

void MediaPlayer::scheduleTick(double delaySec)
{
    tickTimer_ = clock_.schedule(delaySec, this, [this] { tick(); });
}

void MediaPlayer::tick()
{
    if (!playing_)
        return;
    const MediaTime now = clockTime();
    std::optional<RenderedFrame> due;
    std::optional<MediaTime> next;
    bool drained = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->clock = now;
        shared_->clockRunning = !seekPending_;
        while (!shared_->frames.empty() && FrameHandOver::isDue(shared_->frames.front().time, now))
            due = shared_->popFrame();
        drained = shared_->frames.empty();
        if (!drained)
            next = shared_->frames.front().time;
        if (due) {
            shared_->idle = false;
            shared_->wake.notify_all();
        }
    }
    if (due) {
        frame_ = std::move(*due);
        emit frameChanged();
    }
    if (pendingFailure_ && drained && !seekPending_) {
        stopOnFailure(*pendingFailure_);
        return;
    }
    if (!seekPending_ && now >= duration()) {
        pausedTime_ = duration();
        setPlaying(false);
        report(true);
        return;
    }
    report(false);
    scheduleTick(FrameHandOver::untilNextLook(next, now));
}

int MediaPlayer::addPeriodicTimeObserver(MediaTime interval, QObject* context, TimeObserver callback)
{
    const int id = nextObserverID_++;
    observers_[id] = {interval, context ? context : this, std::move(callback), std::nullopt};
    return id;
}

void MediaPlayer::removeTimeObserver(int id)
{
    observers_.erase(id);
}

void MediaPlayer::report(bool force)
{
    const MediaTime now = currentTime();
    std::vector<std::pair<QPointer<QObject>, TimeObserver>> calls;
    for (auto it = observers_.begin(); it != observers_.end();) {
        Observer& observer = it->second;
        if (!observer.context) {
            it = observers_.erase(it);
            continue;
        }
        // Every crossing of a multiple of the interval, so the reports keep its pace.
        const bool due = force || !observer.lastReported || !observer.interval.isValid()
                         || observer.interval <= MediaTime::zero()
                         || now.floorTicks(kClockScale)
                                    / std::max<int64_t>(1, observer.interval.convertScale(kClockScale).value)
                                != observer.lastReported->floorTicks(kClockScale)
                                       / std::max<int64_t>(1, observer.interval.convertScale(kClockScale).value);
        if (due) {
            observer.lastReported = now;
            calls.emplace_back(observer.context, observer.callback);
        }
        ++it;
    }
    for (auto& [context, callback] : calls) {
        if (context)
            QMetaObject::invokeMethod(
                context, [callback, now] { callback(now); }, Qt::AutoConnection);
    }
}

} // namespace vantrel::media

#include "moc_MediaPlayer.cpp"
