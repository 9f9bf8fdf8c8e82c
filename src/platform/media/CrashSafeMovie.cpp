#include "platform/media/CrashSafeMovie.h"

#include "platform/media/ExclusiveFile.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/Muxer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::media::CrashSafeMovie {

namespace {

const QString hiddenSuffix = QStringLiteral(".part");
const QString copySuffix = QStringLiteral(".copy");

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

Descriptor openForReading(const QString& path)
{
    return Descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

// Whether a process holds the lock of the file open as `fd` (the writer's lock).
bool isHeldElsewhere(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return false;
    return errno == EWOULDBLOCK;
}

uint64_t bigEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::expected<qint64, MediaError> completeLength(int fd, const QString& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(MediaError::fromErrno(errno, path));
    const qint64 size = info.st_size;
    if (size == 0)
        return std::unexpected(MediaError{QStringLiteral("%1 is empty").arg(path), AVERROR(ENODATA)});
    qint64 position = 0;
    qint64 end = 0;
    bool header = false;
    bool fileType = false;
    bool fragmentOpen = false;
    while (position + 8 <= size) {
        std::array<unsigned char, 16> box{};
        const ssize_t got = ::pread(fd, box.data(), box.size(), position);
        if (got < 8)
            break;
        qint64 length = static_cast<qint64>(bigEndian(box.data(), 4));
        qint64 headerLength = 8;
        if (length == 1) {
            if (got < 16)
                break;
            length = static_cast<qint64>(bigEndian(box.data() + 8, 8));
            headerLength = 16;
        }
        // A box running to the end of the file (length 0) is one whose writer never came
        // back to give its length: not complete.
        if (length < headerLength || position + length > size)
            break;
        const QByteArray type(reinterpret_cast<const char*>(box.data() + 4), 4);
        if (type == "ftyp" && position == 0) {
            fileType = true;
        } else if (type == "moov") {
            header = true;
        } else if (type == "moof") {
            fragmentOpen = true;
        } else if (type == "mdat" && fragmentOpen && header) {
            fragmentOpen = false;
            end = position + length;
        }
        position += length;
    }
    // An MP4 cut before its header was complete was killed as it began: it holds nothing.
    if (!header)
        return std::unexpected(MediaError{QStringLiteral("%1 has no movie header").arg(path),
                                          fileType ? AVERROR(ENODATA) : AVERROR_INVALIDDATA});
    if (end == 0)
        return std::unexpected(MediaError{QStringLiteral("%1 holds no complete fragment").arg(path), AVERROR(ENODATA)});
    return end;
}

// Reads the first `limit` bytes of a descriptor: the demuxer sees a file that ends there.
struct LimitedReader {
    int fd = -1;
    int64_t limit = 0;
    int64_t position = 0;

    static int read(void* opaque, uint8_t* data, int size)
    {
        auto* self = static_cast<LimitedReader*>(opaque);
        const int64_t left = self->limit - self->position;
        if (left <= 0)
            return AVERROR_EOF;
        const auto wanted = static_cast<std::size_t>(std::min<int64_t>(size, left));
        for (;;) {
            const ssize_t got = ::pread(self->fd, data, wanted, self->position);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return AVERROR(errno);
            if (got == 0)
                return AVERROR_EOF;
            self->position += got;
            return static_cast<int>(got);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<LimitedReader*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return self->limit;
        int64_t target = offset;
        if (whence == SEEK_CUR)
            target += self->position;
        else if (whence == SEEK_END)
            target += self->limit;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        if (target < 0)
            return AVERROR(EINVAL);
        self->position = target;
        return target;
    }
};

} // namespace

QString hiddenPathFor(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    return QDir(info.path()).filePath(QLatin1Char('.') + info.fileName() + hiddenSuffix);
}

QString finalPathFor(const QString& hiddenPath)
{
    const QFileInfo info(hiddenPath);
    const QString name = info.fileName();
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(hiddenSuffix) || name.size() <= 1 + hiddenSuffix.size())
        return {};
    return QDir(info.path()).filePath(name.mid(1, name.size() - 1 - hiddenSuffix.size()));
}

std::expected<qint64, MediaError> completeLength(const QString& hiddenPath)
{
    const Descriptor fd = openForReading(hiddenPath);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    return completeLength(fd.get(), hiddenPath);
}

std::expected<QString, MediaError> finishInto(const QString& hiddenPath, const QString& finalPath, int firstNumber)
{
    ffmpegLog::install();
    const Descriptor fd = openForReading(hiddenPath);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    const auto length = completeLength(fd.get(), hiddenPath);
    if (!length)
        return std::unexpected(length.error());

    LimitedReader reader{fd.get(), *length, 0};
    constexpr int bufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferBytes));
    if (!buffer)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read buffer")));
    IoContextPtr io(
        avio_alloc_context(buffer, bufferBytes, 0, &reader, &LimitedReader::read, nullptr, &LimitedReader::seek));
    if (!io) {
        av_free(buffer);
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read context")));
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("input context")));
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (const int status = avformat_open_input(&raw, nullptr, av_find_input_format("mp4"), nullptr); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("reading %1").arg(hiddenPath)));
    InputFormatContextPtr input(raw);

    const QString copyPath = hiddenPath + copySuffix;
    auto output = Muxer::create(copyPath, ContainerFormat::mp4);
    if (!output)
        return std::unexpected(output.error());
    Muxer& muxer = **output;
    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        // The sample description does not tell the audio frame size; AAC's is fixed.
        if (type == AVMEDIA_TYPE_AUDIO && stream->codecpar->frame_size == 0
            && stream->codecpar->codec_id == AV_CODEC_ID_AAC)
            stream->codecpar->frame_size = 1024;
        // The fragments do not keep the last frame's length: the frame rate gives it back.
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        auto added = muxer.addStream(stream->codecpar, TimeBase{stream->time_base.num, stream->time_base.den},
                                     TimeBase{rate.num, rate.den});
        if (!added)
            return std::unexpected(added.error());
        streamMap[i] = *added;
    }
    if (auto started = muxer.start(); !started)
        return std::unexpected(started.error());

    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("packet")));
    int64_t copied = 0;
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("reading %1").arg(hiddenPath)));
        const int index = packet->stream_index;
        if (index < 0 || index >= static_cast<int>(streamMap.size()) || streamMap[index] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        packet->pos = -1;
        const AVRational base = input->streams[index]->time_base;
        const int64_t lead = av_rescale_q(timeLeadUs, AV_TIME_BASE_Q, base);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= lead;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= lead;
        if (auto written = muxer.write(streamMap[index], packet.get()); !written)
            return std::unexpected(written.error());
        av_packet_unref(packet.get());
        ++copied;
    }
    if (copied == 0)
        return std::unexpected(MediaError{QStringLiteral("%1 holds no samples").arg(hiddenPath), AVERROR_INVALIDDATA});
    if (auto finished = muxer.finish(); !finished)
        return std::unexpected(finished.error());
    // The copy takes a free name without replacing anything; its folder is synced, so the
    // movie's name is on the disk before its hidden file may go.
    auto moved = muxer.placeNew(finalPath, firstNumber);
    if (!moved)
        (void)muxer.abandon();
    return moved;
}

void syncFolderOf(const QString& path)
{
    const Descriptor folder(
        ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        (void)::fsync(folder.get());
}

LeftBehind findLeftBehind(const QString& folder)
{
    LeftBehind found;
    const QDir dir(folder);
    static const QRegularExpression copyName(QStringLiteral("^\\..+\\.part(-\\d+)?\\.copy$"));
    const QStringList names = dir.entryList({QStringLiteral(".*") + hiddenSuffix, QStringLiteral(".*") + copySuffix},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const bool movie = !finalPathFor(path).isEmpty();
        const bool copy = copyName.match(name).hasMatch();
        if (!movie && !copy)
            continue;
        const Descriptor fd = openForReading(path);
        if (!fd || isHeldElsewhere(fd.get()))
            continue;
        (movie ? found.movies : found.staleCopies) << path;
    }
    return found;
}

std::expected<QString, MediaError> recover(const QString& hiddenPath)
{
    const QString finalPath = finalPathFor(hiddenPath);
    if (finalPath.isEmpty())
        return std::unexpected(MediaError{QStringLiteral("%1 is no hidden movie").arg(hiddenPath), AVERROR(EINVAL)});
    // The lock is held through the copy, so another instance starting now leaves the file alone.
    const Descriptor fd = openForReading(hiddenPath);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(MediaError::fromErrno(errno == EWOULDBLOCK ? EBUSY : errno, hiddenPath));
    auto finished = finishInto(hiddenPath, finalPath);
    if (!finished) {
        // A recording killed before its first fragment was complete holds nothing: it goes.
        if (finished.error().code == AVERROR(ENODATA))
            (void)::unlink(QFile::encodeName(hiddenPath).constData());
        return finished;
    }
    if (::unlink(QFile::encodeName(hiddenPath).constData()) != 0 && errno != ENOENT)
        return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("removing %1").arg(hiddenPath)));
    return finished;
}

} // namespace vantrel::media::CrashSafeMovie
