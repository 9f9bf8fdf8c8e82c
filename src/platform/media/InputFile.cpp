#include "platform/media/InputFile.h"

#include "platform/media/FfmpegLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::media {
namespace {

// How long one wait for data lasts before the stop token is looked at again.
constexpr int pollSliceMs = 50;
constexpr int ioBufferBytes = 1 << 16;

__extension__ typedef __int128 Wide;

} // namespace

std::expected<std::unique_ptr<InputFile>, MediaError> InputFile::open(const QString& path, std::stop_token stop)
{
    ffmpegLog::install();
    std::unique_ptr<InputFile> file(new InputFile);
    file->path_ = path;
    file->stop_ = std::move(stop);
    if (file->stopped())
        return std::unexpected(file->stoppedError());
    if (auto opened = file->openFile(); !opened)
        return std::unexpected(opened.error());
    return file;
}

InputFile::~InputFile()
{
    input_.reset(); // before the I/O context it reads through
    io_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

MediaError InputFile::stoppedError() const
{
    return MediaError{QStringLiteral("reading %1: stopped").arg(path_), AVERROR_EXIT};
}

MediaError InputFile::readError(int status) const
{
    return stopped() ? stoppedError() : MediaError::fromAv(status, QStringLiteral("reading %1").arg(path_));
}

int InputFile::interrupted(void* opaque)
{
    return static_cast<InputFile*>(opaque)->stopped() ? 1 : 0;
}

// Reads through our own descriptor so that a source that never delivers (a pipe, a stalled
// network mount) waits in slices and notices the stop token.
int InputFile::read(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<InputFile*>(opaque);
    for (;;) {
        if (self->stopped())
            return AVERROR_EXIT;
        const ssize_t got = ::read(self->fd_, buffer, static_cast<size_t>(size));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return AVERROR(errno);
        pollfd waitFor{self->fd_, POLLIN, 0};
        ::poll(&waitFor, 1, pollSliceMs);
    }
}

int64_t InputFile::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<InputFile*>(opaque);
    if (!self->seekable_)
        return AVERROR(ESPIPE);
    return seekDescriptor(self->fd_, offset, whence);
}

std::expected<void, MediaError> InputFile::openFile()
{
    fd_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("opening %1").arg(path_)));
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("opening %1").arg(path_)));
    if (S_ISDIR(info.st_mode))
        return std::unexpected(MediaError::fromErrno(EISDIR, QStringLiteral("opening %1").arg(path_)));
    seekable_ = S_ISREG(info.st_mode);

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
    if (!buffer)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read buffer")));
    io_.reset(avio_alloc_context(buffer, ioBufferBytes, 0, this, &InputFile::read, nullptr, &InputFile::seek));
    if (!io_) {
        av_free(buffer);
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read context")));
    }
    io_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;

    // A file in the ISO media format (MP4, MOV: our recordings and most others) goes straight
    // to its demuxer, the one FFmpeg's probe would pick for it with its highest score. The
    // probe asks each of FFmpeg's hundreds of demuxers in turn, which runs, and leaves
    // resident, code of every one (about 1.8 MB of libavformat and the libraries it loads)
    // for a format the first bytes name. Any other file is probed.
    const AVInputFormat* format = isIsoMediaFile() ? av_find_input_format("mp4") : nullptr;
    if (const int status = openInput(format); status < 0)
        return std::unexpected(stopped() ? stoppedError()
                                         : MediaError::fromAv(status, QStringLiteral("opening %1").arg(path_)));
    if (const int status = avformat_find_stream_info(input_.get(), nullptr); status < 0)
        return std::unexpected(stopped() ? stoppedError()
                                         : MediaError::fromAv(status, QStringLiteral("probing %1").arg(path_)));
    if (stopped())
        return std::unexpected(stoppedError());
    if (input_->nb_streams == 0)
        return std::unexpected(
            MediaError::fromAv(AVERROR_INVALIDDATA, QStringLiteral("probing %1: no streams").arg(path_)));
    return {};
}

bool InputFile::isIsoMediaFile()
{
    // The first box of an ISO media file is its file type box: a 32-bit size, then "ftyp".
    unsigned char head[8] = {};
    const int got = avio_read(io_.get(), head, sizeof head);
    const bool iso = got == static_cast<int>(sizeof head) && std::memcmp(head + 4, "ftyp", 4) == 0;
    // The bytes read stay in the read buffer: going back to them needs no seek of the file.
    if (avio_seek(io_.get(), 0, SEEK_SET) != 0)
        return false;
    return iso;
}

int InputFile::openInput(const AVInputFormat* format)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return AVERROR(ENOMEM);
    raw->pb = io_.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = AVIOInterruptCB{&InputFile::interrupted, this};
    // On failure avformat_open_input frees the context itself.
    // The name only helps the format probe (its extension); the bytes come through `io_`.
    const QByteArray name = path_.toUtf8();
    const int status = avformat_open_input(&raw, name.constData(), format, nullptr);
    if (status >= 0)
        input_.reset(raw);
    return status;
}

bool InputFile::endsEarly(int index) const
{
    if (index < 0 || index >= static_cast<int>(input_->nb_streams) || fd_ < 0)
        return false;
    AVStream* stream = input_->streams[index];
    int64_t needed = 0;
    const int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && entry->pos >= 0)
            needed = std::max(needed, entry->pos + entry->size);
    }
    struct stat info {};
    if (needed == 0 || ::fstat(fd_, &info) != 0)
        return false;
    return info.st_size < needed;
}

MediaTime mediaTime(int64_t ticks, AVRational base)
{
    if (base.num == 1)
        return MediaTime(ticks, base.den);
    const Wide scaled = static_cast<Wide>(ticks) * base.num;
    if (scaled > std::numeric_limits<int64_t>::max() || scaled < std::numeric_limits<int64_t>::min())
        return MediaTime::invalid();
    return MediaTime(static_cast<int64_t>(scaled), base.den);
}

int64_t floorTicks(MediaTime time, AVRational base)
{
    if (base.num == 1)
        return time.floorTicks(base.den);
    // ticks = floor(time × den / num)
    const Wide scaled = static_cast<Wide>(time.value) * base.den;
    const Wide divisor = static_cast<Wide>(time.timescale) * base.num;
    Wide quotient = scaled / divisor;
    if (scaled % divisor != 0 && scaled < 0)
        --quotient;
    return static_cast<int64_t>(quotient);
}

} // namespace vantrel::media
