#include "platform/media/CrashSafeMovie.h"

#include "platform/FilePlacement.h"
#include "platform/PlatformLog.h"
#include "platform/media/DescriptorReader.h"
#include "platform/media/ExclusiveFile.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/InputFile.h"
#include "platform/media/Muxer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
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

constexpr int notARecordingCode = AVERROR(EMEDIUMTYPE);

// One box of the file: where it starts, where its contents start and where it ends.
struct BoxAt {
    QByteArray type;
    qint64 start = 0;
    qint64 body = 0;
    qint64 end = 0;
};

// The boxes directly inside [from, to), in order; stops at the first that does not fit.
std::vector<BoxAt> boxesIn(int fd, qint64 from, qint64 to)
{
    std::vector<BoxAt> boxes;
    qint64 position = from;
    while (position + 8 <= to) {
        std::array<unsigned char, 16> head{};
        const ssize_t got = ::pread(fd, head.data(), head.size(), position);
        if (got < 8)
            break;
        qint64 length = static_cast<qint64>(bigEndian(head.data(), 4));
        qint64 headerLength = 8;
        if (length == 1 && got == 16) {
            length = static_cast<qint64>(bigEndian(head.data() + 8, 8));
            headerLength = 16;
        }
        // Against the room left, not as a sum: a 64-bit size may be near the largest number.
        if (length < headerLength || length > to - position)
            break;
        boxes.push_back(BoxAt{QByteArray(reinterpret_cast<const char*>(head.data() + 4), 4), position,
                              position + headerLength, position + length});
        position += length;
    }
    return boxes;
}

const BoxAt* childOf(const std::vector<BoxAt>& boxes, const char* type)
{
    const auto found = std::find_if(boxes.begin(), boxes.end(), [type](const BoxAt& box) { return box.type == type; });
    return found == boxes.end() ? nullptr : &*found;
}

// Whether the file type box (at the start, `length` bytes) lists the fragmented form among
// its brands, as every movie of the crash-safe writer does.
bool fileTypeIsFragmented(int fd, qint64 length)
{
    if (length < 16 || length > 4096)
        return false;
    QByteArray box(static_cast<qsizetype>(length), '\0');
    if (::pread(fd, box.data(), static_cast<std::size_t>(length), 0) != length)
        return false;
    // Major brand at 8, minor version at 12, compatible brands from 16 on.
    for (qsizetype at = 8; at + 4 <= box.size(); at += (at == 8 ? 8 : 4)) {
        const QByteArray brand = box.mid(at, 4);
        if (brand == "iso5" || brand == "iso6")
            return true;
    }
    return false;
}

std::expected<qint64, MediaError> completeLength(int fd, const QString& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(MediaError::fromErrno(errno, path));
    const qint64 size = info.st_size;
    if (size == 0)
        return std::unexpected(MediaError{QStringLiteral("%1 is empty").arg(path), AVERROR(ENODATA)});
    qint64 end = 0;
    bool header = false;
    bool fileType = false;
    bool fragmented = false; // the file type names the fragmented form, or the header extends into fragments
    bool fragmentOpen = false;
    // The boxes stop at the first one cut short: a box running to the end of the file (length
    // 0) is one whose writer never came back to give its length, not complete.
    for (const BoxAt& box : boxesIn(fd, 0, size)) {
        if (box.type == "ftyp" && box.start == 0) {
            fileType = true;
            fragmented = fileTypeIsFragmented(fd, box.end);
        } else if (box.type == "moov") {
            header = true;
            // Only a movie written in fragments has their defaults ("mvex") in its header.
            fragmented = childOf(boxesIn(fd, box.body, box.end), "mvex") != nullptr;
            if (!fragmented)
                break;
        } else if (box.type == "mdat" && !header) {
            // Samples before any header: a plain movie being written (an export), not ours.
            break;
        } else if (box.type == "moof") {
            fragmentOpen = true;
        } else if (box.type == "mdat" && fragmentOpen && header) {
            fragmentOpen = false;
            end = box.end;
        }
    }
    // A plain movie (another writer's, such as an export finishing under a hidden name) is
    // never taken for a recording, whatever its state.
    if (fileType && !fragmented)
        return std::unexpected(
            MediaError{QStringLiteral("%1 is a plain movie, not a recording").arg(path), notARecordingCode});
    // An MP4 cut before its header was complete was killed as it began: it holds nothing.
    if (!header)
        return std::unexpected(MediaError{QStringLiteral("%1 has no movie header").arg(path),
                                          fileType ? AVERROR(ENODATA) : AVERROR_INVALIDDATA});
    if (end == 0)
        return std::unexpected(MediaError{QStringLiteral("%1 holds no complete fragment").arg(path), AVERROR(ENODATA)});
    return end;
}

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

std::expected<QString, MediaError> finishInto(const QString& hiddenPath, const QString& finalPath, int firstNumber,
                                              std::stop_token stop)
{
    ffmpegLog::install();
    const Descriptor fd = openForReading(hiddenPath);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    const auto length = completeLength(fd.get(), hiddenPath);
    if (!length)
        return std::unexpected(length.error());

    DescriptorReader reader{fd.get(), *length, 0};
    constexpr int bufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferBytes));
    if (!buffer)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read buffer")));
    IoContextPtr io(
        avio_alloc_context(buffer, bufferBytes, 0, &reader, &DescriptorReader::read, nullptr, &DescriptorReader::seek));
    if (!io) {
        av_free(buffer);
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read context")));
    }
    InputFormatContextPtr input;
    if (const int status = openIsoMediaInput(io.get(), nullptr, AVIOInterruptCB{}, input); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("reading %1").arg(hiddenPath)));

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
        if (stop.stop_requested()) {
            // A quit does not wait for the rest of a long copy: what was copied stays closed
            // under its hidden name, and the next search removes it as a stale copy.
            muxer.leaveUnfinished();
            return std::unexpected(
                MediaError{QStringLiteral("the copy of %1 was stopped").arg(hiddenPath), AVERROR(ECANCELED)});
        }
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

bool isNotARecording(const MediaError& error)
{
    return error.code == notARecordingCode;
}

bool holdsNothing(const MediaError& error)
{
    return error.code == AVERROR(ENODATA);
}

bool isNoRoom(const MediaError& error)
{
    return error.code == AVERROR(ENOSPC) || error.code == AVERROR(EDQUOT) || error.code == AVERROR(EFBIG);
}

namespace {

// A full box's version byte and the big-endian number of `bytes` at `offset` into its body.
std::optional<uint64_t> numberAt(int fd, qint64 at, int bytes)
{
    std::array<unsigned char, 8> value{};
    if (::pread(fd, value.data(), static_cast<std::size_t>(bytes), at) != bytes)
        return std::nullopt;
    return bigEndian(value.data(), bytes);
}

// One fragment start time to write: where, how wide, the new time.
struct StartTime {
    qint64 at;
    int bytes;
    uint64_t time;
};

// The fragments' start times ("tfdt") of the first `length` bytes with the crash-safe time
// lead taken off: each track's fragments are moved back by the same time, so that the earliest
// sample of the movie starts at zero (never before: a fragment cannot). Reads only; in the
// order of the fragments in the file.
std::expected<std::vector<StartTime>, MediaError> startsWithoutTheLead(int fd, qint64 length, const QString& path)
{
    const auto invalid = [&path](const char* what) {
        return std::unexpected(
            MediaError{QStringLiteral("%1: %2").arg(path, QString::fromLatin1(what)), AVERROR_INVALIDDATA});
    };
    const std::vector<BoxAt> top = boxesIn(fd, 0, length);
    const BoxAt* moov = childOf(top, "moov");
    if (!moov)
        return invalid("no movie header");
    // Each track's time scale, by its number.
    std::map<uint32_t, uint64_t> timeScales;
    for (const BoxAt& trak : boxesIn(fd, moov->body, moov->end)) {
        if (trak.type != "trak")
            continue;
        const std::vector<BoxAt> inTrack = boxesIn(fd, trak.body, trak.end);
        const BoxAt* tkhd = childOf(inTrack, "tkhd");
        const BoxAt* mdia = childOf(inTrack, "mdia");
        if (!tkhd || !mdia)
            return invalid("a track without its header");
        const std::vector<BoxAt> inMedia = boxesIn(fd, mdia->body, mdia->end);
        const BoxAt* mdhd = childOf(inMedia, "mdhd");
        const auto trackVersion = numberAt(fd, tkhd->body, 1);
        const auto mediaVersion = mdhd ? numberAt(fd, mdhd->body, 1) : std::nullopt;
        if (!trackVersion || !mediaVersion)
            return invalid("a track without its header");
        const auto id = numberAt(fd, tkhd->body + (*trackVersion == 1 ? 20 : 12), 4);
        const auto scale = numberAt(fd, mdhd->body + (*mediaVersion == 1 ? 20 : 12), 4);
        if (!id || !scale || *scale == 0)
            return invalid("a track without its time scale");
        timeScales[static_cast<uint32_t>(*id)] = *scale;
    }
    // Every fragment start: where its time is written, how wide, which track.
    struct Start {
        qint64 at;
        int bytes;
        uint32_t track;
        uint64_t time;
    };
    std::vector<Start> starts;
    for (const BoxAt& moof : top) {
        if (moof.type != "moof")
            continue;
        for (const BoxAt& traf : boxesIn(fd, moof.body, moof.end)) {
            if (traf.type != "traf")
                continue;
            const std::vector<BoxAt> inFragment = boxesIn(fd, traf.body, traf.end);
            const BoxAt* tfhd = childOf(inFragment, "tfhd");
            const BoxAt* tfdt = childOf(inFragment, "tfdt");
            if (!tfhd || !tfdt)
                return invalid("a fragment without its start time");
            const auto id = numberAt(fd, tfhd->body + 4, 4);
            const auto version = numberAt(fd, tfdt->body, 1);
            if (!id || !version || !timeScales.contains(static_cast<uint32_t>(*id)))
                return invalid("a fragment of no track");
            const int bytes = *version == 1 ? 8 : 4;
            const auto time = numberAt(fd, tfdt->body + 4, bytes);
            if (!time)
                return invalid("a fragment without its start time");
            starts.push_back(Start{tfdt->body + 4, bytes, static_cast<uint32_t>(*id), *time});
        }
    }
    // The lead to take off: the time lead, or less when a track starts earlier (its first
    // sample before the movie's start), in whole microseconds common to every track.
    int64_t leadUs = timeLeadUs;
    for (const Start& start : starts) {
        const uint64_t scale = timeScales[start.track];
        // A start a whole second or more in leaves the lead as it is; below a second, the
        // product fits (the scale is a 32-bit number), as it would not for any time in the file.
        static_assert(timeLeadUs <= 1'000'000);
        if (start.time < scale)
            leadUs = std::min<int64_t>(leadUs, static_cast<int64_t>(start.time * 1'000'000 / scale));
    }
    std::vector<StartTime> moved;
    if (leadUs <= 0)
        return moved;
    for (const Start& start : starts) {
        const uint64_t scale = timeScales[start.track];
        const uint64_t lead = static_cast<uint64_t>(leadUs) * scale / 1'000'000;
        moved.push_back(StartTime{start.at, start.bytes, start.time - std::min(lead, start.time)});
    }
    return moved;
}

// Writes the start times in place, first fragment first: a write cut short leaves the first
// fragments moved and the rest as they were, times that only ever go forward.
std::expected<void, MediaError> writeStarts(int fd, const std::vector<StartTime>& starts, const QString& path)
{
    for (const StartTime& start : starts) {
        uint64_t time = start.time;
        std::array<unsigned char, 8> value{};
        for (int i = start.bytes - 1; i >= 0; --i, time >>= 8)
            value[static_cast<std::size_t>(i)] = static_cast<unsigned char>(time & 0xff);
        if (::pwrite(fd, value.data(), static_cast<std::size_t>(start.bytes), start.at) != start.bytes)
            return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("rewriting %1").arg(path)));
    }
    return {};
}

} // namespace

std::expected<QString, MediaError> finishInPlace(const QString& hiddenPath, const QString& finalPath, int firstNumber)
{
    const Descriptor fd(::open(QFile::encodeName(hiddenPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    const auto length = completeLength(fd.get(), hiddenPath);
    if (!length)
        return std::unexpected(length.error());
    const auto starts = startsWithoutTheLead(fd.get(), *length, hiddenPath);
    if (!starts)
        return std::unexpected(starts.error());
    // Only the unfinished fragment at the end goes: what is left reads as a whole movie, and
    // recovery finds the same fragments again.
    if (::ftruncate(fd.get(), *length) != 0)
        return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("truncating %1").arg(hiddenPath)));
    // The name comes first and the times after: a hidden file always holds the times as they
    // were written, so whoever finishes it (this call, or recovery after a failure here or a
    // crash) takes the lead off exactly once. Interrupted after the name, the movie is whole
    // and playable, only starting late.
    auto moved = FilePlacement::placeNew(fd.get(), hiddenPath, finalPath, firstNumber);
    if (!moved)
        return std::unexpected(MediaError::fromErrno(moved.error().code, moved.error().path));
    // Where neither a link nor a rename was possible, the name holds a copy: the times are
    // written into that.
    std::optional<Descriptor> copy;
    int movie = fd.get();
    if (!FilePlacement::nameIsOurs(fd.get(), *moved)) {
        copy.emplace(::open(QFile::encodeName(*moved).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        movie = copy->get();
    }
    std::expected<void, MediaError> retimed;
    if (movie < 0)
        retimed = std::unexpected(MediaError::fromErrno(errno, QStringLiteral("opening %1").arg(*moved)));
    else
        retimed = writeStarts(movie, *starts, *moved);
    if (retimed && ::fdatasync(movie) != 0 && errno != EINVAL)
        retimed = std::unexpected(MediaError::fromErrno(errno, QStringLiteral("syncing %1").arg(*moved)));
    // The movie is under its name either way; it only starts late.
    if (!retimed)
        qCWarning(lcMedia).noquote()
            << QStringLiteral("%1 keeps its time lead: %2").arg(*moved, retimed.error().message);
    return *moved;
}

std::expected<Finished, MediaError> finish(const QString& hiddenPath, const QString& finalPath, int firstNumber,
                                           std::stop_token stop)
{
    auto copied = finishInto(hiddenPath, finalPath, firstNumber, std::move(stop));
    if (copied)
        return Finished{*copied, false};
    if (!isNoRoom(copied.error()))
        return std::unexpected(copied.error());
    // No room for a copy beside it (a full disk): the hidden file itself becomes the movie.
    auto moved = finishInPlace(hiddenPath, finalPath, firstNumber);
    if (!moved) {
        MediaError error = copied.error();
        error.message += QStringLiteral("; %1").arg(moved.error().message);
        return std::unexpected(error);
    }
    return Finished{*moved, true};
}

LeftBehind findLeftBehind(const QString& folder)
{
    LeftBehind found;
    const QDir dir(folder);
    static const QRegularExpression copyName(QStringLiteral("^\\..+\\.mp4\\.part(-\\d+)?\\.copy$"));
    const QStringList names = dir.entryList({QStringLiteral(".*") + hiddenSuffix, QStringLiteral(".*") + copySuffix},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // The recorder writes MP4 only: another hidden file (an export's GIF or MOV) is not ours.
        const bool movie = finalPathFor(path).endsWith(QStringLiteral(".mp4"));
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

bool wasStopped(const MediaError& error)
{
    return error.code == AVERROR(ECANCELED);
}

std::expected<QString, MediaError> recover(const QString& hiddenPath, std::stop_token stop)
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
    auto finished = finish(hiddenPath, finalPath, 1, std::move(stop));
    if (!finished) {
        // A recording killed before its first fragment was complete holds nothing: it goes.
        // A plain movie under such a name is someone else's and stays.
        if (finished.error().code == AVERROR(ENODATA))
            (void)::unlink(QFile::encodeName(hiddenPath).constData());
        return std::unexpected(finished.error());
    }
    if (!finished->inPlace && ::unlink(QFile::encodeName(hiddenPath).constData()) != 0 && errno != ENOENT)
        return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("removing %1").arg(hiddenPath)));
    return finished->path;
}

} // namespace vantrel::media::CrashSafeMovie
