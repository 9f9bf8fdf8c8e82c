#include "platform/media/FfmpegLog.h"

#include "platform/PlatformLog.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <QLoggingCategory>
#include <QString>

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace vantrel::media::ffmpegLog {

namespace {

// The most FFmpeg may allocate in one call. A movie's header may claim a table of any length,
// and the demuxer reserves a table before it reads an entry: a damaged file of a few kilobytes
// could have the program reserve gigabytes (a key frame table of 2^28 entries is 1 GiB). What
// the movies this program reads and writes need in one block stays well below:
// - a picture: the largest an encoder, a decoder or the scaler holds is an 8K frame in RGBA,
//   7680 × 4320 × 4 = 133 MB (a 5K screen's is 59 MB); a packet is smaller than its frame;
// - the sample tables: a 4-hour recording at 60 fps has 864,000 frames; the demuxer's index
//   (24 bytes a sample) takes 21 MB, the MP4 writer's table (about 48 bytes a sample, kept
//   whole by an export; a recording is written in fragments, each with its own) 41 MB. A day
//   at 60 fps (5.2 million frames, about 250 MB in the writer's table) still fits;
// - the I/O buffers: kilobytes. (The GIF export does not go through FFmpeg.)
// Twice the 8K frame leaves room for FFmpeg's padding and alignment.
constexpr std::size_t largestAllocation = std::size_t{256} << 20;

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
        av_max_alloc(largestAllocation);
    });
}

} // namespace vantrel::media::ffmpegLog
