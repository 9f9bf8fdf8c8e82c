#include "platform/media/Muxer.h"

#include "platform/media/AudioEncoder.h"
#include "platform/media/ExclusiveFile.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/VideoEncoder.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::media {

namespace {

constexpr int ioBufferBytes = 1 << 16;

} // namespace

struct Muxer::Impl {
    enum class State { setup, writing, finished, closed };

    ExclusiveFile file;
    QString path; // kept after the file is removed, for messages and the owner
    OutputFormatContextPtr context;
    IoContextPtr io;
    std::vector<AVRational> sourceTimeBases;
    State state = State::setup;

    explicit Impl(ExclusiveFile f) : file(std::move(f)), path(file.path()) {}

    // The I/O context writes straight to the descriptor that was created exclusively.
    static int writeBytes(void* opaque, uint8_t* data, int size)
    {
        const int fd = static_cast<Impl*>(opaque)->file.fd();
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
        const int fd = static_cast<Impl*>(opaque)->file.fd();
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) {
            struct stat info {};
            if (::fstat(fd, &info) != 0)
                return AVERROR(errno);
            return info.st_size;
        }
        const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
        return position < 0 ? AVERROR(errno) : position;
    }

    // Closes the container without a trailer and removes the file.
    std::expected<void, std::error_code> discard()
    {
        if (state == State::closed && file.path().isEmpty())
            return {};
        context.reset();
        io.reset();
        state = State::closed;
        return file.remove();
    }
};

Muxer::Muxer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Muxer::~Muxer()
{
    if (impl_->state != Impl::State::finished)
        (void)impl_->discard();
}

std::expected<std::unique_ptr<Muxer>, MediaError> Muxer::create(const QString& path, ContainerFormat format)
{
    ffmpegLog::install();
    auto file = ExclusiveFile::create(path);
    if (!file)
        return std::unexpected(file.error());
    auto impl = std::make_unique<Impl>(std::move(*file));
    // From here on, a failure drops `impl`, whose Muxer-less file is removed below.
    auto fail = [&impl](MediaError error) -> std::unexpected<MediaError> {
        (void)impl->discard();
        return std::unexpected(std::move(error));
    };

    // The URL is what the index-moving pass reopens for reading; "file:" keeps a ':' in the
    // name from being read as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(impl->file.path());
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
    return std::unique_ptr<Muxer>(new Muxer(std::move(impl)));
}

const QString& Muxer::path() const
{
    return impl_->path;
}

bool Muxer::needsGlobalHeader() const
{
    return impl_->context && (impl_->context->oformat->flags & AVFMT_GLOBALHEADER);
}

std::expected<int, MediaError> Muxer::addStream(const VideoEncoder& encoder)
{
    return addStream(encoder.codecContext());
}

std::expected<int, MediaError> Muxer::addStream(const AudioEncoder& encoder)
{
    return addStream(encoder.codecContext());
}

std::expected<int, MediaError> Muxer::addStream(const AVCodecContext* codec)
{
    if (impl_->state != Impl::State::setup)
        return std::unexpected(MediaError{QStringLiteral("streams are added before the header"), AVERROR(EINVAL)});
    AVStream* stream = avformat_new_stream(impl_->context.get(), nullptr);
    if (!stream)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("new stream")));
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
    options.set("movflags", "+faststart");
    if (const int status = avformat_write_header(impl_->context.get(), options.address()); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("writing the header of %1").arg(path())));
    impl_->state = Impl::State::writing;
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
    packet->stream_index = stream;
    if (const int status = av_interleaved_write_frame(context, packet); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("writing to %1").arg(path())));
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
        (void)impl_->discard();
        return std::unexpected(std::move(error));
    };
    if (const int status = av_write_trailer(impl_->context.get()); status < 0)
        return fail(MediaError::fromAv(status, QStringLiteral("finishing %1").arg(path())));
    avio_flush(impl_->io.get());
    if (impl_->io->error < 0)
        return fail(MediaError::fromAv(impl_->io->error, QStringLiteral("finishing %1").arg(path())));
    if (auto closed = impl_->file.close(); !closed)
        return fail(closed.error());
    impl_->context.reset();
    impl_->io.reset();
    impl_->state = Impl::State::finished;
    return {};
}

std::expected<void, std::error_code> Muxer::abandon()
{
    return impl_->discard();
}

bool Muxer::isFinished() const
{
    return impl_->state == Impl::State::finished;
}

} // namespace vantrel::media
