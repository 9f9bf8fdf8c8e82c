#include "platform/media/InputFile.h"

#include "platform/media/DataReferences.h"
#include "platform/media/FfmpegLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::media {
namespace {

// How long one wait for data lasts before the stop token is looked at again.
constexpr int pollSliceMs = 50;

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
    io_.reset();    // and the descriptor after both, as the members go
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
        const ssize_t got = ::read(self->fd_.get(), buffer, static_cast<size_t>(size));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return AVERROR(errno);
        pollfd waitFor{self->fd_.get(), POLLIN, 0};
        ::poll(&waitFor, 1, pollSliceMs);
    }
}

int64_t InputFile::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<InputFile*>(opaque);
    if (!self->seekable_)
        return AVERROR(ESPIPE);
    return seekDescriptor(self->fd_.get(), offset, whence);
}

std::expected<void, MediaError> InputFile::openFile()
{
    fd_ = FileDescriptor(::open(path_.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_)
        return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("opening %1").arg(path_)));
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0)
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

    const QByteArray name = path_.toUtf8();
    if (const int status = openIsoMediaInput(io_.get(), name.constData(),
                                             AVIOInterruptCB{&InputFile::interrupted, this}, input_);
        status < 0)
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

namespace {

// Every nested open fails: the demuxer reads the one file it was given and nothing else.
int refuseNestedOpen(AVFormatContext* context, AVIOContext**, const char* url, int, AVDictionary**)
{
    av_log(context, AV_LOG_WARNING, "not opening %s: a movie is read from its own file only\n", url ? url : "");
    return AVERROR(EPERM);
}

} // namespace

int openIsoMediaInput(AVIOContext* io, const char* name, AVIOInterruptCB interrupt, InputFormatContextPtr& input)
{
    // The MP4/MOV demuxer for every file, without FFmpeg's probe: the probe would hand a file
    // holding a playlist (HLS, DASH) or another container to a demuxer that fetches or opens
    // what it names (and it runs, and leaves resident, the code of each of FFmpeg's hundreds of
    // demuxers). MP4, MOV and M4V are the movies the library and the timeline take; the
    // demuxer also reads a MOV without a file type box at its start.
    static const AVInputFormat* const isoMedia = av_find_input_format("mp4");
    // A track whose data reference names another file, and whose descriptions use that entry
    // or name none, has no samples here: the demuxer would open the movie and read the track as empty (a
    // blank clip of the header's duration), so such a movie is unreadable. Decided from the
    // movie's own boxes, whatever kind of reference and of track it is; a source that cannot
    // seek is left to the demuxer.
    if ((io->seekable & AVIO_SEEKABLE_NORMAL) != 0) {
        const int64_t start = avio_tell(io);
        const bool elsewhere = samplesLieElsewhere(io);
        if (const int64_t back = avio_seek(io, start, SEEK_SET); back < 0)
            return static_cast<int>(back);
        if (elsewhere)
            return AVERROR_INVALIDDATA;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return AVERROR(ENOMEM);
    raw->pb = io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = interrupt;
    raw->io_open = &refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", isoMedia->name, 0);
    // An empty list allows no protocol: the file comes through `io`, not a protocol.
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    // The demuxer tells in its log of a track whose alias it did not follow: it takes an alias
    // naming a file even with the self-contained flag, and it reads the header from a source
    // that cannot seek, or a compressed one, which the boxes above are not read from.
    ffmpegLog::install();
    const ffmpegLog::LogWatch trackElsewhere(raw, "Skipped opening external track");
    // On failure avformat_open_input frees the context itself.
    const int status = avformat_open_input(&raw, name, isoMedia, &options);
    av_dict_free(&options);
    // With FFmpeg's allocations capped (ffmpegLog::install), an allocation that fails while
    // the header is read is one the header asked for and no real movie needs: the file is
    // damaged, not the memory short.
    if (status == AVERROR(ENOMEM))
        return AVERROR_INVALIDDATA;
    if (status < 0)
        return status;
    input.reset(raw);
    if (trackElsewhere.seen()) {
        input.reset();
        return AVERROR_INVALIDDATA;
    }
    return 0;
}

bool InputFile::endsEarly(int index) const
{
    if (index < 0 || index >= static_cast<int>(input_->nb_streams) || !fd_)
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
    if (needed == 0 || ::fstat(fd_.get(), &info) != 0)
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
