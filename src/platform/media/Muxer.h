#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTypes.h"

#include <QString>

#include <expected>
#include <memory>
#include <sys/types.h>
#include <system_error>

struct AVCodecContext;
struct AVCodecParameters;
struct AVPacket;
struct AVStream;

namespace vantrel::media {

class AudioEncoder;
class VideoEncoder;

// Writes one MP4 or MOV file: the file is created exclusively (see FilePlacement::HiddenFile:
// an existing file is never replaced; a taken name becomes "<base>-2<.ext>", ...), streams are
// added from opened encoders, the header is written, packets are interleaved by time, and the
// trailer moves the index to the front of the file ("+faststart") so players can start at
// once; that pass reads the file back through its descriptor, never by its name. A file that
// is not finished (abandon(), a failed finish, or the muxer dropped early) is removed: no
// half-written movie stays behind. The file is written without a name where the file system
// allows it, else under the hidden name its caller gives, recorded for the next launch's sweep
// (FilePlacement::Leftover::none), so that nothing a process that dies leaves outlives the
// next launch; the finished file takes its name with
// placeNew() or placeOver() (FilePlacement).
//
// A crash-safe muxer (Durability::crashSafe, MP4 only) writes a fragmented MP4 into a hidden
// file beside the final name (see CrashSafeMovie): each fragment (at most half a second) goes
// to the file as it completes, and the file is synced to the disk about once a second on a
// thread of the muxer, so a process that dies loses at most the last two seconds. finish()
// then copies the streams into the normal MP4 under the final name (index at the front) and
// removes the hidden file; on a disk with no room for the copy, or for a recording too long
// for the copy's index (ffmpegLog), the hidden file itself becomes the movie. When that fails, the hidden file is kept (path() names it,
// keptPartial() is true) so that nothing recorded is lost; the next launch finishes it.
//
// One thread at a time.
class Muxer {
public:
    enum class Durability { direct, crashSafe };

    // Creates the file (under the first free name) and the container, no streams yet. A
    // crash-safe muxer takes the first "-N" form whose final and hidden names are both free.
    static std::expected<std::unique_ptr<Muxer>, MediaError> create(const QString& path, ContainerFormat format,
                                                                    Durability durability = Durability::direct);
    // Removes the file (the hidden one too) unless finish() succeeded or kept it.
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    // The name the file got (after any "-2", "-3" … for a taken name; the name asked for while
    // a direct muxer's file has none). Crash-safe: the final
    // name meant while writing, the final name used once finished, the hidden file when kept.
    const QString& path() const;
    // Crash-safe: the hidden file written while recording; empty otherwise.
    const QString& partialPath() const;
    // Whether encoders must keep their codec headers out of the packets (true for MP4/MOV).
    bool needsGlobalHeader() const;

    // Adds a stream described by an opened encoder; returns its index. Before start() only.
    std::expected<int, MediaError> addStream(const VideoEncoder& encoder);
    std::expected<int, MediaError> addStream(const AudioEncoder& encoder);
    // Adds a stream copied from another file: its parameters, the time base of the packets
    // that write() will get for it and, for video, its nominal frame rate (0/1 when unknown),
    // which gives a packet without a duration of its own (a movie's last frame) its length.
    std::expected<int, MediaError> addStream(const AVCodecParameters* parameters, TimeBase timeBase,
                                             TimeBase frameRate = TimeBase{0, 1});
    // Writes the header.
    std::expected<void, MediaError> start();
    // Writes one packet of `stream`, its times in the time base of the stream's encoder. The
    // packet's contents are taken. A crash-safe file holds each stream's newest packet until
    // the next one (or finish()) gives it its duration, so an error may be that packet's.
    std::expected<void, MediaError> write(int stream, AVPacket* packet);
    // Writes what is still buffered and the trailer and syncs the file to the disk; a direct
    // muxer's file stays open for placeNew()/placeOver(). On failure the partial file is removed (a crash-safe muxer keeps its hidden file
    // when the copy into the final name fails) and the error returned.
    std::expected<void, MediaError> finish();
    // A finished direct muxer's file (written under a hidden name) given its name through
    // FilePlacement: a new file under the first free name from numberedPath(finalPath,
    // firstNumber) on, or in place of `target` with `mode`. path() is the name afterwards. On
    // failure the file stays under its hidden name (abandon() removes it).
    std::expected<QString, MediaError> placeNew(const QString& finalPath, int firstNumber = 1);
    std::expected<void, MediaError> placeOver(const QString& target, mode_t mode);
    // Crash-safe only, after writing failed (a full disk): keeps what is already on the disk.
    // Without a trailer, the hidden file's whole fragments are finished into the movie under
    // the final name (CrashSafeMovie::finish: a copy, or the file itself when the disk has no
    // room for a copy); path() then names it and isFinished() is true. When that fails too,
    // the hidden file stays for the next launch (keptPartial(), path() names it); a file
    // without one whole fragment holds nothing and is removed (the error is ENODATA).
    std::expected<void, MediaError> salvage();
    // Stops writing and removes the file, a finished one too. A file already gone counts as
    // removed; the name is never removed twice.
    std::expected<void, std::error_code> abandon();

    // Whether finish() completed, so the file stays.
    bool isFinished() const;
    // Stops writing and closes the file unfinished under the name it has, without removing
    // it: for a copy given up half-way that a later search for stale copies removes.
    void leaveUnfinished();
    // Whether a failed finish() kept the hidden file of a crash-safe muxer (at path()).
    bool keptPartial() const;

private:
    struct Impl;
    explicit Muxer(std::unique_ptr<Impl> impl);
    // A new stream of the container, before the header only.
    std::expected<AVStream*, MediaError> newStream();
    std::expected<int, MediaError> addCodecStream(const AVCodecContext* codec);

    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::media
