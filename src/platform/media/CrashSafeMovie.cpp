#include "platform/media/CrashSafeMovie.h"

#include "platform/FilePlacement.h"
#include "platform/PlatformLog.h"
#include "platform/media/DescriptorReader.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/InputFile.h"
#include "platform/media/Muxer.h"
#include "platform/posix/FileDescriptor.h"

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
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::media::CrashSafeMovie {

namespace {

const QString hiddenSuffix = QStringLiteral(".part");
const QString copySuffix = QStringLiteral(".copy");

FileDescriptor openForReading(const QString& path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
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

// A box type as a number: its four letters, big-endian, as the file holds them.
constexpr uint32_t fourcc(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 24
           | static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(name[3]));
}

// The most boxes one walk passes over without using them before it takes the file for no
// recording. No walk of a recording passes over more as the recording grows longer: at the top
// the fragments' boxes are used, and each fragment's walks start afresh. A fragment counts as
// used only when it can be one of the writer's (ownFragment()), so a file of empty or hollow
// fragments ends here too, before the demuxer reads every one of them. In a recording of any
// length one walk passes over at most two at the top (the file type and the header, where
// only the fragments are looked for), a handful in the header (the movie header, the tracks or
// the fragment defaults, user data), none in a track or its media before what it uses, the
// fragment header in a fragment, and none in a track's fragment (its header and start time
// come first). So a recording stays some hundred times below this, while a file of tiny boxes
// ends after 8 KiB of them.
constexpr int unusedBoxesAllowed = 1024;
// The most tracks a recording's header has: a picture and a sound track, and room to spare.
constexpr int tracksAllowed = 16;

// The file as every walk of its boxes reads it: in blocks, one read a block rather than one a
// box, with the stop of the work the walks are part of.
class BlockReader {
public:
    BlockReader(int fd, std::stop_token stop) : fd_(fd), stop_(std::move(stop)), block_(blockBytes) {}

    // The `count` bytes at `at` (at most a block), or nullptr when the file holds fewer there
    // or cannot be read. Valid until the next call.
    const unsigned char* bytesAt(qint64 at, qint64 count)
    {
        if (count <= 0 || count > blockBytes || at < 0)
            return nullptr;
        if (at >= blockStart_ && count <= blockStart_ + blockLength_ - at)
            return block_.data() + (at - blockStart_);
        ssize_t got = 0;
        do {
            got = ::pread(fd_, block_.data(), block_.size(), at);
        } while (got < 0 && errno == EINTR);
        blockStart_ = at;
        blockLength_ = std::max<qint64>(got, 0);
        return count <= blockLength_ ? block_.data() : nullptr;
    }

    // The big-endian number of `bytes` (at most 8) at `at`.
    std::optional<uint64_t> numberAt(qint64 at, int bytes)
    {
        const unsigned char* value = bytesAt(at, bytes);
        if (!value)
            return std::nullopt;
        return bigEndian(value, bytes);
    }

    bool stopRequested() const { return stop_.stop_requested(); }

private:
    static constexpr qint64 blockBytes = qint64{1} << 16;
    int fd_;
    std::stop_token stop_;
    std::vector<unsigned char> block_;
    qint64 blockStart_ = 0;
    qint64 blockLength_ = 0;
};

// One box of the file: its type, where it starts, where its contents start and where it ends.
struct BoxAt {
    uint32_t type = 0;
    qint64 start = 0;
    qint64 body = 0;
    qint64 end = 0;
};

// The boxes directly inside [from, to) of the types the walk uses, in order, one at a time,
// none kept. Ends at the first box that does not fit, at a stop, and after it passed over more
// than unusedBoxesAllowed boxes of other types.
class BoxWalk {
public:
    // `used` outlives the walk (a constant).
    template <std::size_t N>
    BoxWalk(BlockReader& reader, qint64 from, qint64 to, const std::array<uint32_t, N>& used)
        : reader_(reader), position_(from), to_(to), used_(used)
    {
    }
    template <std::size_t N> BoxWalk(BlockReader&, qint64, qint64, const std::array<uint32_t, N>&&) = delete;

    // The next box of a type the walk uses; nothing once it has ended.
    std::optional<BoxAt> next()
    {
        while (ending_ == Ending::none) {
            if (reader_.stopRequested()) {
                ending_ = Ending::stopped;
                break;
            }
            if (position_ + 8 > to_) {
                ending_ = Ending::end;
                break;
            }
            const qint64 headLength = std::min<qint64>(16, to_ - position_);
            const unsigned char* head = reader_.bytesAt(position_, headLength);
            if (!head) {
                ending_ = Ending::end;
                break;
            }
            qint64 length = static_cast<qint64>(bigEndian(head, 4));
            qint64 headerLength = 8;
            if (length == 1 && headLength == 16) {
                length = static_cast<qint64>(bigEndian(head + 8, 8));
                headerLength = 16;
            }
            // Against the room left, not as a sum: a 64-bit size may be near the largest number.
            if (length < headerLength || length > to_ - position_) {
                ending_ = Ending::end;
                break;
            }
            const BoxAt box{static_cast<uint32_t>(bigEndian(head + 4, 4)), position_, position_ + headerLength,
                            position_ + length};
            position_ += length;
            if (std::ranges::find(used_, box.type) != used_.end())
                return box;
            passOver();
        }
        return std::nullopt;
    }

    // Counts the box it gave last as passed over: of a type the walk uses, but not one of a
    // recording. The walk ends once it passed over too many.
    void passOver()
    {
        if (++unused_ > unusedBoxesAllowed && ending_ == Ending::none)
            ending_ = Ending::tooManyUnused;
    }

    // Why the walk ended when that was not at the end of its boxes: a stop, or boxes of no use
    // to a recording, with the codes that say so (wasStopped(), isNotARecording()).
    std::optional<MediaError> failure(const QString& path) const
    {
        if (ending_ == Ending::stopped)
            return MediaError{QStringLiteral("the recovery of %1 was stopped").arg(path), AVERROR(ECANCELED)};
        if (ending_ == Ending::tooManyUnused)
            return MediaError{QStringLiteral("%1 holds more boxes than a recording does: not a recording").arg(path),
                              notARecordingCode};
        return std::nullopt;
    }

private:
    enum class Ending { none, end, stopped, tooManyUnused };

    BlockReader& reader_;
    qint64 position_;
    qint64 to_;
    std::span<const uint32_t> used_;
    int unused_ = 0;
    Ending ending_ = Ending::none;
};

// The first child of each of `types` inside `parent` (nothing for a type it lacks), by one
// walk that uses those types only and ends once each was found.
template <std::size_t N>
std::expected<std::array<std::optional<BoxAt>, N>, MediaError> childrenOf(BlockReader& reader, const BoxAt& parent,
                                                                          const std::array<uint32_t, N>& types,
                                                                          const QString& path)
{
    std::array<std::optional<BoxAt>, N> found;
    BoxWalk walk(reader, parent.body, parent.end, types);
    std::size_t left = N;
    while (left > 0) {
        const std::optional<BoxAt> box = walk.next();
        if (!box)
            break;
        const auto at = static_cast<std::size_t>(std::ranges::find(types, box->type) - types.begin());
        if (!found[at]) {
            found[at] = box;
            --left;
        }
    }
    if (left > 0)
        if (auto failed = walk.failure(path))
            return std::unexpected(std::move(*failed));
    return found;
}

// Whether the file type box (at the start, `length` bytes) lists the fragmented form among
// its brands, as every movie of the crash-safe writer does.
bool fileTypeIsFragmented(BlockReader& reader, qint64 length)
{
    if (length < 16 || length > 4096)
        return false;
    const unsigned char* box = reader.bytesAt(0, length);
    if (!box)
        return false;
    // Major brand at 8, minor version at 12, compatible brands from 16 on.
    for (qint64 at = 8; at + 4 <= length; at += (at == 8 ? 8 : 4)) {
        const auto brand = static_cast<uint32_t>(bigEndian(box + at, 4));
        if (brand == fourcc("iso5") || brand == fourcc("iso6"))
            return true;
    }
    return false;
}

// The boxes each walk uses: at the top (the fragments' samples are used as their ends), the
// header alone, the fragments alone; in the header, the fragment defaults or the tracks; in a
// track, in its media, in a fragment and in a track's fragment.
constexpr std::array topBoxes{fourcc("ftyp"), fourcc("moov"), fourcc("moof"), fourcc("mdat")};
constexpr std::array headerBoxes{fourcc("moov")};
constexpr std::array fragmentBoxes{fourcc("moof"), fourcc("mdat")};
constexpr std::array defaultsBoxes{fourcc("mvex")};
constexpr std::array movieBoxes{fourcc("trak")};
constexpr std::array trackBoxes{fourcc("tkhd"), fourcc("mdia")};
constexpr std::array mediaBoxes{fourcc("mdhd")};
constexpr std::array fragmentTrackBoxes{fourcc("traf")};
constexpr std::array trackFragmentBoxes{fourcc("tfhd"), fourcc("tfdt")};
constexpr std::array fragmentHeaderBoxes{fourcc("mfhd"), fourcc("traf")};
constexpr std::array trackRunBoxes{fourcc("tfhd"), fourcc("trun")};

// Whether `moof` can be a fragment of the crash-safe writer. The muxer writes a fragment only
// when it has samples: its "moof" holds the fragment's header ("mfhd") and a track's fragment
// ("traf") for each track with samples in it, each with its header ("tfhd") and a run of one
// sample or more ("trun"), and the "mdat" of those samples follows. A fragment without a
// sample is passed over: a file of them is not taken to the demuxer, which would read every one.
std::expected<bool, MediaError> ownFragment(BlockReader& reader, const BoxAt& moof, const QString& path)
{
    // The header's full box (version, flags, number) and the smallest track fragment.
    if (moof.end - moof.body < 16 + 8)
        return false;
    const auto children = childrenOf(reader, moof, fragmentHeaderBoxes, path);
    if (!children)
        return std::unexpected(children.error());
    const auto& [mfhd, traf] = *children;
    if (!mfhd || !traf || mfhd->end - mfhd->body < 8)
        return false;
    const auto inTrack = childrenOf(reader, *traf, trackRunBoxes, path);
    if (!inTrack)
        return std::unexpected(inTrack.error());
    const auto& [tfhd, trun] = *inTrack;
    // The run's full box: version and flags, then its number of samples.
    if (!tfhd || !trun || trun->end - trun->body < 8)
        return false;
    const std::optional<uint64_t> samples = reader.numberAt(trun->body + 4, 4);
    return samples && *samples > 0;
}

std::expected<qint64, MediaError> completeLength(int fd, const QString& path, std::stop_token stop)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(MediaError::fromErrno(errno, path));
    const qint64 size = info.st_size;
    if (size == 0)
        return std::unexpected(MediaError{QStringLiteral("%1 is empty").arg(path), AVERROR(ENODATA)});
    BlockReader reader(fd, std::move(stop));
    qint64 end = 0;
    bool header = false;
    bool fileType = false;
    bool fragmented = false; // the file type names the fragmented form, or the header extends into fragments
    bool fragmentOpen = false;
    // The boxes stop at the first one cut short: a box running to the end of the file (length
    // 0) is one whose writer never came back to give its length, not complete.
    BoxWalk walk(reader, 0, size, topBoxes);
    while (const std::optional<BoxAt> box = walk.next()) {
        if (box->type == fourcc("ftyp") && box->start == 0) {
            fileType = true;
            fragmented = fileTypeIsFragmented(reader, box->end);
        } else if (box->type == fourcc("moov")) {
            header = true;
            // Only a movie written in fragments has their defaults ("mvex") in its header.
            const auto defaults = childrenOf(reader, *box, defaultsBoxes, path);
            if (!defaults)
                return std::unexpected(defaults.error());
            fragmented = (*defaults)[0].has_value();
            if (!fragmented)
                break;
        } else if (box->type == fourcc("mdat") && !header) {
            // Samples before any header: a plain movie being written (an export), not ours.
            break;
        } else if (box->type == fourcc("moof")) {
            // A fragment before the header, or one the writer cannot have made, is of no use.
            const auto own = header ? ownFragment(reader, *box, path) : false;
            if (!own)
                return std::unexpected(own.error());
            fragmentOpen = *own;
            if (!fragmentOpen)
                walk.passOver();
        } else if (box->type == fourcc("mdat")) {
            // Samples are used only as those of the fragment right before them, which has some.
            if (fragmentOpen && box->end > box->body)
                end = box->end;
            else
                walk.passOver();
            fragmentOpen = false;
        }
    }
    if (auto failed = walk.failure(path))
        return std::unexpected(std::move(*failed));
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
    const FileDescriptor fd = openForReading(hiddenPath);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    return completeLength(fd.get(), hiddenPath, {});
}

std::expected<QString, MediaError> finishInto(const QString& hiddenPath, const QString& finalPath, int firstNumber,
                                              std::stop_token stop)
{
    ffmpegLog::install();
    const FileDescriptor fd = openForReading(hiddenPath);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    const auto length = completeLength(fd.get(), hiddenPath, stop);
    if (!length)
        return std::unexpected(length.error());
    const auto stopped = [&hiddenPath] {
        return std::unexpected(
            MediaError{QStringLiteral("the copy of %1 was stopped").arg(hiddenPath), AVERROR(ECANCELED)});
    };

    // The reader ends the demuxer's reads at a stop, so a header of very many fragments does
    // not hold it either.
    DescriptorReader reader{fd.get(), *length, 0, stop};
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
    if (!buffer)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read buffer")));
    IoContextPtr io(avio_alloc_context(buffer, ioBufferBytes, 0, &reader, &DescriptorReader::read, nullptr,
                                       &DescriptorReader::seek));
    if (!io) {
        av_free(buffer);
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("read context")));
    }
    InputFormatContextPtr input;
    if (const int status = openIsoMediaInput(io.get(), nullptr, AVIOInterruptCB{}, input); status < 0) {
        if (stop.stop_requested())
            return stopped();
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("reading %1").arg(hiddenPath)));
    }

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
            return stopped();
        }
        const int status = av_read_frame(input.get(), packet.get());
        // After a stop the reads fail, which the demuxer may take for the end of the file: the
        // copy is left unfinished above, never finished short.
        if (stop.stop_requested()) {
            av_packet_unref(packet.get());
            continue;
        }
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

// Each track's time scale (ticks a second), by its number.
using TimeScales = std::map<uint32_t, uint64_t>;

auto invalid(const QString& path, const char* what)
{
    return std::unexpected(
        MediaError{QStringLiteral("%1: %2").arg(path, QString::fromLatin1(what)), AVERROR_INVALIDDATA});
}

// The time scale of each track of the header (the first "moov" of the first `length` bytes).
std::expected<TimeScales, MediaError> timeScalesOf(BlockReader& reader, qint64 length, const QString& path)
{
    const auto header = childrenOf(reader, BoxAt{0, 0, 0, length}, headerBoxes, path);
    if (!header)
        return std::unexpected(header.error());
    const std::optional<BoxAt>& moov = (*header)[0];
    if (!moov)
        return invalid(path, "no movie header");
    TimeScales timeScales;
    int tracks = 0;
    BoxWalk walk(reader, moov->body, moov->end, movieBoxes);
    while (const std::optional<BoxAt> trak = walk.next()) {
        if (++tracks > tracksAllowed)
            return std::unexpected(MediaError{
                QStringLiteral("%1 has more tracks than a recording: not a recording").arg(path), notARecordingCode});
        const auto inTrack = childrenOf(reader, *trak, trackBoxes, path);
        if (!inTrack)
            return std::unexpected(inTrack.error());
        const auto& [tkhd, mdia] = *inTrack;
        if (!tkhd || !mdia)
            return invalid(path, "a track without its header");
        const auto inMedia = childrenOf(reader, *mdia, mediaBoxes, path);
        if (!inMedia)
            return std::unexpected(inMedia.error());
        const std::optional<BoxAt>& mdhd = (*inMedia)[0];
        // A full box's version byte, then fields whose width it gives.
        const auto trackVersion = reader.numberAt(tkhd->body, 1);
        const auto mediaVersion = mdhd ? reader.numberAt(mdhd->body, 1) : std::nullopt;
        if (!trackVersion || !mediaVersion)
            return invalid(path, "a track without its header");
        const auto id = reader.numberAt(tkhd->body + (*trackVersion == 1 ? 20 : 12), 4);
        const auto scale = reader.numberAt(mdhd->body + (*mediaVersion == 1 ? 20 : 12), 4);
        if (!id || !scale || *scale == 0)
            return invalid(path, "a track without its time scale");
        timeScales[static_cast<uint32_t>(*id)] = *scale;
    }
    if (auto failed = walk.failure(path))
        return std::unexpected(std::move(*failed));
    return timeScales;
}

// One fragment's start time ("tfdt"): where it is written, how wide, its track and the time.
struct Start {
    qint64 at;
    int bytes;
    uint32_t track;
    uint64_t time;
};

// Calls `each(start)` for the start time of every track's fragment in the first `length`
// bytes, in the order of the file; fails at the first that has none or names no track.
template <class Each>
std::expected<void, MediaError> forEachStart(BlockReader& reader, qint64 length, const TimeScales& timeScales,
                                             const QString& path, Each&& each)
{
    BoxWalk fragments(reader, 0, length, fragmentBoxes);
    while (const std::optional<BoxAt> moof = fragments.next()) {
        if (moof->type != fourcc("moof"))
            continue;
        BoxWalk tracks(reader, moof->body, moof->end, fragmentTrackBoxes);
        while (const std::optional<BoxAt> traf = tracks.next()) {
            const auto inFragment = childrenOf(reader, *traf, trackFragmentBoxes, path);
            if (!inFragment)
                return std::unexpected(inFragment.error());
            const auto& [tfhd, tfdt] = *inFragment;
            if (!tfhd || !tfdt)
                return invalid(path, "a fragment without its start time");
            const auto id = reader.numberAt(tfhd->body + 4, 4);
            const auto version = reader.numberAt(tfdt->body, 1);
            if (!id || !version || !timeScales.contains(static_cast<uint32_t>(*id)))
                return invalid(path, "a fragment of no track");
            const int bytes = *version == 1 ? 8 : 4;
            const auto time = reader.numberAt(tfdt->body + 4, bytes);
            if (!time)
                return invalid(path, "a fragment without its start time");
            if (auto done = each(Start{tfdt->body + 4, bytes, static_cast<uint32_t>(*id), *time}); !done)
                return done;
        }
        if (auto failed = tracks.failure(path))
            return std::unexpected(std::move(*failed));
    }
    if (auto failed = fragments.failure(path))
        return std::unexpected(std::move(*failed));
    return {};
}

// The time lead to take off the fragments' start times ("tfdt") of the first `length` bytes:
// each track's fragments are moved back by the same time, so that the earliest sample of the
// movie starts at zero (never before: a fragment cannot). The time lead, or less when a track
// starts earlier (its first sample before the movie's start), in whole microseconds common to
// every track. Reads only, and keeps nothing of the fragments.
std::expected<int64_t, MediaError> leadToTakeOff(BlockReader& reader, qint64 length, const TimeScales& timeScales,
                                                 const QString& path)
{
    int64_t leadUs = timeLeadUs;
    auto walked = forEachStart(reader, length, timeScales, path, [&](const Start& start) {
        const uint64_t scale = timeScales.at(start.track);
        // A start a whole second or more in leaves the lead as it is; below a second, the
        // product fits (the scale is a 32-bit number), as it would not for any time in the file.
        static_assert(timeLeadUs <= 1'000'000);
        if (start.time < scale)
            leadUs = std::min<int64_t>(leadUs, static_cast<int64_t>(start.time * 1'000'000 / scale));
        return std::expected<void, MediaError>{};
    });
    if (!walked)
        return std::unexpected(walked.error());
    return leadUs;
}

// Writes the start times less `leadUs` into `movie` (the file read, or a copy of it), first
// fragment first: a write cut short leaves the first fragments moved and the rest as they
// were, times that only ever go forward.
std::expected<void, MediaError> writeStarts(BlockReader& reader, qint64 length, const TimeScales& timeScales,
                                            int64_t leadUs, int movie, const QString& path)
{
    return forEachStart(reader, length, timeScales, path, [&](const Start& start) -> std::expected<void, MediaError> {
        const uint64_t lead = static_cast<uint64_t>(leadUs) * timeScales.at(start.track) / 1'000'000;
        uint64_t time = start.time - std::min(lead, start.time);
        std::array<unsigned char, 8> value{};
        for (int i = start.bytes - 1; i >= 0; --i, time >>= 8)
            value[static_cast<std::size_t>(i)] = static_cast<unsigned char>(time & 0xff);
        if (::pwrite(movie, value.data(), static_cast<std::size_t>(start.bytes), start.at) != start.bytes)
            return std::unexpected(MediaError::fromErrno(errno, QStringLiteral("rewriting %1").arg(path)));
        return {};
    });
}

} // namespace

std::expected<QString, MediaError> finishInPlace(const QString& hiddenPath, const QString& finalPath, int firstNumber,
                                                 std::stop_token stop)
{
    const FileDescriptor fd(::open(QFile::encodeName(hiddenPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected(MediaError::fromErrno(errno, hiddenPath));
    const auto length = completeLength(fd.get(), hiddenPath, stop);
    if (!length)
        return std::unexpected(length.error());
    BlockReader reader(fd.get(), std::move(stop));
    const auto timeScales = timeScalesOf(reader, *length, hiddenPath);
    if (!timeScales)
        return std::unexpected(timeScales.error());
    const auto leadUs = leadToTakeOff(reader, *length, *timeScales, hiddenPath);
    if (!leadUs)
        return std::unexpected(leadUs.error());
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
    if (*leadUs <= 0)
        return *moved;
    // Where neither a link nor a rename was possible, the name holds a copy: the times are
    // written into that.
    FileDescriptor copy;
    int movie = fd.get();
    if (!FilePlacement::nameIsOurs(fd.get(), *moved)) {
        copy = FileDescriptor(::open(QFile::encodeName(*moved).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        movie = copy.get();
    }
    // The times are read again from the file as it was checked above; a stop no longer ends
    // the work, which has only these writes left.
    BlockReader again(fd.get(), {});
    std::expected<void, MediaError> retimed;
    if (movie < 0)
        retimed = std::unexpected(MediaError::fromErrno(errno, QStringLiteral("opening %1").arg(*moved)));
    else
        retimed = writeStarts(again, *length, *timeScales, *leadUs, movie, *moved);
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
    auto copied = finishInto(hiddenPath, finalPath, firstNumber, stop);
    if (copied)
        return Finished{*copied, false};
    if (!isNoRoom(copied.error()) && copied.error().code != AVERROR(ENOMEM))
        return std::unexpected(copied.error());
    // No room for a copy beside it (a full disk), or no memory for the copy's index: the
    // hidden file itself becomes the movie.
    auto moved = finishInPlace(hiddenPath, finalPath, firstNumber, std::move(stop));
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
        const FileDescriptor fd = openForReading(path);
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
    const FileDescriptor fd = openForReading(hiddenPath);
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
