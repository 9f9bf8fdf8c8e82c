#include "platform/media/Muxer.h"

#include "platform/FilePlacement.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/CrashSafeMovie.h"
#include "platform/media/DescriptorReader.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "core/ThreadNames.h"
#include "platform/media/VideoEncoder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantrel::media {

namespace {

// A crash-safe file: fragments of at most this long (µs) go to the file as they complete, and
// the interleaver waits at most this long for a silent stream (an idle sound server can take
// two seconds to deliver its first sound) before writing the others. Together with the
// encoder's backlog (and the one packet each stream holds back, below) they bound what a crash
// loses: about a second and a half at worst.
constexpr const char* fragmentDurationUs = "500000";
constexpr int64_t interleaveDeltaUs = 250000;
// How often a crash-safe file is synced to the disk while it grows.
constexpr std::chrono::milliseconds syncInterval{1000};

} // namespace

struct Muxer::Impl {
    enum class State { setup, writing, finished, kept, closed };

    FilePlacement::HiddenFile file; // the file written: the movie itself, or the hidden file (crash-safe)
    QString path;                   // kept after the file is removed, for messages and the owner
    QString partialPath;
    bool crashSafe = false;
    QString finishedCopy;      // crash-safe: the final movie, once finished
    bool movedInPlace = false; // crash-safe: the hidden file itself became finishedCopy
    QString requestedPath;     // crash-safe: the name asked for, and the number its path has
    int pathNumber = 1;
    OutputFormatContextPtr context;
    IoContextPtr io;
    std::vector<AVRational> sourceTimeBases;
    State state = State::setup;

    // Crash-safe: each stream's newest packet waits here for the next one, which gives it its
    // duration (up to the next one's decoding time). The muxer lays each fragment's first
    // packet where the last fragment's packets end by their durations; a packet without one,
    // whose next was not there yet when a fragment was cut (a picture that lags the sound,
    // or pauses), got a guessed duration, and the picture after it lost its own time.
    std::vector<PacketPtr> held;

    // Crash-safe: the disk sync runs on a thread of its own, so that a slow disk never holds
    // up the thread that writes the packets.
    std::thread syncer;
    std::mutex syncLock;
    std::condition_variable syncWake;
    bool syncWanted = false;
    bool syncStop = false;
    int64_t bytesWritten = 0;
    int64_t bytesAtSyncRequest = 0;
    std::chrono::steady_clock::time_point lastSyncRequest{};

    Impl(FilePlacement::HiddenFile f, QString shownPath) : file(std::move(f)), path(std::move(shownPath)) {}

    // Crash-safe: `packet` takes its stream's place in `held`, and the packet that waited
    // there goes to the muxer with its duration. An FFmpeg status.
    int writeHeld(int stream, AVPacket* packet)
    {
        // What waits must own its data, whoever gave it.
        if (const int status = av_packet_make_refcounted(packet); status < 0)
            return status;
        PacketPtr& waiting = held[static_cast<std::size_t>(stream)];
        if (!waiting) {
            waiting.reset(av_packet_alloc());
            if (!waiting)
                return AVERROR(ENOMEM);
            av_packet_move_ref(waiting.get(), packet);
            return 0;
        }
        if (waiting->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts > waiting->dts)
            waiting->duration = packet->dts - waiting->dts;
        // The muxer takes the waiting packet's data and leaves it blank, even on an error.
        const int status = av_interleaved_write_frame(context.get(), waiting.get());
        av_packet_move_ref(waiting.get(), packet);
        return status;
    }

    // The I/O context writes straight to the descriptor that was created exclusively.
    static int writeBytes(void* opaque, uint8_t* data, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        self->bytesWritten += size;
        const int fd = self->file.fd();
        int left = size;
        while (left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return AVERROR(errno);
            }
            data += written;
            left -= static_cast<int>(written);
        }
        return size;
    }

    static int64_t seekBytes(void* opaque, int64_t offset, int whence)
    {
        return seekDescriptor(static_cast<Impl*>(opaque)->file.fd(), offset, whence);
    }

    // The muxer reopens its own file to move the index to the front ("+faststart"): it gets
    // a reader on the descriptor, never the file under the name, which may be another by now.
    // Nothing else is opened.
    static int openOwnFile(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** /*options*/)
    {
        auto* self = static_cast<Impl*>(context->opaque);
        if (!self || !url || std::strcmp(url, context->url) != 0 || (flags & AVIO_FLAG_WRITE))
            return AVERROR(EACCES);
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
        if (!buffer)
            return AVERROR(ENOMEM);
        auto* reader = new DescriptorReader{self->file.fd()};
        *pb = avio_alloc_context(buffer, ioBufferBytes, 0, reader, &DescriptorReader::read, nullptr,
                                 &DescriptorReader::seek);
        if (!*pb) {
            av_free(buffer);
            delete reader;
            return AVERROR(ENOMEM);
        }
        return 0;
    }

    static int closeOwnFile(AVFormatContext* /*context*/, AVIOContext* pb)
    {
        if (!pb)
            return 0;
        delete static_cast<DescriptorReader*>(pb->opaque);
        av_freep(&pb->buffer);
        avio_context_free(&pb);
        return 0;
    }

    void startSyncer()
    {
        lastSyncRequest = std::chrono::steady_clock::now();
        syncer = std::thread([this] {
            ThreadNames::nameCurrentThread(ThreadNames::fileSync);
            // The new file's name in its folder, so the file itself survives a power cut.
            FilePlacement::syncFolderOf(partialPath);
            std::unique_lock lock(syncLock);
            for (;;) {
                syncWake.wait(lock, [this] { return syncWanted || syncStop; });
                if (syncStop)
                    return;
                syncWanted = false;
                const int fd = file.fd();
                lock.unlock();
                (void)::fdatasync(fd);
                lock.lock();
            }
        });
    }

    // Writer thread, after bytes went to the file: asks for a sync when the last one is old.
    void requestSync()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!syncer.joinable() || bytesWritten == bytesAtSyncRequest || now - lastSyncRequest < syncInterval)
            return;
        bytesAtSyncRequest = bytesWritten;
        lastSyncRequest = now;
        {
            std::lock_guard lock(syncLock);
            syncWanted = true;
        }
        syncWake.notify_one();
    }

    // Before the descriptor closes.
    void stopSyncer()
    {
        if (!syncer.joinable())
            return;
        {
            std::lock_guard lock(syncLock);
            syncStop = true;
        }
        syncWake.notify_one();
        syncer.join();
    }

    // Closes the container without a trailer and removes the file (and a finished copy).
    std::expected<void, std::error_code> discard()
    {
        stopSyncer();
        context.reset();
        io.reset();
        state = State::closed;
        // A hidden file that became the movie has no name of its own any more.
        std::expected<void, std::error_code> removed;
        if (movedInPlace)
            (void)file.close();
        else if (auto gone = file.remove(); !gone)
            removed = std::unexpected(std::error_code(gone.error().code, std::generic_category()));
        if (!finishedCopy.isEmpty()) {
            const QByteArray native = QFile::encodeName(std::exchange(finishedCopy, QString()));
            if (::unlink(native.constData()) != 0 && errno != ENOENT && removed)
                removed = std::unexpected(std::error_code(errno, std::generic_category()));
        }
        return removed;
    }

    // Crash-safe: ends the hidden file without its copy; it stays for the next launch.
    void keepPartial()
    {
        stopSyncer();
        context.reset();
        io.reset();
        (void)file.close();
        path = partialPath;
        state = State::kept;
    }
};

Muxer::Muxer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Muxer::~Muxer()
{
    if (impl_->state != Impl::State::finished && impl_->state != Impl::State::kept)
        (void)impl_->discard();
}

namespace {

// The first "-N" form of `path` whose final name is free and whose hidden file could be made.
// A crash-safe movie is named after its final name, and kept under that hidden name on
// purpose (the next launch recovers it) when the writer stops short.
struct HiddenMovie {
    QString finalPath;
    int number;
    FilePlacement::HiddenFile file;
};

std::expected<HiddenMovie, MediaError> createHidden(const QString& path)
{
    for (int number = 1; number <= FilePlacement::maxAttempts; ++number) {
        const QString finalPath = FilePlacement::numberedPath(path, number);
        if (QFileInfo::exists(finalPath) || QFileInfo(finalPath).isSymLink())
            continue;
        auto file = FilePlacement::HiddenFile::at(CrashSafeMovie::hiddenPathFor(finalPath));
        if (file)
            return HiddenMovie{finalPath, number, std::move(*file)};
        if (file.error().code != EEXIST)
            return std::unexpected(MediaError::fromErrno(file.error().code, file.error().path));
    }
    return std::unexpected(MediaError::fromErrno(EEXIST, path));
}

} // namespace

std::expected<std::unique_ptr<Muxer>, MediaError> Muxer::create(const QString& path, ContainerFormat format,
                                                                Durability durability)
{
    ffmpegLog::install();
    std::unique_ptr<Impl> impl;
    if (durability == Durability::crashSafe) {
        auto hidden = createHidden(path);
        if (!hidden)
            return std::unexpected(hidden.error());
        impl = std::make_unique<Impl>(std::move(hidden->file), hidden->finalPath);
        impl->crashSafe = true;
        impl->requestedPath = path;
        impl->pathNumber = hidden->number;
        impl->partialPath = impl->file.path();
        format = ContainerFormat::mp4;
    } else {
        // Nameless until placed, else recorded: nothing a process that dies while writing
        // leaves outlives the next launch.
        auto file = FilePlacement::HiddenFile::at(path, true, 0666, FilePlacement::Leftover::none);
        if (!file)
            return std::unexpected(MediaError::fromErrno(file.error().code, file.error().path));
        QString name = file->path().isEmpty() ? path : file->path();
        impl = std::make_unique<Impl>(std::move(*file), std::move(name));
    }
    // From here on, a failure drops `impl`, whose Muxer-less file is removed below.
    auto fail = [&impl](MediaError error) -> std::unexpected<MediaError> {
        (void)impl->discard();
        return std::unexpected(std::move(error));
    };

    // The URL is what the index-moving pass asks to reopen for reading (openOwnFile answers
    // with the descriptor); "file:" keeps a ':' in the name from being read as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(impl->path);
    const char* formatName = format == ContainerFormat::mov ? "mov" : "mp4";
    AVFormatContext* raw = nullptr;
    if (const int status = avformat_alloc_output_context2(&raw, nullptr, formatName, url.constData()); status < 0)
        return fail(MediaError::fromAv(status, QStringLiteral("container for %1").arg(impl->path)));
    impl->context.reset(raw);

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
    if (!buffer)
        return fail(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("file buffer")));
    impl->io.reset(
        avio_alloc_context(buffer, ioBufferBytes, 1, impl.get(), nullptr, &Impl::writeBytes, &Impl::seekBytes));
    if (!impl->io) {
        av_free(buffer);
        return fail(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("file output")));
    }
    impl->context->pb = impl->io.get();
    impl->context->flags |= AVFMT_FLAG_CUSTOM_IO;
    impl->context->opaque = impl.get();
    impl->context->io_open = &Impl::openOwnFile;
    impl->context->io_close2 = &Impl::closeOwnFile;
    return std::unique_ptr<Muxer>(new Muxer(std::move(impl)));
}

const QString& Muxer::path() const
{
    return impl_->path;
}

const QString& Muxer::partialPath() const
{
    return impl_->partialPath;
}

bool Muxer::needsGlobalHeader() const
{
    return impl_->context && (impl_->context->oformat->flags & AVFMT_GLOBALHEADER);
}

std::expected<int, MediaError> Muxer::addStream(const VideoEncoder& encoder)
{
    return addCodecStream(encoder.codecContext());
}

std::expected<int, MediaError> Muxer::addStream(const AudioEncoder& encoder)
{
    return addCodecStream(encoder.codecContext());
}

std::expected<AVStream*, MediaError> Muxer::newStream()
{
    if (impl_->state != Impl::State::setup)
        return std::unexpected(MediaError{QStringLiteral("streams are added before the header"), AVERROR(EINVAL)});
    AVStream* stream = avformat_new_stream(impl_->context.get(), nullptr);
    if (!stream)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("new stream")));
    return stream;
}

std::expected<int, MediaError> Muxer::addStream(const AVCodecParameters* parameters, TimeBase timeBase,
                                                TimeBase frameRate)
{
    auto made = newStream();
    if (!made)
        return std::unexpected(made.error());
    AVStream* stream = *made;
    if (const int status = avcodec_parameters_copy(stream->codecpar, parameters); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("stream parameters")));
    // The tag of the source container need not be valid in this one; the muxer picks its own.
    stream->codecpar->codec_tag = 0;
    const AVRational base{timeBase.num, timeBase.den};
    stream->time_base = base;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && frameRate.num > 0 && frameRate.den > 0)
        stream->avg_frame_rate = AVRational{frameRate.num, frameRate.den};
    impl_->sourceTimeBases.push_back(base);
    return stream->index;
}

std::expected<int, MediaError> Muxer::addCodecStream(const AVCodecContext* codec)
{
    auto made = newStream();
    if (!made)
        return std::unexpected(made.error());
    AVStream* stream = *made;
    if (const int status = avcodec_parameters_from_context(stream->codecpar, codec); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("stream parameters")));
    stream->time_base = codec->time_base;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        stream->avg_frame_rate = codec->framerate;
        stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    }
    impl_->sourceTimeBases.push_back(codec->time_base);
    return stream->index;
}

std::expected<void, MediaError> Muxer::start()
{
    if (impl_->state != Impl::State::setup)
        return std::unexpected(MediaError{QStringLiteral("the header is already written"), AVERROR(EINVAL)});
    Dictionary options;
    if (impl_->crashSafe) {
        // A header without samples, then fragments that each carry their own index.
        // "frag_discont" gives each track's first fragment its real start time (a track may
        // begin after another), which needs timestamps left as they are: no edit list and
        // no shift of each track to zero. They are never negative (CrashSafeMovie::timeLeadUs).
        options.set("movflags", "+empty_moov+default_base_moof+frag_keyframe+frag_discont");
        options.set("frag_duration", fragmentDurationUs);
        options.set("use_editlist", "0");
        options.set("avoid_negative_ts", "disabled");
        impl_->context->max_interleave_delta = interleaveDeltaUs;
        impl_->held.resize(impl_->sourceTimeBases.size());
    } else {
        options.set("movflags", "+faststart");
    }
    if (const int status = avformat_write_header(impl_->context.get(), options.address()); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("writing the header of %1").arg(path())));
    impl_->state = Impl::State::writing;
    if (impl_->crashSafe) {
        avio_flush(impl_->io.get());
        impl_->startSyncer();
    }
    return {};
}

std::expected<void, MediaError> Muxer::write(int stream, AVPacket* packet)
{
    if (impl_->state != Impl::State::writing)
        return std::unexpected(MediaError{QStringLiteral("the file is not open for packets"), AVERROR(EINVAL)});
    if (stream < 0 || stream >= static_cast<int>(impl_->sourceTimeBases.size()))
        return std::unexpected(MediaError{QStringLiteral("no stream %1").arg(stream), AVERROR(EINVAL)});
    AVFormatContext* context = impl_->context.get();
    av_packet_rescale_ts(packet, impl_->sourceTimeBases[stream], context->streams[stream]->time_base);
    if (impl_->crashSafe) {
        const int64_t lead = av_rescale_q(CrashSafeMovie::timeLeadUs, AV_TIME_BASE_Q,
                                          context->streams[stream]->time_base);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += lead;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += lead;
    }
    packet->stream_index = stream;
    const int status = impl_->crashSafe ? impl_->writeHeld(stream, packet)
                                        : av_interleaved_write_frame(context, packet);
    if (status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("writing to %1").arg(path())));
    if (impl_->crashSafe) {
        // A fragment the muxer completed goes to the file now, not when the buffer fills.
        avio_flush(impl_->io.get());
        impl_->requestSync();
    }
    if (impl_->io->error < 0)
        return std::unexpected(MediaError::fromAv(impl_->io->error, QStringLiteral("writing to %1").arg(path())));
    return {};
}

std::expected<void, MediaError> Muxer::finish()
{
    if (impl_->state == Impl::State::finished)
        return {};
    if (impl_->state != Impl::State::writing)
        return std::unexpected(MediaError{QStringLiteral("the file is not open for packets"), AVERROR(EINVAL)});
    auto fail = [this](MediaError error) -> std::unexpected<MediaError> {
        if (impl_->crashSafe) {
            impl_->keepPartial();
            error.message += QStringLiteral(" (the recording is kept in %1)").arg(impl_->partialPath);
        } else {
            (void)impl_->discard();
        }
        return std::unexpected(std::move(error));
    };
    // Each stream's last packet keeps the duration its encoder gave it.
    for (PacketPtr& last : impl_->held) {
        if (!last)
            continue;
        const int status = av_interleaved_write_frame(impl_->context.get(), last.get());
        last.reset();
        if (status < 0)
            return fail(MediaError::fromAv(status, QStringLiteral("finishing %1").arg(path())));
    }
    if (const int status = av_write_trailer(impl_->context.get()); status < 0)
        return fail(MediaError::fromAv(status, QStringLiteral("finishing %1").arg(path())));
    avio_flush(impl_->io.get());
    if (impl_->io->error < 0)
        return fail(MediaError::fromAv(impl_->io->error, QStringLiteral("finishing %1").arg(path())));
    impl_->stopSyncer();
    if (impl_->crashSafe) {
        auto finished = CrashSafeMovie::finish(impl_->partialPath, impl_->requestedPath, impl_->pathNumber);
        if (!finished)
            return fail(finished.error());
        impl_->finishedCopy = finished->path;
        impl_->path = finished->path;
        impl_->movedInPlace = finished->inPlace;
        if (finished->inPlace)
            (void)impl_->file.close(); // the hidden file itself became the movie
        else
            (void)impl_->file.remove();
    } else {
        // What is written is on the disk before the file counts as finished. The descriptor
        // stays open for placeNew()/placeOver().
        if (::fdatasync(impl_->file.fd()) != 0 && errno != EINVAL)
            return fail(MediaError::fromErrno(errno, QStringLiteral("syncing %1").arg(path())));
    }
    impl_->context.reset();
    impl_->io.reset();
    impl_->state = Impl::State::finished;
    return {};
}

std::expected<QString, MediaError> Muxer::placeNew(const QString& finalPath, int firstNumber)
{
    if (impl_->state != Impl::State::finished || impl_->crashSafe || impl_->file.fd() < 0)
        return std::unexpected(MediaError{QStringLiteral("%1 is not finished").arg(path()), AVERROR(EINVAL)});
    auto placed = impl_->file.placeNew(finalPath, firstNumber);
    if (!placed)
        return std::unexpected(MediaError::fromErrno(placed.error().code, placed.error().path));
    impl_->path = *placed;
    return *placed;
}

std::expected<void, MediaError> Muxer::placeOver(const QString& target, mode_t mode)
{
    if (impl_->state != Impl::State::finished || impl_->crashSafe || impl_->file.fd() < 0)
        return std::unexpected(MediaError{QStringLiteral("%1 is not finished").arg(path()), AVERROR(EINVAL)});
    auto placed = impl_->file.placeOver(target, mode);
    if (!placed)
        return std::unexpected(MediaError::fromErrno(placed.error().code, placed.error().path));
    impl_->path = target;
    return {};
}

std::expected<void, MediaError> Muxer::salvage()
{
    if (!impl_->crashSafe || impl_->state != Impl::State::writing)
        return std::unexpected(MediaError{QStringLiteral("nothing to keep of %1").arg(path()), AVERROR(EINVAL)});
    // No trailer: the fragments already on the disk are the movie, the one still being
    // gathered is lost, and nothing more is written to a file that failed.
    impl_->stopSyncer();
    impl_->context.reset();
    impl_->io.reset();
    (void)::fdatasync(impl_->file.fd());
    auto finished = CrashSafeMovie::finish(impl_->partialPath, impl_->requestedPath, impl_->pathNumber);
    if (!finished) {
        MediaError error = finished.error();
        if (error.code == AVERROR(ENODATA)) {
            // Not one fragment is whole: there is nothing to keep.
            (void)impl_->discard();
            return std::unexpected(std::move(error));
        }
        impl_->keepPartial();
        error.message += QStringLiteral(" (the recording is kept in %1)").arg(impl_->partialPath);
        return std::unexpected(std::move(error));
    }
    impl_->path = finished->path;
    impl_->finishedCopy = finished->path;
    impl_->movedInPlace = finished->inPlace;
    if (finished->inPlace)
        (void)impl_->file.close(); // the hidden file itself became the movie
    else
        (void)impl_->file.remove();
    impl_->state = Impl::State::finished;
    return {};
}

void Muxer::leaveUnfinished()
{
    impl_->stopSyncer();
    impl_->context.reset();
    impl_->io.reset();
    (void)impl_->file.close();
    impl_->state = Impl::State::kept;
}

std::expected<void, std::error_code> Muxer::abandon()
{
    return impl_->discard();
}

bool Muxer::isFinished() const
{
    return impl_->state == Impl::State::finished;
}

bool Muxer::keptPartial() const
{
    return impl_->state == Impl::State::kept;
}

} // namespace vantrel::media
