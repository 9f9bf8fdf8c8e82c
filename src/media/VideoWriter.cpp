#include "media/VideoWriter.h"

#include "media/MediaLog.h"
#include "media/MediaLogLines.h"
#include "core/ThreadNames.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/CrashSafeMovie.h"
#include "platform/media/Muxer.h"
#include "platform/media/VideoEncoder.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPromise>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace vantrel {
namespace {

// Video times are kept in 1/90000 s, the usual fine clock of MP4 video tracks.
constexpr media::TimeBase videoTimeBase{1, 90000};
// Thread names are cut to 15 bytes by the system.
// Converted pictures waiting for the encoder: enough to ride out the encoder's slow start
// and its key frames on a busy machine (about a second at 1080p once the recorder leaves out
// every other frame while the encoder is behind), bounded in memory (about 40 pictures at
// 1080p, 10 at 4K).
constexpr std::size_t encoderBacklogBytes = 128u << 20;
constexpr int encoderBacklogMaxFrames = 48;
// x264's own threads run as batch work: the render, capture, conversion and audio threads,
// which have no backlog to fall back on, are never kept waiting by them when they wake for a
// deadline, while the encoder keeps a full share of the processor against other programs
// (a lower nice value starved it under load: half the frames lost on two busy cores).
constexpr bool encoderWorkersBatch = true;
// At most this many pictures warm the encoder up before the first frame (x264 fills its frame
// threads and lookahead with fewer: 4 on two cores, about 25 on eight).
constexpr int encoderWarmUpMaxFrames = 32;
// After the first, one line per this many audio blocks dropped.
constexpr int audioDropLogEvery = 100;

enum class Track { video, systemAudio, mic };

int audioIndex(Track track)
{
    return track == Track::systemAudio ? 0 : 1;
}

const char* trackName(Track track)
{
    switch (track) {
    case Track::video:
        return "video";
    case Track::systemAudio:
        return "system audio";
    case Track::mic:
        return "microphone";
    }
    return "";
}

} // namespace

struct VideoWriter::Impl {
    enum class Status { writing, completed, failed, cancelled };
    enum class Command { none, finish, abort };

    // A composed frame waiting for its conversion; it holds one of the compositor's buffers.
    struct Frame {
        PixelBufferRef picture;
        int64_t ticks = 0;
    };
    // Work for the encoder thread: a converted picture or an audio block.
    struct Item {
        Track track = Track::video;
        media::VideoEncoder::Picture picture;
        AudioBlock block;
        int64_t time = 0; // video: ticks of videoTimeBase; audio: sample position at 48 kHz
    };

    QUrl url;
    QSize size;
    std::unique_ptr<media::Muxer> muxer;
    std::unique_ptr<media::VideoEncoder> video;
    std::array<std::unique_ptr<media::AudioEncoder>, 2> audio;
    media::PacketHandler videoOut;
    std::array<media::PacketHandler, 2> audioOut;

    // Guards the session, both queues, the failure and the finish state.
    mutable std::mutex sessionLock;
    std::condition_variable wake;
    bool sessionStarted = false;
    double sessionStart = 0.0;
    bool finishing = false;
    Command command = Command::none;
    std::deque<Frame> toConvert;
    bool converting = false;
    bool conversionDone = false;
    bool conversionHeld = false; // tests only
    bool encodingHeld = false;   // tests only
    std::deque<Item> queue;
    int backlogFrames = 0;
    int backlogLimit = VideoWriter::videoQueueCapacity;
    std::array<double, 2> queuedAudioSec{0.0, 0.0};
    int64_t lastQueuedVideoTicks = std::numeric_limits<int64_t>::min();
    std::optional<QString> failure;
    std::function<void(const QString&)> onWriteFailure;
    std::optional<WriterError> finishError;
    std::atomic<Status> status{Status::writing};

    std::atomic<int> framesAppended{0};
    std::atomic<int> framesWritten{0};
    std::atomic<int> framesNotAfterLast{0};
    std::atomic<int> framesAbandoned{0};
    std::atomic<int> appendFailures{0};
    std::atomic<int> framesDropped{0};
    std::atomic<int> audioBlocksDropped{0};
    std::atomic<int> systemAudioBlocksTaken{0};
    std::atomic<bool> loggedSizeMismatch{false};

    mutable std::mutex timelineLock;
    PauseTimeline timeline;

    // Each touched by one thread only: the render thread, the audio thread.
    std::optional<double> lastVideoPTS;
    std::optional<double> lastSystemAudioPTS;
    std::optional<double> lastMicPTS;

    std::thread converter;
    std::thread worker;
    QPromise<void> promise;
    QFuture<void> future;
    std::atomic<bool> promiseDone{false};

    std::optional<double> adjusted(double time) const
    {
        std::lock_guard lock(timelineLock);
        return timeline.adjusted(time);
    }

    // Frames holding compositor buffers: waiting for conversion or being converted.
    int queuedVideo() const { return static_cast<int>(toConvert.size()) + (converting ? 1 : 0); }

    void completePromise()
    {
        if (!promiseDone.exchange(true))
            promise.finish();
    }

    void refuseFrame(const PixelBufferRef& buffer)
    {
        ++appendFailures;
        if (loggedSizeMismatch.exchange(true))
            return;
        QString error;
        {
            std::lock_guard lock(sessionLock);
            error = failure.value_or(QStringLiteral("none"));
        }
        qCCritical(lcWriter).noquote() << QStringLiteral(
                                              "video frame refused: buffer %1×%2, input %3×%4, status %5, error: %6")
                                              .arg(buffer ? buffer->width() : 0)
                                              .arg(buffer ? buffer->height() : 0)
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(static_cast<int>(status.load()))
                                              .arg(error);
    }

    // Converter or encoder thread: the writing has failed; everything still queued is dropped.
    void fail(const media::MediaError& error)
    {
        qCCritical(lcWriter).noquote() << QStringLiteral("writing the movie failed: %1").arg(error.message);
        std::function<void(const QString&)> tell;
        {
            std::lock_guard lock(sessionLock);
            if (!failure) {
                failure = error.message;
                tell = onWriteFailure;
            }
            status = Status::failed;
        }
        if (tell)
            tell(error.message);
    }

    void process(Item& item)
    {
        if (item.track == Track::video) {
            auto encoded = video->encode(std::move(item.picture), item.time, videoOut);
            if (encoded) {
                ++framesWritten;
            } else {
                ++appendFailures;
                fail(encoded.error());
            }
            return;
        }
        const int index = audioIndex(item.track);
        const AudioBlock& block = item.block;
        auto appended = audio[index]->append(block.samples.data(), block.frameCount(), block.sampleRate, block.channels,
                                             item.time, audioOut[index]);
        if (!appended)
            fail(appended.error());
    }

    // Writer thread, once the queue has run dry after finish().
    void finalize()
    {
        if (status == Status::writing) {
            // The MP4 muxer leaves out a track that never received a sample (a short
            // recording on an idle sound server, a silent source that never delivered).
            // Give such a track one frame of silence at the start so every audio source
            // still has its track.
            constexpr int silentFrames = 1024; // one AAC frame
            for (std::size_t i = 0; i < audio.size(); ++i) {
                if (!audio[i] || audio[i]->endPosition() > 0)
                    continue;
                const std::vector<float> silence(static_cast<std::size_t>(silentFrames) * audioChannels, 0.0f);
                auto padded = audio[i]->append(silence.data(), silentFrames, audioSampleRate, audioChannels, 0,
                                               audioOut[i]);
                if (!padded)
                    fail(padded.error());
            }
            auto flushed = video->flush(videoOut);
            for (std::size_t i = 0; flushed && i < audio.size(); ++i) {
                if (audio[i])
                    flushed = audio[i]->flush(audioOut[i]);
            }
            if (!flushed)
                fail(flushed.error());
        }
        bool copyTried = false;
        if (status == Status::writing) {
            copyTried = true;
            // The stream copy into the final name happens here: the "saving" time of a stop.
            const auto copyStart = std::chrono::steady_clock::now();
            auto done = muxer->finish();
            {
                std::lock_guard lock(sessionLock);
                url = QUrl::fromLocalFile(muxer->path());
            }
            if (done) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                      - copyStart);
                qCInfo(lcWriter).noquote() << QStringLiteral("movie finished from its crash-safe file in %1 ms → %2")
                                                  .arg(ms.count())
                                                  .arg(muxer->path());
            }
            if (!done)
                fail(done.error());
        }
        if (status == Status::writing) {
            status = Status::completed;
        } else if (!copyTried) {
            // Writing failed (a full disk): what reached the disk is kept. The whole fragments
            // become the movie under its name; where even that fails, the hidden file stays
            // for the next launch and the url names it.
            auto kept = muxer->salvage();
            std::lock_guard lock(sessionLock);
            url = QUrl::fromLocalFile(muxer->path());
            if (kept) {
                qCWarning(lcWriter).noquote()
                    << QStringLiteral("movie kept after the writing failed → %1").arg(muxer->path());
            } else {
                const QString reason = failure.value_or(QString());
                finishError = WriterError::finalizeFailed(media::CrashSafeMovie::holdsNothing(kept.error())
                                                              ? reason
                                                              : reason + QStringLiteral("; ") + kept.error().message);
                qCCritical(lcWriter).noquote()
                    << QString::fromUtf8(MediaLogLines::finishFailed) + finishError->underlying.value_or(QString());
            }
        } else {
            // A finish whose copy failed keeps the recording in its hidden file (the url names
            // it, so the user is told where it is); any other failure leaves no file.
            if (!muxer->keptPartial())
                (void)muxer->abandon();
            std::lock_guard lock(sessionLock);
            finishError = WriterError::finalizeFailed(failure);
            qCCritical(lcWriter).noquote() << QString::fromUtf8(MediaLogLines::finishFailed)
                                                  + failure.value_or(QString::fromUtf8(MediaLogLines::unknownError));
        }
        completePromise();
    }

    // Converter thread: turns composed frames into the encoder's pictures as soon as they
    // arrive, so the compositor gets its buffers back within a conversion.
    void convertLoop()
    {
        ThreadNames::nameCurrentThread(ThreadNames::convert);
        for (;;) {
            Frame frame;
            {
                std::unique_lock lock(sessionLock);
                wake.wait(lock, [this] {
                    return command == Command::abort
                           || (!toConvert.empty() && backlogFrames < backlogLimit && !conversionHeld)
                           || (toConvert.empty() && command == Command::finish);
                });
                if (command == Command::abort)
                    return;
                if (toConvert.empty()) {
                    conversionDone = true;
                    break;
                }
                frame = std::move(toConvert.front());
                toConvert.pop_front();
                converting = true;
            }
            std::expected<media::VideoEncoder::Picture, media::MediaError> picture;
            const bool writing = status == Status::writing;
            if (writing)
                picture = video->convert(*frame.picture);
            else
                ++framesAbandoned;
            frame.picture.reset();
            {
                std::lock_guard lock(sessionLock);
                converting = false;
                if (writing && picture) {
                    Item item;
                    item.track = Track::video;
                    item.picture = std::move(*picture);
                    item.time = frame.ticks;
                    queue.push_back(std::move(item));
                    ++backlogFrames;
                }
            }
            if (writing && !picture) {
                ++appendFailures;
                fail(picture.error());
            }
            wake.notify_all();
        }
        wake.notify_all();
    }

    // Encoder thread: encodes pictures and audio in arrival order, writes the packets and, at
    // the end, the trailer.
    void encodeLoop()
    {
        ThreadNames::nameCurrentThread(ThreadNames::encode);
        for (;;) {
            Item item;
            {
                std::unique_lock lock(sessionLock);
                wake.wait(lock, [this] {
                    return command == Command::abort || (!queue.empty() && !encodingHeld)
                           || (command == Command::finish && conversionDone);
                });
                if (command == Command::abort) {
                    queue.clear();
                    return;
                }
                if (queue.empty())
                    break; // finish requested and everything before it converted and encoded
                item = std::move(queue.front());
                queue.pop_front();
                if (item.track == Track::video)
                    --backlogFrames;
                else
                    queuedAudioSec[audioIndex(item.track)] -= item.block.duration();
            }
            if (item.track == Track::video)
                wake.notify_all(); // room in the backlog for the converter
            if (status == Status::writing)
                process(item);
            else if (item.track == Track::video)
                ++framesAbandoned;
        }
        finalize();
    }

    // Stops the thread without finishing the file and waits for it.
    void stopWorker()
    {
        {
            std::lock_guard lock(sessionLock);
            finishing = true;
            command = Command::abort;
        }
        wake.notify_all();
        joinThreads();
    }

    void joinThreads()
    {
        if (converter.joinable())
            converter.join();
        if (worker.joinable())
            worker.join();
    }

    void appendAudio(Track track, const AudioBlock& block)
    {
        const int index = audioIndex(track);
        if (!audio[index] || block.frameCount() <= 0)
            return;
        if (block.sampleRate <= 0 || block.channels <= 0 || !std::isfinite(block.uptime)) {
            qWarning().noquote() << MediaLogLines::audioTimeNotShifted;
            return;
        }
        const auto time = adjusted(block.uptime);
        if (!time)
            return;
        std::optional<double>& last = track == Track::systemAudio ? lastSystemAudioPTS : lastMicPTS;
        if (last && *time <= *last)
            return;
        last = *time;

        int dropped = 0;
        {
            std::lock_guard lock(sessionLock);
            if (finishing || status != Status::writing)
                return;
            if (queuedAudioSec[index] + block.duration() > audioQueueLimitSec) {
                dropped = ++audioBlocksDropped;
            } else {
                if (!sessionStarted) {
                    sessionStarted = true;
                    sessionStart = *time;
                }
                Item item;
                item.track = track;
                item.block = block;
                item.time = std::llround((*time - sessionStart) * audioSampleRate);
                queuedAudioSec[index] += block.duration();
                queue.push_back(std::move(item));
                if (track == Track::systemAudio)
                    ++systemAudioBlocksTaken;
            }
        }
        if (dropped == 0) {
            wake.notify_all();
        } else if (dropped == 1 || dropped % audioDropLogEvery == 0) {
            qCWarning(lcWriter).noquote()
                << QStringLiteral("audio queue full (%1 s) → dropping block %2 (%3 blocks dropped)")
                       .arg(audioQueueLimitSec)
                       .arg(QString::fromUtf8(trackName(track)))
                       .arg(dropped);
        }
    }
};

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

VideoWriter::~VideoWriter()
{
    {
        std::lock_guard lock(d_->sessionLock);
        d_->finishing = true;
        // A finish already under way completes; anything else is abandoned.
        if (d_->command == Impl::Command::none)
            d_->command = Impl::Command::abort;
    }
    d_->wake.notify_all();
    d_->joinThreads();
    if (d_->status == Impl::Status::writing)
        d_->status = Impl::Status::cancelled;
    d_->completePromise();
    // The muxer removes its file unless it was finished.
}

std::expected<std::unique_ptr<VideoWriter>, WriterError> VideoWriter::create(const QUrl& outputURL, QSizeF pixelSize,
                                                                             AudioSource audioSource)
{
    if (!outputURL.isLocalFile())
        return std::unexpected(
            WriterError::cannotStartWriting(QStringLiteral("%1 is not a local file").arg(outputURL.toDisplayString())));

    auto d = std::make_unique<Impl>();
    const auto truncated = [](double side) {
        return std::isfinite(side) && side > 0.0 && side < 1e6 ? static_cast<int>(side) : 0;
    };
    d->size = QSize(truncated(pixelSize.width()), truncated(pixelSize.height()));

    auto muxer = media::Muxer::create(outputURL.toLocalFile(), media::ContainerFormat::mp4,
                                      media::Muxer::Durability::crashSafe);
    if (!muxer)
        return std::unexpected(WriterError::cannotStartWriting(muxer.error().message));
    d->muxer = std::move(*muxer);
    d->url = QUrl::fromLocalFile(d->muxer->path());
    const bool globalHeader = d->muxer->needsGlobalHeader();
    media::Muxer* out = d->muxer.get();

    media::VideoEncoderConfig videoConfig;
    videoConfig.width = d->size.width() & ~1;
    videoConfig.height = d->size.height() & ~1;
    videoConfig.frameRate = expectedFrameRate;
    videoConfig.keyFrameInterval = keyFrameInterval;
    videoConfig.timeBase = videoTimeBase;
    videoConfig.globalHeader = globalHeader;
    videoConfig.workerBatch = encoderWorkersBatch;
    auto video = media::VideoEncoder::create(videoConfig);
    if (!video) {
        qCCritical(lcWriter).noquote()
            << QStringLiteral("could not create the video encoder: %1").arg(video.error().message);
        return std::unexpected(WriterError::cannotAddInput());
    }
    d->video = std::move(*video);
    auto videoStream = out->addStream(*d->video);
    if (!videoStream) {
        qCCritical(lcWriter).noquote()
            << QStringLiteral("could not add the video track: %1").arg(videoStream.error().message);
        return std::unexpected(WriterError::cannotAddInput());
    }
    d->videoOut = [out, stream = *videoStream](AVPacket* packet) { return out->write(stream, packet); };

    // System audio first, then the microphone: the file's track order.
    const std::array<bool, 2> wanted{wantsSystem(audioSource), wantsMic(audioSource)};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i])
            continue;
        media::AudioEncoderConfig audioConfig;
        audioConfig.sampleRate = audioSampleRate;
        audioConfig.channels = audioChannels;
        audioConfig.bitRate = audioBitRate;
        audioConfig.globalHeader = globalHeader;
        auto encoder = media::AudioEncoder::create(audioConfig);
        if (!encoder) {
            qCWarning(lcWriter).noquote()
                << QStringLiteral("dropping the audio track: %1").arg(encoder.error().message);
            continue;
        }
        auto stream = out->addStream(**encoder);
        if (!stream) {
            qCWarning(lcWriter).noquote() << QStringLiteral("dropping the audio track: %1").arg(stream.error().message);
            continue;
        }
        d->audio[i] = std::move(*encoder);
        d->audioOut[i] = [out, stream = *stream](AVPacket* packet) { return out->write(stream, packet); };
    }

    if (auto started = out->start(); !started)
        return std::unexpected(WriterError::cannotStartWriting(started.error().message));

    const std::size_t pictureBytes = std::max<std::size_t>(d->video->pictureBytes(), 1);
    d->backlogLimit = static_cast<int>(
        std::clamp<std::size_t>(encoderBacklogBytes / pictureBytes, videoQueueCapacity, encoderBacklogMaxFrames));
    // The pictures of the first frames, ready before the first frame arrives.
    d->video->reservePictures(videoQueueCapacity + 3);
    // And the encoder's threads and buffers, started before the movie is: on a loaded machine
    // the first frames of a fresh x264 took 0.1–0.5 s each (new pages, threads starting),
    // a stall at the very start that cost the movie's first second.
    const auto warmUpStart = std::chrono::steady_clock::now();
    auto warmed = d->video->warmUp(encoderWarmUpMaxFrames);
    if (!warmed) {
        qCCritical(lcWriter).noquote()
            << QStringLiteral("could not start the video encoder: %1").arg(warmed.error().message);
        return std::unexpected(WriterError::cannotAddInput());
    }
    qCInfo(lcWriter).noquote() << QStringLiteral("video encoder warmed up with %1 pictures in %2 ms")
                                      .arg(*warmed)
                                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - warmUpStart)
                                               .count());
    d->promise.start();
    d->future = d->promise.future();
    Impl* impl = d.get();
    d->converter = std::thread([impl] { impl->convertLoop(); });
    d->worker = std::thread([impl] { impl->encodeLoop(); });
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(d)));
}

QUrl VideoWriter::outputURL() const
{
    std::lock_guard lock(d_->sessionLock);
    return d_->url;
}

QSize VideoWriter::pixelSize() const
{
    return d_->size;
}

void VideoWriter::appendPixelBuffer(PixelBufferRef buffer, double uptime)
{
    ++d_->framesAppended;
    const auto time = d_->adjusted(uptime);
    if (!time || (d_->lastVideoPTS && *time <= *d_->lastVideoPTS)) {
        ++d_->framesNotAfterLast;
        return;
    }
    d_->lastVideoPTS = *time;

    const bool fits = buffer && buffer->width() == d_->size.width() && buffer->height() == d_->size.height();
    {
        std::lock_guard lock(d_->sessionLock);
        if (d_->finishing || d_->status != Impl::Status::writing) {
            ++d_->framesAbandoned;
            return;
        }
        if (fits) {
            if (!d_->sessionStarted) {
                d_->sessionStarted = true;
                d_->sessionStart = *time;
            }
            const int64_t ticks = videoTimeBase.ticks(*time - d_->sessionStart);
            // Before the session's start (audio began it), or too close to the last frame to
            // get a time of its own.
            if (ticks < 0 || ticks <= d_->lastQueuedVideoTicks) {
                ++d_->framesNotAfterLast;
                return;
            }
            if (d_->queuedVideo() >= videoQueueCapacity) {
                ++d_->framesDropped;
                return;
            }
            d_->lastQueuedVideoTicks = ticks;
            d_->toConvert.push_back(Impl::Frame{std::move(buffer), ticks});
        }
    }
    if (fits)
        d_->wake.notify_all();
    else
        d_->refuseFrame(buffer); // it does not start the movie: a file must not begin with nothing
}

void VideoWriter::appendSystemAudio(const AudioBlock& block)
{
    d_->appendAudio(Track::systemAudio, block);
}

void VideoWriter::appendMic(const AudioBlock& block)
{
    d_->appendAudio(Track::mic, block);
}

bool VideoWriter::isReadyForVideo() const
{
    std::lock_guard lock(d_->sessionLock);
    return !d_->finishing && d_->status == Impl::Status::writing && d_->queuedVideo() < videoQueueCapacity;
}

VideoWriter::VideoBacklog VideoWriter::videoBacklog() const
{
    std::lock_guard lock(d_->sessionLock);
    return VideoBacklog{d_->queuedVideo() + d_->backlogFrames, videoQueueCapacity + d_->backlogLimit};
}

bool VideoWriter::isPaused() const
{
    std::lock_guard lock(d_->timelineLock);
    return d_->timeline.isPaused();
}

void VideoWriter::pause(double uptime)
{
    std::lock_guard lock(d_->timelineLock);
    d_->timeline.pause(uptime);
}

void VideoWriter::resume(double uptime)
{
    std::lock_guard lock(d_->timelineLock);
    d_->timeline.resume(uptime);
}

QFuture<void> VideoWriter::finish()
{
    bool started = false;
    {
        std::lock_guard lock(d_->sessionLock);
        if (d_->finishing)
            return d_->future;
        d_->finishing = true;
        started = d_->sessionStarted;
        if (started)
            d_->command = Impl::Command::finish;
    }
    if (started) {
        d_->wake.notify_all();
        return d_->future;
    }
    // Nothing was ever taken: no movie, no file.
    d_->stopWorker();
    (void)d_->muxer->abandon();
    d_->status = Impl::Status::cancelled;
    {
        std::lock_guard lock(d_->sessionLock);
        d_->finishError = WriterError::nothingRecorded();
    }
    qCCritical(lcWriter) << MediaLogLines::sessionEndedEmpty;
    d_->completePromise();
    return d_->future;
}

void VideoWriter::setWriteFailureHandler(std::function<void(const QString& message)> handler)
{
    std::optional<QString> already;
    {
        std::lock_guard lock(d_->sessionLock);
        d_->onWriteFailure = handler;
        already = d_->failure;
    }
    if (already && handler)
        handler(*already);
}

std::optional<QString> VideoWriter::writeFailure() const
{
    std::lock_guard lock(d_->sessionLock);
    return d_->failure;
}

std::optional<WriterError> VideoWriter::finishError() const
{
    std::lock_guard lock(d_->sessionLock);
    return d_->finishError;
}

std::expected<void, std::error_code> VideoWriter::cancelAndDelete()
{
    d_->stopWorker();
    if (d_->status == Impl::Status::writing)
        d_->status = Impl::Status::cancelled;
    d_->completePromise();
    return d_->muxer->abandon();
}

VideoWriter::FrameCounts VideoWriter::frameCounts() const
{
    FrameCounts counts;
    counts.appended = d_->framesAppended;
    counts.written = d_->framesWritten;
    counts.dropped = d_->framesDropped;
    counts.failed = d_->appendFailures;
    counts.notAfterLast = d_->framesNotAfterLast;
    counts.abandoned = d_->framesAbandoned;
    return counts;
}

int VideoWriter::videoFramesWritten() const
{
    return d_->framesWritten;
}

int VideoWriter::videoAppendFailures() const
{
    return d_->appendFailures;
}

int VideoWriter::droppedFrames() const
{
    return d_->framesDropped;
}

int VideoWriter::droppedAudioBlocks() const
{
    return d_->audioBlocksDropped;
}

int VideoWriter::systemAudioBlocksTaken() const
{
    return d_->systemAudioBlocksTaken;
}

PauseTimeline VideoWriter::timeline() const
{
    std::lock_guard lock(d_->timelineLock);
    return d_->timeline;
}

void VideoWriter::holdConversionForTesting(bool held)
{
    {
        std::lock_guard lock(d_->sessionLock);
        d_->conversionHeld = held;
    }
    d_->wake.notify_all();
}

void VideoWriter::holdEncodingForTesting(bool held)
{
    {
        std::lock_guard lock(d_->sessionLock);
        d_->encodingHeld = held;
    }
    d_->wake.notify_all();
}

} // namespace vantrel
