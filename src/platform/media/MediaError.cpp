/*
 * Turns FFmpeg and errno failures into one error form, whose code is an AVERROR value either way.
 */
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>

namespace vantrel::media {

MediaError MediaError::fromAv(int averror, const QString& what)
{
    // The status can go unread: an unknown code still gets a generic text.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return MediaError{what + QStringLiteral(": ") + QString::fromLocal8Bit(text), averror};
}

MediaError MediaError::fromErrno(int errnum, const QString& what)
{
    return MediaError{what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnum)), AVERROR(errnum)};
}

} // namespace vantrel::media
