#include "platform/media/FfmpegLog.h"

#include "platform/PlatformLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QLoggingCategory>
#include <QString>

#include <cstdarg>
#include <mutex>

namespace vantrel::media::ffmpegLog {

namespace {

void forward(void* object, int level, const char* format, va_list arguments)
{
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

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&forward); });
}

} // namespace vantrel::media::ffmpegLog
