#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTypes.h"

#include <QString>

#include <expected>
#include <memory>
#include <system_error>

struct AVCodecContext;
struct AVPacket;

namespace vantrel::media {

class AudioEncoder;
class VideoEncoder;

// Writes one MP4 or MOV file: the file is created exclusively (see ExclusiveFile: an
// existing file is never replaced; a taken name becomes "<base>-2<.ext>", ...), streams are
// added from opened encoders, the header is written, packets are interleaved by time, and the
// trailer moves the index to the front of the file ("+faststart") so players can start at
// once. A file that is not finished (abandon(), a failed finish, or the muxer dropped early)
// is removed: no half-written movie stays behind.
//
// One thread at a time.
class Muxer {
public:
    // Creates the file (under the first free name) and the container, no streams yet.
    static std::expected<std::unique_ptr<Muxer>, MediaError> create(const QString& path, ContainerFormat format);
    // Removes the file unless finish() succeeded.
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    // The name the file got (after any "-2", "-3" … for a taken name).
    const QString& path() const;
    // Whether encoders must keep their codec headers out of the packets (true for MP4/MOV).
    bool needsGlobalHeader() const;

    // Adds a stream described by an opened encoder; returns its index. Before start() only.
    std::expected<int, MediaError> addStream(const VideoEncoder& encoder);
    std::expected<int, MediaError> addStream(const AudioEncoder& encoder);
    // Writes the header.
    std::expected<void, MediaError> start();
    // Writes one packet of `stream`, its times in the time base of the stream's encoder. The
    // packet's contents are taken.
    std::expected<void, MediaError> write(int stream, AVPacket* packet);
    // Writes what is still buffered and the trailer, and closes the file. On failure the
    // partial file is removed and the error returned.
    std::expected<void, MediaError> finish();
    // Stops writing and removes the file, a finished one too. A file already gone counts as
    // removed; the name is never removed twice.
    std::expected<void, std::error_code> abandon();

    // Whether finish() completed, so the file stays.
    bool isFinished() const;

private:
    struct Impl;
    explicit Muxer(std::unique_ptr<Impl> impl);
    std::expected<int, MediaError> addStream(const AVCodecContext* codec);

    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::media
