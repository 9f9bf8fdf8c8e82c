#pragma once

// A movie file opened for demuxing, read through our own descriptor so that every blocking
// step watches a stop token. Internal to src/platform/media (it holds FFmpeg types).

#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/posix/FileDescriptor.h"

#include <QString>

#include <expected>
#include <memory>
#include <stop_token>

namespace vantrel::media {

class InputFile {
public:
    // Opens `path` and reads its stream information. Fails when the file cannot be opened,
    // is not an MP4 or MOV movie FFmpeg can read (see openIsoMediaInput), holds no stream, or
    // the stop token tripped (code AVERROR_EXIT).
    static std::expected<std::unique_ptr<InputFile>, MediaError> open(const QString& path, std::stop_token stop);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVFormatContext* context() const { return input_.get(); }
    const QString& path() const { return path_; }
    bool stopped() const { return stop_.stop_requested(); }
    MediaError stoppedError() const;
    // Why reading stopped with `status`: the stop token, or FFmpeg's reason.
    MediaError readError(int status) const;
    // Whether the file now holds fewer bytes than the index of stream `index` says its
    // packets take: the file was cut short (the packets before the cut still read).
    bool endsEarly(int index) const;

private:
    InputFile() = default;
    static int interrupted(void* opaque);
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    std::expected<void, MediaError> openFile();

    QString path_;
    std::stop_token stop_;
    FileDescriptor fd_;
    bool seekable_ = false;
    IoContextPtr io_;
    InputFormatContextPtr input_;
};

// Opens the movie that `io` reads (a custom I/O context) with FFmpeg's MP4/MOV demuxer and no
// other: the bytes of any other container fail as unreadable (AVERROR_INVALIDDATA), as a
// damaged movie does (so does one whose header claims a table larger than FFmpeg may
// allocate). Nothing else is ever opened: no protocol is allowed, every nested open
// fails (an HLS or DASH playlist's segments, a data reference naming another file), and the
// demuxer's external data references stay off: a movie with a track whose samples lie in
// another file is unreadable too. `name` only names the input in FFmpeg's log.
// FFmpeg's status; on success `input` holds the opened context.
int openIsoMediaInput(AVIOContext* io, const char* name, AVIOInterruptCB interrupt, InputFormatContextPtr& input);

// The time of `ticks` in the time base `base`, as a media time (exact when the base's
// numerator is 1, as it is for every common container).
MediaTime mediaTime(int64_t ticks, AVRational base);
// The tick of `base` at or before `time`.
int64_t floorTicks(MediaTime time, AVRational base);

} // namespace vantrel::media
