#include "platform/media/FfmpegLog.h"

#include "platform/PlatformLog.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>

// Set to 1 by the build for tests (the CMake option VANTREL_TEST_OVERRIDES), on this file only.
#ifndef VANTREL_TEST_OVERRIDES
#define VANTREL_TEST_OVERRIDES 0
#endif

namespace vantrel::media::ffmpegLog {

namespace {

// The most FFmpeg may allocate in one call. A movie's header may claim a table of any length,
// and the demuxer reserves a table before it reads an entry: a damaged file of a few kilobytes
// could have the program reserve gigabytes (a key frame table of 2^28 entries is 1 GiB). What
// the movies this program reads and writes need in one block stays well below:
// - a picture: the largest an encoder, a decoder or the scaler holds is an 8K frame in RGBA,
//   7680 × 4320 × 4 = 133 MB (a 5K screen's is 59 MB); a packet is smaller than its frame;
// - the I/O buffers: kilobytes. (The GIF export does not go through FFmpeg.)
// Twice the 8K frame leaves room for FFmpeg's padding and alignment. The tables that grow with
// a movie's length bound how long a movie can be written whole, and how long one can be read
// (figures for one track, found with `ffmpeg -max_alloc` and `ffprobe -max_alloc`):
// - the MP4 writer's sample table, kept whole for a plain MP4 (an export, a recording's
//   finishing copy): 64 bytes a sample, grown 1,024 samples at a time, so it holds 4,194,304
//   samples (2^22): 19.4 hours at 60 fps. A recording is written in fragments, each with a
//   table of its own; the copy of a longer one fails for want of memory, and the recording
//   is finished in place instead, as on a full disk (CrashSafeMovie::finish). An export whose
//   track is longer fails as a write that could not be done, and leaves nothing.
// - the demuxer's index: 24 bytes a sample in a fragmented movie (a recording finished in
//   place), some 11.2 million samples or 51.8 hours at 60 fps; about 32.6 bytes a sample in
//   a plain one, some 8.2 million samples or 38 hours at 60 fps. A movie longer than that
//   cannot be opened here, though it plays elsewhere.
constexpr std::size_t largestAllocation = std::size_t{256} << 20;

// A build for tests reads a smaller cap from VANTREL_FFMPEG_LARGEST_ALLOCATION (bytes), so
// that the suites can reach the bounds above with short movies.
std::size_t largestAllocationToUse()
{
    if (VANTREL_TEST_OVERRIDES == 0)
        return largestAllocation;
    const QByteArray value = qgetenv("VANTREL_FFMPEG_LARGEST_ALLOCATION");
    bool number = false;
    const qulonglong bytes = value.toULongLong(&number);
    return number && bytes > 0 ? static_cast<std::size_t>(bytes) : largestAllocation;
}

// The innermost watch of this thread.
thread_local LogWatch* innermostWatch = nullptr;

void forward(void* object, int level, const char* format, va_list arguments)
{
    LogWatch::note(object, format);
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    thread_local int printPrefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    if (level <= AV_LOG_ERROR)
        qCCritical(lcMedia).noquote() << text;
    else
        qCWarning(lcMedia).noquote() << text;
}

} // namespace

LogWatch::LogWatch(const void* context, const char* formatStart)
    : context_(context), formatStart_(formatStart), outer_(innermostWatch)
{
    innermostWatch = this;
}

LogWatch::~LogWatch()
{
    innermostWatch = outer_;
}

void LogWatch::note(const void* object, const char* format)
{
    if (!format)
        return;
    for (LogWatch* watch = innermostWatch; watch; watch = watch->outer_) {
        if (watch->context_ == object
            && std::strncmp(format, watch->formatStart_, std::strlen(watch->formatStart_)) == 0)
            watch->seen_ = true;
    }
}

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(&forward);
        av_max_alloc(largestAllocationToUse());
    });
}

} // namespace vantrel::media::ffmpegLog
