#pragma once

#include <QString>

namespace vantrel::media {

// Why a media operation failed: what was being done and FFmpeg's (or the system's) reason.
// The message is a developer text; the areas that show errors to people wrap it in their
// own error types.
struct MediaError {
    QString message;
    // The FFmpeg error code (negative AVERROR value), or 0 when the failure has none.
    int code = 0;

    // "<what>: <FFmpeg's text for code>".
    static MediaError fromAv(int averror, const QString& what);
    // "<what>: <strerror(errnum)>", code AVERROR(errnum).
    static MediaError fromErrno(int errnum, const QString& what);
};

} // namespace vantrel::media
